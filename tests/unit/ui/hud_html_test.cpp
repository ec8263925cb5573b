/*
 * Checks how HUD text becomes markup and how wide it is drawn: entity escaping, the coloured
 * status line, the split into measured glyphs, and the marquee for a text too wide to stand still.
 * The marquee expectations rest on the glyph widths checked before them, counted in units where a
 * small letter is 10 and a CJK character 20. A text of up to 220 units is drawn whole; a wider one
 * becomes a ring of glyphs read from an offset the caller passes in. The builders append to a
 * string, so the helpers decide what it holds beforehand.
 */
#include "ui/hud_html.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorelix::ui {
namespace {

using namespace std::string_literals;

// Starts from an empty string because Escape appends, so the result is the escaped text alone.
std::string Escaped(std::string_view text) {
    std::string out;
    HudHtml::Escape(text, out);
    return out;
}

// The ampersand that begins a written entity must not be escaped again. Code that replaced one
// character after another would have to handle the ampersand first to keep this rule.
TEST(HudHtmlEscape, WritesTheFiveEntitiesAndCopiesEveryOtherByte) {
    const struct {
        // Held as std::string, not as a C string, so the case with an embedded NUL keeps the bytes
        // after it.
        std::string text;
        std::string expected;
    } cases[] = {
        {"\"&'<>", "&quot;&amp;&#39;&lt;&gt;"},
        {"plain text 123", "plain text 123"},
        {"<img src=x onerror='a()'>", "&lt;img src=x onerror=&#39;a()&#39;&gt;"},
        // An entity in player text is shown as typed, not decoded.
        {"&amp;", "&amp;amp;"},
        // NUL, invalid UTF-8 and multi-byte text go through untouched.
        {"a\0b\xC3\xA9\xFF<"s, "a\0b\xC3\xA9\xFF&lt;"s},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Escaped(c.text), c.expected) << "text: " << c.text;
    }
}

TEST(HudHtmlEscape, AppendsToWhatTheOutputHolds) {
    std::string out = "x";
    HudHtml::Escape("<", out);
    EXPECT_EQ(out, "x&lt;");
}

// The text is cut at a bar with a space on both sides, and a part is green through its first
// colon. So 12:30 keeps its own colon uncoloured, and "a|b" stays one part because the spaces are
// missing.
TEST(HudHtmlStatusLine, ColoursEachPartUpToItsFirstColonAndJoinsThePartsWithBars) {
    const std::string green = "<font color='#22C55E'>";
    const struct {
        const char* text;
        std::string expected;
    } cases[] = {
        {"Mode: nades | Map: de_mirage",
         green + "Mode:</font> nades | " + green + "Map:</font> de_mirage"},
        {"no colon here", "no colon here"},
        {"Time: 12:30", green + "Time:</font> 12:30"},
        {":lead", green + ":</font>lead"},
        // A separator ending the text writes nothing; one elsewhere keeps its empty part.
        {"a | ", "a"},
        {" | ", ""},
        {"a |  | b", "a |  | b"},
        {" | b", " | b"},
        {"a|b | c", "a|b | c"},
        // Both halves of a part are escaped, never the markup around them.
        {"<k>: <v> | x&y", green + "&lt;k&gt;:</font> &lt;v&gt; | x&amp;y"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        HudHtml::AppendStatusLine(c.text, out);
        EXPECT_EQ(out, c.expected) << "text: " << c.text;
    }
}

// The byte pointer has no field here because it is derived: it must equal the start of the text
// plus the lengths of the glyphs before it.
struct GlyphExpectation {
    std::uint8_t length;
    std::uint32_t codePoint;
    std::uint8_t width;
};

// A complete sequence yields its payload bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9. When a
// continuation byte is wrong or cut off, only one byte is consumed and its value serves as the
// code point, so E4 B8 before a 'z' gives three glyphs and the 'z' is not swallowed.
TEST(HudHtmlSplitGlyphs, DecodesUtf8AndMeasuresEachCodePoint) {
    const struct {
        const char* name;
        std::string text;
        std::vector<GlyphExpectation> glyphs;
    } cases[] = {
        {"ASCII classes",
         "Aa0 _~",
         {{1, 'A', 12}, {1, 'a', 10}, {1, '0', 10}, {1, ' ', 5}, {1, '_', 8}, {1, '~', 8}}},
        {"two bytes", "\xC3\xA9", {{2, 0xE9, 12}}},
        {"three bytes, CJK", "\xE4\xB8\xAD", {{3, 0x4E2D, 20}}},
        {"four bytes", "\xF0\x9F\x98\x80", {{4, 0x1F600, 12}}},
        {"wide range edges",
         "\xE2\xBA\x7F"  // not a sequence: its third byte is ASCII
         "\xE2\xB9\xBF\xE2\xBA\x80\xEA\x93\x8F\xEA\x93\x90",
         {{1, 0xE2, 12},
          {1, 0xBA, 12},
          {1, 0x7F, 8},
          {3, 0x2E7F, 12},
          {3, 0x2E80, 20},
          {3, 0xA4CF, 20},
          {3, 0xA4D0, 12}}},
        {"Hangul, compatibility and full-width edges",
         "\xEA\xB0\x80\xED\x9E\xAF\xED\x9E\xB0\xEF\xA4\x80\xEF\xAB\xBF\xEF\xBC\x81\xEF\xBD\xA0"
         "\xEF\xBD\xA1",
         {{3, 0xAC00, 20},
          {3, 0xD7AF, 20},
          {3, 0xD7B0, 12},
          {3, 0xF900, 20},
          {3, 0xFAFF, 20},
          {3, 0xFF01, 20},
          {3, 0xFF60, 20},
          {3, 0xFF61, 12}}},
        {"lone lead byte at the end", "a\xC3", {{1, 'a', 10}, {1, 0xC3, 12}}},
        {"lead byte before ASCII",
         "\xC3"
         "A",
         {{1, 0xC3, 12}, {1, 'A', 12}}},
        {"stray continuation byte", "\x80x", {{1, 0x80, 12}, {1, 'x', 10}}},
        {"truncated three-byte sequence",
         "\xE4\xB8z",
         {{1, 0xE4, 12}, {1, 0xB8, 12}, {1, 'z', 10}}},
        {"four-byte lead cut by the end",
         "\xF0\x9F\x98",
         {{1, 0xF0, 12}, {1, 0x9F, 12}, {1, 0x98, 12}}},
        {"bytes that lead nothing", "\xF8\xFF", {{1, 0xF8, 12}, {1, 0xFF, 12}}},
        // Overlong forms are not refused: the payload bits are the code point, measured as such.
        {"overlong forms", "\xC1\xB7\xC0\xBC", {{2, 'w', 10}, {2, '<', 8}}},
        {"NUL is a glyph", "\0"s, {{1, 0, 8}}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HudGlyph> glyphs;
        HudHtml::SplitGlyphs(c.text, glyphs);
        // Ends the test on a mismatch, since the loop below indexes both vectors with the same i.
        ASSERT_EQ(glyphs.size(), c.glyphs.size());
        // Byte offset at which the next glyph must begin.
        std::size_t at = 0;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            SCOPED_TRACE(i);
            // Each glyph views its own bytes of the source, one after the other.
            EXPECT_EQ(glyphs[i].bytes, c.text.data() + at);
            EXPECT_EQ(glyphs[i].length, c.glyphs[i].length);
            EXPECT_EQ(glyphs[i].codePoint, c.glyphs[i].codePoint);
            EXPECT_EQ(glyphs[i].width, c.glyphs[i].width);
            at += glyphs[i].length;
        }
        // The lengths must add up to the whole text, so malformed bytes come out as glyphs and are
        // not dropped.
        EXPECT_EQ(at, c.text.size());
    }
}

// The leading bar shows that AppendMarquee adds to the string and does not replace it. Its return
// value, whether the text moves, goes out through scrolls.
std::string Marquee(std::string_view text, std::uint64_t offset, bool& scrolls) {
    std::string out = "|";
    scrolls = HudHtml::AppendMarquee(text, offset, out);
    return out;
}

TEST(HudHtmlMarquee, DrawsATextOfAtMostTheMarqueeWidthWholeAndEscaped) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"22 lower-case letters, 220 units", std::string(22, 'a')},
        {"11 wide glyphs, 220 units",
         [] {
             std::string text;
             for (int i = 0; i < 11; ++i) {
                 // Three bytes but one glyph of 20 units, so the limit is reached by 33 bytes here
                 // and by 22 in the case above.
                 text += "\xE4\xB8\xAD";
             }
             return text;
         }()},
        {"escaped whole", "<b>&\"x\"</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool scrolls = true;
        // The offset of 5 must have no effect on a text that fits.
        EXPECT_EQ(Marquee(c.text, 5, scrolls), "|" + Escaped(c.text));
        EXPECT_FALSE(scrolls);
    }
}

// The offset modulo 28 picks the first glyph, then glyphs are taken while their sum stays within
// 220. At 22 these are the 'b' (10), the separator (32) and 17 'a' (170), 212 in all; one more 'a'
// would make 222.
TEST(HudHtmlMarquee, AWiderTextScrollsThroughItselfAndTheSeparatorAsARing) {
    // 22 'a' and a 'b' (230 units), then "  ·  " (32 units): a ring of 28 glyphs.
    const std::string text = std::string(22, 'a') + "b";
    // Five glyphs at ring positions 23 to 27, so offset 24 starts on the second space and 27 on
    // the last one.
    const std::string separator = "  \xC2\xB7  ";
    const struct {
        std::uint64_t offset;
        std::string expected;
    } cases[] = {
        {0, std::string(22, 'a')},
        {1, std::string(21, 'a') + "b"},
        {22, "b" + separator + std::string(17, 'a')},
        {24, " \xC2\xB7  " + std::string(19, 'a')},
        {27, " " + std::string(21, 'a')},
        {28, std::string(22, 'a')},
        {28ULL * 1'000'000'000'000ULL + 22, "b" + separator + std::string(17, 'a')},
        {UINT64_MAX,
         [] {
             // 2^64 - 1 is 15 modulo 28: 7 more 'a', the 'b', the separator, then 'a' again.
             return std::string(7, 'a') + "b  \xC2\xB7  " + std::string(10, 'a');
         }()},
    };
    for (const auto& c : cases) {
        bool scrolls = false;
        EXPECT_EQ(Marquee(text, c.offset, scrolls), "|" + c.expected) << "offset " << c.offset;
        EXPECT_TRUE(scrolls);
    }
}

TEST(HudHtmlMarquee, EscapesEachGlyphAndCountsItsWidthNotItsEntity) {
    // 28 '<' of 8 units: 27 fit in 220.
    bool scrolls = false;
    std::string expected = "|";
    for (int i = 0; i < 27; ++i) {
        expected += "&lt;";
    }
    // The whole text is 224 units, just past the limit, and 27 glyphs take 216. Measuring the four
    // characters of the entity would cut the line much earlier.
    EXPECT_EQ(Marquee(std::string(28, '<'), 0, scrolls), expected);
    EXPECT_TRUE(scrolls);

    // Twelve wide glyphs scroll; a step moves by one whole glyph, never into its bytes.
    std::string wide;
    for (int i = 0; i < 12; ++i) {
        // The first glyph differs from the others so that a step of one can be seen; a step of one
        // byte would start on a stray 0x80.
        wide += i == 0 ? "\xEB\x80\x80" : "\xE4\xB8\xAD";  // U+B000, then U+4E2D
    }
    std::string shifted = "|";
    for (int i = 0; i < 11; ++i) {
        shifted += "\xE4\xB8\xAD";
    }
    EXPECT_EQ(Marquee(wide, 1, scrolls), shifted);
    EXPECT_TRUE(scrolls);
}

}  // namespace
}  // namespace vorelix::ui
