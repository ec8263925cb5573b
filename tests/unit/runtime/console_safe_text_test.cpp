/*
 * Checks how arbitrary bytes are turned into one line of console text. ConsoleSafeText replaces
 * control bytes, line and direction controls and invalid UTF-8 with visible escapes, while
 * ConsoleSafePlainText leaves them out. Both stop at a byte limit, 256 unless the caller passes
 * one, and measure it on the output rather than the input. Each test runs a table of inputs
 * through one function and names the failing row.
 */
#include "runtime/console_safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorelix::runtime {
namespace {

// `what` is printed only when a row fails. The texts are std::string so that an input can hold a
// NUL byte, given an explicit length.
struct Case {
    const char* what;
    std::string input;
    std::string expected;
};

TEST(ConsoleSafeTextTest, EscapesEveryClassThatCouldBreakOrForgeALine) {
    const Case cases[] = {
        {"empty", "", ""},
        {"plain", "de_dust2 [x] 100%", "de_dust2 [x] 100%"},
        {"control bytes", "name\n[VORELIX] forged\x7F", "name\\x0A[VORELIX] forged\\x7F"},
        {"more control bytes", "\r\t\x1B[2J", "\\x0D\\x09\\x1B[2J"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"backslash", "a\\x0A\\", "a\\\\x0A\\\\"},
        {"C1 first", "\xC2\x80", "\\u{0080}"},
        {"NEL", "a\xC2\x85[VORELIX] b", "a\\u{0085}[VORELIX] b"},
        {"C1 last", "\xC2\x9F", "\\u{009F}"},
        {"line separator", "\xE2\x80\xA8", "\\u{2028}"},
        {"paragraph separator", "\xE2\x80\xA9", "\\u{2029}"},
        {"embedding controls", "\xE2\x80\xAA\xE2\x80\xAE", "\\u{202A}\\u{202E}"},
        {"isolate controls", "\xE2\x81\xA6\xE2\x81\xA9", "\\u{2066}\\u{2069}"},
        // The neighbours of every escaped range are ordinary characters.
        {"neighbours", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"multi-byte kept", "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
         "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"stray bytes", "\x80\xFF", "\\x80\\xFF"},
        {"overlong", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong NEL", "\xE0\x82\x85", "\\xE0\\x82\\x85"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        // Decoding resumes at the byte after the one escaped.
        {"bad continuation", "\xC3(", "\\xC3("},
        {"truncated", "a\xE2\x80", "a\\xE2\\x80"},
        {"truncated before a character", "\xE2\x80\xC3\xA9", "\\xE2\\x80\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConsoleSafeText(c.input), c.expected) << c.what;
    }
}

TEST(ConsoleSafeTextTest, CutsAtTheLimitWithoutSplittingACharacterOrAnEscape) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string separator = "\xE2\x80\xA8";
    const Case cases[] = {
        {"long", std::string(300, 'a'), std::string(256, 'a')},
        {"exactly the limit", std::string(256, 'a'), std::string(256, 'a')},
        {"4-byte character ends at the limit", std::string(252, 'a') + emoji,
         std::string(252, 'a') + emoji},
        {"4-byte character straddles the limit", std::string(253, 'a') + emoji,
         std::string(253, 'a')},
        {"byte escape straddles", std::string(254, 'a') + "\n", std::string(254, 'a')},
        {"code point escape ends at the limit", std::string(248, 'a') + separator,
         std::string(248, 'a') + "\\u{2028}"},
        {"code point escape straddles", std::string(250, 'a') + separator, std::string(250, 'a')},
        {"backslash escape straddles", std::string(255, 'a') + "\\", std::string(255, 'a')},
        // A cut ends the text: nothing after it comes back, even what would still fit.
        {"nothing after the cut", std::string(254, 'a') + "\nb", std::string(254, 'a')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConsoleSafeText(c.input), c.expected) << c.what;
    }
    EXPECT_EQ(ConsoleSafeText("abc\n", 3), "abc");
    // The escape needs 4 bytes and only 3 are allowed, so nothing is returned instead of part of
    // it.
    EXPECT_EQ(ConsoleSafeText("\n", 3), "");
}

// The plain form drops what the escaped form escapes, and nothing else: a name or a sentence of
// the desktop's shown to players keeps its letters, spaces and backslashes.
TEST(ConsoleSafeTextTest, ThePlainFormDropsWhatTheOtherEscapes) {
    // Three bytes below the limit, so the 4-byte emoji would end at 257 and is left out. If the 20
    // dropped newlines counted, only 236 letters would remain.
    const std::string a253(253, 'a');
    const Case cases[] = {
        {"plain", "Pro Player [x] 100%", "Pro Player [x] 100%"},
        {"backslash kept", "C:\\replays\\a.json", "C:\\replays\\a.json"},
        {"control bytes", std::string("Pro\n[VORELIX]\x7F\0x", 16), "Pro[VORELIX]x"},
        {"C1 and NEL",
         "a\xC2\x80"
         "b\xC2\x85"
         "c",
         "abc"},
        {"separators",
         "line\xE2\x80\xA8"
         "next\xE2\x80\xA9",
         "linenext"},
        {"bidirectional controls",
         "\xE2\x80\xAE"
         "evil\xE2\x81\xA6x\xE2\x81\xA9",
         "evilx"},
        {"multi-byte kept", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
         "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"bytes that are not UTF-8",
         "a\x80\xFF\xC0\xAF\xE2\x80"
         "b",
         "ab"},
        {"only dropped characters", "\n\xE2\x80\xAE\x01", ""},
        // Dropped characters take no room: the cut falls where the kept ones reach the limit.
        {"cut after what was dropped", std::string(20, '\n') + a253 + "\xF0\x9F\x98\x80", a253},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConsoleSafePlainText(c.input), c.expected) << c.what;
    }
    EXPECT_EQ(ConsoleSafePlainText(std::string(300, 'b'), 240), std::string(240, 'b'));
    // The two letters leave one byte, too little for the 2-byte character.
    EXPECT_EQ(ConsoleSafePlainText("ab\xC3\xA9", 3), "ab");
}

}  // namespace
}  // namespace vorelix::runtime
