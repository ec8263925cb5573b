/*
 * Checks two text conversions against fixed examples: strict UTF-8 to UTF-16, and percent-encoding
 * byte by byte.
 */
#include "bridge/bridge_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorelix::bridge {
namespace {

TEST(Utf8ToWideTest, AcceptsOnlyStrictUtf8) {
    struct Case {
        std::string input;
        bool ok;
        std::u16string wide;
    };
    // An empty input counts as refused, while a NUL inside the text is accepted; that case gives
    // its lengths because a plain literal would end at the NUL.
    const Case cases[] = {
        {"ascii", true, u"ascii"},
        {"\xC3\xA9", true, u"\u00E9"},
        {"\xE2\x82\xAC", true, u"\u20AC"},
        {"\xF0\x9F\x98\x80", true, u"\U0001F600"},  // a surrogate pair in UTF-16
        {std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
        {"", false, u""},
        {"\xC0\xAF", false, u""},          // overlong
        {"\xED\xA0\x80", false, u""},      // surrogate
        {"\xF4\x90\x80\x80", false, u""},  // above U+10FFFF
        {"\xE2\x82", false, u""},          // truncated
        {"\x80", false, u""},              // lone continuation
        {"\xC3\x28", false, u""},          // bad continuation
    };
    for (const Case& c : cases) {
        // The old text shows that a refusal clears the output and a success replaces it.
        std::u16string wide = u"stale";
        EXPECT_EQ(Utf8ToWide(c.input, wide), c.ok) << c.input;
        EXPECT_EQ(wide, c.wide) << c.input;
    }
}

TEST(PercentEncodeTest, KeepsOnlyUnreservedBytes) {
    EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(PercentEncode("a b&c=d/%"), "a%20b%26c%3Dd%2F%25");
    // Bytes are encoded singly with two upper-case digits, whether or not they form valid UTF-8.
    EXPECT_EQ(PercentEncode("\xFF\x01"), "%FF%01");
}

}  // namespace
}  // namespace vorelix::bridge
