#include "crash_capture/capture_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::crash_capture {
namespace {

TEST(CaptureTextTest, EscapeJsonStringEscapesQuotesBackslashesAndControlsOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\Games\\cs2.exe", "C:\\\\Games\\\\cs2.exe"},
        {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"\x01\x1f\x7f", "\\u0001\\u001f\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xff", "caf\xc3\xa9 \xe2\x82\xac \xff"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(EscapeJsonString(text), escaped) << text;
    }
}

TEST(CaptureTextTest, FormatHexValueIsUpperCaseWithoutLeadingZeros) {
    EXPECT_EQ(FormatHexValue(0xC0000005), "0xC0000005");
    EXPECT_EQ(FormatHexValue(0x80000003), "0x80000003");
    EXPECT_EQ(FormatHexValue(0x00007FF6A1B20010), "0x7FF6A1B20010");
    EXPECT_EQ(FormatHexValue(0xF), "0xF");
    EXPECT_EQ(FormatHexValue(0), "0x0");
    EXPECT_EQ(FormatHexValue(~0ull), "0xFFFFFFFFFFFFFFFF");
}

TEST(CaptureTextTest, WideToUtf8ConvertsOrGivesEmptyForInvalidText) {
    EXPECT_EQ(WideToUtf8(L"/opt/cs2/cs2.exe"), "/opt/cs2/cs2.exe");
    EXPECT_EQ(WideToUtf8(L"caf\u00e9 \u20ac \U0001F600"),
              "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
    EXPECT_EQ(WideToUtf8(L""), "");
    std::wstring lone_high = L"ab";
    lone_high += static_cast<wchar_t>(0xD800);
    EXPECT_EQ(WideToUtf8(lone_high), "");
    std::wstring lone_low = L"x";
    lone_low += static_cast<wchar_t>(0xDC00);
    lone_low += L"y";
    EXPECT_EQ(WideToUtf8(lone_low), "");
}

TEST(CaptureTextTest, Utf8ToWideRoundTripsAndRefusesMalformedText) {
    std::wstring wide;
    ASSERT_TRUE(Utf8ToWide("caf\xc3\xa9 \xf0\x9f\x98\x80", wide));
    EXPECT_EQ(WideToUtf8(wide), "caf\xc3\xa9 \xf0\x9f\x98\x80");
    for (const char* bad :
         {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        EXPECT_FALSE(Utf8ToWide(bad, wide)) << bad;
    }
}

TEST(CaptureTextTest, ImageNameMatchesTheLastPathElementIgnoringCase) {
    struct Case {
        const wchar_t* path;
        const wchar_t* expected;
        bool matches;
    };
    const Case cases[] = {
        {L"C:\\Games\\cs2\\bin\\win64\\cs2.exe", L"cs2.exe", true},
        {L"C:\\Games\\cs2\\bin\\win64\\cs2.exe", L"CS2.EXE", true},
        {L"/srv/vorelix/bin/vorelix_sim", L"vorelix_sim", true},
        {L"cs2.exe", L"cs2.exe", true},
        {L"C:\\Games\\cs2.exe\\other.exe", L"cs2.exe", false},
        {L"/srv/cs2.exe.bak", L"cs2.exe", false},
        {L"/srv/xcs2.exe", L"cs2.exe", false},
        {L"/srv/cs2.exe/", L"cs2.exe", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageNameMatches(c.path, c.expected), c.matches)
            << WideToUtf8(c.path) << " vs " << WideToUtf8(c.expected);
    }
}

}  // namespace
}  // namespace vorelix::crash_capture
