// The scene editor's command language: the split of a chat line, the command words and the words
// the chat handler takes per state, the ".path" options, the Prefire settings, the cheats test and
// the scene names with a number.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev/kit/editor_command.h"

namespace vorelix::dev {
namespace {

using namespace std::string_view_literals;

// One chat line and the words its split should give. An empty list means that the line holds no
// command word, as for "." or a line of blanks. Both members only view string literals, so the
// test can compare a word by its content and also check that it points into the line.
struct EditorKitSplitCase {
    std::string_view line;
    std::vector<std::string_view> words;
};

// The rows fix the order of the steps: bytes up to the blank are cut from both ends, then one
// prefix of '.', '!' or '/' goes, then blanks are cut again, so ". edit" gives "edit". The rest
// splits at blanks, tabs and line ends into at most six words: ".mark a b c d e f g" stops at "e"
// and drops "f" and "g". After "save", "load" or "try" in either case the rest stays one word with
// its inner blanks, because scene names may contain them.
TEST(EditorKitCommandSplitTest, WordsOfALine) {
    const EditorKitSplitCase cases[] = {
        {".edit spray", {"edit", "spray"}},
        {"!EDIT spray", {"EDIT", "spray"}},  // the case is kept as typed
        {"/edit spray", {"edit", "spray"}},
        {"edit spray", {"edit", "spray"}},
        {"..edit", {".edit"}},             // one prefix only
        {"\x01\x1f .edit\x02", {"edit"}},  // every byte up to the blank is trimmed
        {". edit", {"edit"}},
        {".mark a b c d e f g", {"mark", "a", "b", "c", "d", "e"}},
        {"mark\ta\rb\nc", {"mark", "a", "b", "c"}},
        {"mark a\vb", {"mark", "a\vb"}},  // a vertical tab does not split
        {".save  Long   A#3  ", {"save", "Long   A#3"}},
        {"SAVE my scene", {"SAVE", "my scene"}},
        {"try x y z w v u t", {"try", "x y z w v u t"}},
        {"load", {"load"}},
        {"load  \t ", {"load"}},
        {"saved a b", {"saved", "a", "b"}},  // only the exact word keeps the rest whole
        {".", {}},
        {"!", {}},
        {" . ", {}},
        {"", {}},
        {"\x01\x02 \t", {}},
    };
    for (const EditorKitSplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const EditorCommandTokens tokens = SplitEditorCommand(c.line);
        // This has to stop the test on a mismatch, since the loop below indexes the expected words
        // by the count that the split returned.
        ASSERT_EQ(tokens.count, c.words.size());
        for (std::size_t i = 0; i < tokens.count; ++i) {
            EXPECT_EQ(tokens.At(i), c.words[i]);
            // A view inside the line, nothing copied.
            EXPECT_GE(tokens.At(i).data(), c.line.data());
            // The end of a word may equal the end of the line, as with "spray" in ".edit spray",
            // so the bound is inclusive.
            EXPECT_LE(tokens.At(i).data() + tokens.At(i).size(), c.line.data() + c.line.size());
        }
        // An index at the count, or beyond the token storage, gives an empty view. A caller can
        // therefore ask for an optional argument without checking the count first.
        EXPECT_TRUE(tokens.At(tokens.count).empty());
        EXPECT_TRUE(tokens.At(EditorCommandTokens::kMaxTokens + 3).empty());
    }
}

// An action kind is the position of its word in the table, so the two lookups must stay inverse to
// each other. The literal numbers here pin positions: a word inserted before "boundstart" would
// shift it from 17 and fail the test.
TEST(EditorKitCommandWordTest, WordTableAndCaseFold) {
    EXPECT_EQ(EditorActionWord(0), "edit");
    EXPECT_EQ(EditorActionWord(static_cast<std::uint8_t>(EditorActionKind::kReplayRef)),
              "replayref");
    // 28 is the last number with a word. The next one and the largest 8-bit value give an empty
    // word instead of reading past the table.
    EXPECT_EQ(EditorActionWord(28), "editstatus");
    EXPECT_TRUE(EditorActionWord(29).empty());
    EXPECT_TRUE(EditorActionWord(255).empty());
    // The way from number to word and back also proves the words distinct: if two numbers shared a
    // word, the search could return just one of them and the other would fail.
    for (std::uint8_t kind = 0; kind < kEditorActionKindCount; ++kind) {
        EXPECT_EQ(FindEditorActionKind(EditorActionWord(kind)), kind);
    }
    EXPECT_EQ(FindEditorActionKind("BoundStart"), std::uint8_t{17});
    EXPECT_EQ(FindEditorActionKind("CT"), std::uint8_t{6});
    // "editmenu" is a word for the chat handler but has no action kind. The next two rows show
    // that the whole word must match, so neither a shortened word nor a trailing blank is
    // accepted.
    EXPECT_FALSE(FindEditorActionKind("editmenu"));
    EXPECT_FALSE(FindEditorActionKind("edi"));
    EXPECT_FALSE(FindEditorActionKind("edit "));
    EXPECT_FALSE(FindEditorActionKind(""));
    // The literal is split in two because a hex escape takes in all hex digits that follow, and
    // the 'd' of "dit" would become part of it.
    EXPECT_FALSE(
        FindEditorActionKind("\xc3\x89"
                             "dit"));  // only A-Z fold
}

// The three states widen what is taken: "edit" works everywhere, "editmenu" needs a trial or an
// active editor, and the other accepted words need an active editor. A word refused in a state is
// simply not the editor's.
TEST(EditorKitCommandWordTest, WordsTakenPerState) {
    struct Case {
        std::string_view word;
        bool inactive;
        bool trying;
        bool active;
    };
    const Case cases[] = {
        {"edit", true, true, true},          {"EDIT", true, true, true},
        {"editmenu", false, true, true},     {"EditMenu", false, true, true},
        {"mark", false, false, true},        {"undo", false, false, true},
        {"save", false, false, true},        {"editstatus", false, false, true},
        {"lineclear", false, false, true},   {"movebot", false, false, true},
        {"movetarget", false, false, false}, {"gototarget", false, false, false},
        {"devbot", false, false, false},     {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        // The call takes the active flag before the trying flag, the reverse of the order of the
        // columns in Case. Swapping the arguments would still compile, as both are bool.
        EXPECT_EQ(IsEditorChatWord(c.word, false, false), c.inactive);
        EXPECT_EQ(IsEditorChatWord(c.word, false, true), c.trying);
        EXPECT_EQ(IsEditorChatWord(c.word, true, false), c.active);
    }
}

// The words are read by position: command, path id, mode, movement, then flags. Mode and movement
// ignore case, and the typed "point" is stored as "points". The flags may come in either order but
// once each, and a "cross" line with "--trace" is refused. The longest valid form has six words,
// which is as many as the split keeps.
TEST(EditorKitCommandPathTest, OptionsOfAPathLine) {
    struct Case {
        std::string_view line;
        bool valid;
        std::string_view movement;
        bool trace;
        bool reset;
    };
    const Case cases[] = {
        {"path p1 cross point", true, "points", false, false},
        {"path p1 CROSS Point", true, "points", false, false},
        {"path p1 duel replay --trace --reset", true, "replay", true, true},
        {"path p1 duel replay --reset --trace", true, "replay", true, true},
        {"path p1 Duel point --trace", true, "points", true, false},
        {"path p1 cross replay --reset", true, "replay", false, true},
        {"path p1 cross point --trace", false, {}, false, false},
        {"path p1 duel point --trace --trace", false, {}, false, false},
        {"path p1 duel point --reset --reset", false, {}, false, false},
        {"path p1 duel point --TRACE", false, {}, false, false},  // flags exactly as written
        {"path p1 duel point -trace", false, {}, false, false},
        {"path p1 duel point --reset extra", false, {}, false, false},
        {"path p1 duel points", false, {}, false, false},
        {"path p1 sniper point", false, {}, false, false},
        {"path p1", false, {}, false, false},
        {"path", false, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        const std::optional<PathCommandOptions> options =
            ParsePathCommandOptions(SplitEditorCommand(c.line));
        ASSERT_EQ(options.has_value(), c.valid);
        // Refused rows leave the remaining columns at blank values, so these are compared only
        // when options came back.
        if (options) {
            EXPECT_EQ(options->movement, c.movement);
            EXPECT_EQ(options->trace, c.trace);
            EXPECT_EQ(options->reset, c.reset);
        }
    }
}

// The whole text must be digits, so a sign, a blank or a decimal point refuses it, while a leading
// zero as in "064" does not. The twenty nines do not fit in 64 bits and must be refused rather
// than wrapped into the range.
TEST(EditorKitCommandPrefireTest, BotCountIsAWholeNumberUpTo64) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"0", 0U},
        {"5", 5U},
        {"64", 64U},
        {"064", 64U},
        {"65", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"5x", std::nullopt},
        {" 5", std::nullopt},
        {"5.0", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(ParsePrefireBotCount(text), expected);
    }
}

// Both ends of the range are included, and the number may use an exponent or start with the point.
// NaN needs its own refusal, because a test for "below 0 or above 1" is false for it on both sides
// and would let it pass.
TEST(EditorKitCommandPrefireTest, SpawnRatioIsANumberFromZeroToOne) {
    const std::pair<std::string_view, std::optional<float>> cases[] = {
        {"0", 0.0F},
        {"1", 1.0F},
        {"0.25", 0.25F},
        {".5", 0.5F},
        {"1e-1", 0.1F},
        {"1.5", std::nullopt},
        {"-0.1", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"0.5x", std::nullopt},
        {" 0.5", std::nullopt},
        {"+0.5", std::nullopt},
        {"", std::nullopt},
        {"0,5", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text));
        // The floats are compared exactly, so "1e-1" must give the same nearest float as the
        // literal 0.1F.
        EXPECT_EQ(ParsePrefireSpawnRatio(text), expected);
    }
    // Minus zero equals zero in a comparison, so a table row could not tell them apart. The sign
    // bit shows that the text is accepted and stored as plain zero.
    const std::optional<float> negativeZero = ParsePrefireSpawnRatio("-0");
    ASSERT_TRUE(negativeZero);
    EXPECT_FALSE(std::signbit(*negativeZero));
}

TEST(EditorKitCommandCheatsTest, TextThenValue) {
    EXPECT_TRUE(CheatsAllowEditing("1", 0.0F));
    EXPECT_TRUE(CheatsAllowEditing("  TRUE\t", std::nullopt));
    EXPECT_TRUE(CheatsAllowEditing("true", std::nullopt));
    EXPECT_TRUE(CheatsAllowEditing("0.5", 0.5F));
    EXPECT_TRUE(CheatsAllowEditing("yes", 2.0F));
    EXPECT_FALSE(CheatsAllowEditing("0", 0.0F));
    EXPECT_FALSE(CheatsAllowEditing("0.4", 0.4F));
    EXPECT_FALSE(CheatsAllowEditing("on", std::nullopt));
    // Blanks are cut at the ends only, so this text is not read as "1".
    EXPECT_FALSE(CheatsAllowEditing("1 1", std::nullopt));
    // No text read: refused whatever the value.
    EXPECT_FALSE(CheatsAllowEditing(std::nullopt, 1.0F));
    EXPECT_FALSE(CheatsAllowEditing(std::nullopt, std::nullopt));
}

// A reference yields two names. The file name is lower case with each run of blanks as one
// underscore and '#' as an underscore; the display name keeps its case and shrinks each run to one
// blank. Numbers go from 2 to 999999 without leading zeros. Windows device names such as "con" or
// "com1" are refused in any case, but "con#2" is fine because its file is "con_2".
TEST(EditorKitCommandSceneNameTest, ReferencesAndTheirFileAndDisplayNames) {
    struct Case {
        std::string_view text;
        bool valid;
        std::string_view file;
        std::string_view display;
    };
    const Case cases[] = {
        {"Long A#3", true, "long_a_3", "Long A#3"},
        {"  Long \t  A  ", true, "long_a", "Long A"},
        {"mid-door_2", true, "mid-door_2", "mid-door_2"},
        {"x#2", true, "x_2", "x#2"},
        {"x#999999", true, "x_999999", "x#999999"},
        {"x#1", false, {}, {}},
        {"x#0", false, {}, {}},
        {"x#02", false, {}, {}},
        {"x#1000000", false, {}, {}},
        {"x#99999999999", false, {}, {}},
        {"x#", false, {}, {}},
        {"x#2#3", false, {}, {}},
        {"x #2", false, {}, {}},
        {"#2", false, {}, {}},
        {"a.b", false, {}, {}},
        {"a/b", false, {}, {}},
        {"caf\xc3\xa9", false, {}, {}},
        {"", false, {}, {}},
        {" \t ", false, {}, {}},
        {"con", false, {}, {}},
        {"CON", false, {}, {}},
        {"Com1", false, {}, {}},
        {"lpt9", false, {}, {}},
        {"nul", false, {}, {}},
        {"com0", true, "com0", "com0"},
        {"com10", true, "com10", "com10"},
        {"con#2", true, "con_2", "con#2"},
        {"console", true, "console", "console"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // The start values are not empty, so an accepted row passes only if the call replaces both
        // strings. Their content after a refusal is not compared.
        std::string file = "before";
        std::string display = "before";
        ASSERT_EQ(ParseSceneReference(c.text, file, display), c.valid);
        if (c.valid) {
            EXPECT_EQ(file, c.file);
            EXPECT_EQ(display, c.display);
        }
    }
}

// The limit of 64 bytes applies to the file name with its suffix, not just to the part before '#'.
TEST(EditorKitCommandSceneNameTest, LengthLimits) {
    const std::string longest(64, 'a');
    std::string file;
    std::string display;
    EXPECT_TRUE(ParseSceneReference(longest, file, display));
    EXPECT_EQ(file, longest);
    EXPECT_FALSE(ParseSceneReference(longest + "a", file, display));
    // The number's suffix may carry the file name past 64 bytes.
    EXPECT_FALSE(ParseSceneReference(longest + "#2", file, display));
    // 62 letters and "_2" make exactly 64 bytes, the longest numbered name that still fits.
    EXPECT_TRUE(ParseSceneReference(std::string(62, 'a') + "#2", file, display));

    // The parts keep the number apart from both base names, so a caller can change it and format
    // the names again without parsing text.
    SceneNameParts parts;
    ASSERT_TRUE(ParseSceneNameWithNumber("Mid  Door#12", parts));
    EXPECT_EQ(parts.fileBase, "mid_door");
    EXPECT_EQ(parts.displayBase, "Mid Door");
    EXPECT_EQ(parts.number, 12U);
    // Formatting checks the number itself: 0 and one past the maximum are refused even though the
    // base names are good.
    parts.number = 0;
    EXPECT_FALSE(FormatSceneNameWithNumber(parts, file, display));
    parts.number = kMaxSceneNumber + 1;
    EXPECT_FALSE(FormatSceneNameWithNumber(parts, file, display));
    // Number 1 is written without a suffix. This is why "x#1" is refused as typed text: it would
    // be a second spelling of plain "x".
    parts.number = 1;
    ASSERT_TRUE(FormatSceneNameWithNumber(parts, file, display));
    EXPECT_EQ(file, "mid_door");
    EXPECT_EQ(display, "Mid Door");
}

}  // namespace
}  // namespace vorelix::dev
