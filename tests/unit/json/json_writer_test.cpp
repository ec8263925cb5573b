/*
 * Checks the JSON text writers against fixed tables and against the reader. The returning and the
 * appending escaper share one expected spelling while the quoted writer has its own, and a string
 * of all 256 byte values is written in both forms and parsed back.
 */
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "json/json_value.h"

namespace vorelix::json {
namespace {

using namespace std::string_literals;

TEST(JsonWriter, EscapesByTheOneRule) {
    const struct {
        std::string text;
        std::string upper;   // EscapeJsonText and AppendJsonEscaped
        std::string quoted;  // AppendQuotedJsonString
    } cases[] = {
        {"", "", R"("")"},
        {"plain / text", "plain / text", R"("plain / text")"},
        {"\x01\x1F\t\"", R"(\u0001\u001F\t\")", R"("\u0001\u001f\t\"")"},
        {"\b\f\n\r\\", R"(\b\f\n\r\\)", R"("\b\f\n\r\\")"},
        {"a\0b"s, R"(a\u0000b)", R"("a\u0000b")"},
        {"\x0B\x1A", R"(\u000B\u001A)", R"("\u000b\u001a")"},
        {"\x7F\xC3\xA9\xFF", "\x7F\xC3\xA9\xFF", "\"\x7F\xC3\xA9\xFF\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeJsonText(c.text), c.upper);
        EXPECT_EQ(AppendJsonEscaped(c.text), c.upper);
        // The "<" already in the string shows that the writer adds to its output instead of
        // replacing it.
        std::string appended = "<";
        AppendJsonEscaped(appended, c.text);
        EXPECT_EQ(appended, "<" + c.upper);
        std::string quoted = "<";
        AppendQuotedJsonString(c.text, quoted);
        EXPECT_EQ(quoted, "<" + c.quoted);
    }
}

// Whatever bytes a text holds, the reader gives back exactly the text that was written.
TEST(JsonWriter, EveryByteRoundTripsThroughTheReader) {
    std::string all_bytes;
    for (int byte = 0; byte < 256; ++byte) {
        all_bytes.push_back(static_cast<char>(byte));
    }
    for (const bool quoted_form : {false, true}) {
        std::string document;
        if (quoted_form) {
            AppendQuotedJsonString(all_bytes, document);
        } else {
            // EscapeJsonText adds no quotes, so they are put around its result to make a complete
            // JSON string for the parser.
            document = "\"" + EscapeJsonText(all_bytes) + "\"";
        }
        JsonValue value;
        std::string error;
        ASSERT_TRUE(JsonValue::Parse(document, value, error)) << error;
        EXPECT_EQ(value.text, all_bytes);
    }
}

TEST(JsonWriter, AppendsUnsignedDecimal) {
    const struct {
        std::uint64_t value;
        std::string digits;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {1000000, "1000000"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
    };
    for (const auto& c : cases) {
        std::string out = "n=";
        AppendUnsignedDecimal(c.value, out);
        EXPECT_EQ(out, "n=" + c.digits);
    }
}

}  // namespace
}  // namespace vorelix::json
