/*
 * Checks trimming and case-blind comparison of text views. Both work on single bytes and know
 * ASCII only, so the tables include UTF-8 sequences that must pass through untouched.
 */
#include "runtime/text_trim.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vorelix::runtime {
namespace {

// Text made only of blanks trims to an empty view, and blanks between words are kept.
TEST(TextTrimTest, TrimWhitespaceDropsTheSixSpaceBytesAtBothEndsOnly) {
    const struct {
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"abc", "abc"},
        {" \t a b \r\n", "a b"},
        {"\va\f", "a"},
        {"a \t b", "a \t b"},
        // Other control bytes and non-breaking space stay.
        {"\x01"
         "a\x01",
         "\x01"
         "a\x01"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimWhitespace(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(TextTrimTest, TrimWhitespaceReturnsARangeOfTheSameStorage) {
    constexpr std::string_view text = "  pose \n";
    // Being constexpr makes the compiler run the trim, so the result can be checked by
    // static_assert. Two leading blanks put its start at offset 2 of the original text, which
    // shows that nothing was copied.
    constexpr std::string_view trimmed = TrimWhitespace(text);
    static_assert(trimmed == "pose");
    EXPECT_EQ(trimmed.data(), text.data() + 2);
}

// The bytes 0x89 and 0xA9 also differ only by 0x20, so folding them would wrongly equate two
// different UTF-8 letters.
TEST(TextTrimTest, EqualsIgnoreCaseFoldsAsciiLettersAlone) {
    const struct {
        std::string_view a;
        std::string_view b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"Polygon", "pOLYGON", true},
        {"ct", "CT", true},
        {"de_dust2", "DE_DUST2", true},
        {"ab", "abc", false},
        {"abc", "ab", false},
        // Neighbours of the letters that a bitwise fold (| 0x20) would wrongly equate.
        {"@", "`", false},
        {"[", "{", false},
        {"^", "~", false},
        // Bytes above ASCII are compared as they stand.
        {"\xC3\x89", "\xC3\xA9", false},
        {"\xC3\x89", "\xC3\x89", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << '"' << c.a << "\" \"" << c.b << '"';
        // Swapped arguments must agree, above all when one text is a prefix of the other.
        EXPECT_EQ(EqualsIgnoreCase(c.b, c.a), c.equal) << '"' << c.b << "\" \"" << c.a << '"';
    }
}

}  // namespace
}  // namespace vorelix::runtime
