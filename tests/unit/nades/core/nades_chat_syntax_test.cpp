// The Nades chat classification: exact dot commands, the module word and the text after tokens,
// lineup numbers, coordinate and wall nudges, the command wall words, the step each line goes to
// and who it serves, the module word's sub-commands and the debug words that change state.

#include "nades/core/nades_chat_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorelix::nades {
namespace {

// Surrounding blanks and letter case are ignored, while the dot must be there and nothing may
// follow the word. The caller passes the word without its dot.
TEST(NadesChatSyntaxTest, DotCommandIsExactlyDotAndWord) {
    struct Case {
        std::string_view text;
        std::string_view word;
        bool matches;
    };
    // ".kickall" against "kick" and ".clea" against "clear" rule out a prefix match in either
    // direction. With an empty word a lone "." still matches and empty text does not, so the dot
    // is required even when no word is.
    const Case cases[] = {
        {".clear", "clear", true},
        {"  .CLEAR\t", "clear", true},
        {".Kick", "kick", true},
        {"!clear", "clear", false},
        {"/clear", "clear", false},
        {"clear", "clear", false},
        {".clear now", "clear", false},
        {". clear", "clear", false},
        {".clea", "clear", false},
        {".kickall", "kick", false},
        {".", "", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesDotCommand(c.text, c.word), c.matches) << c.text << " / " << c.word;
    }
}

// The module word counts as the first token, with or without one of the prefixes '!', '/' or '.'
// and with a "css_" in front. The expected value is a number, 1 or 0, not a flag.
TEST(NadesChatSyntaxTest, ModuleWordIsTheFirstTokenOnly) {
    struct Case {
        std::string_view line;
        std::size_t alias;
    };
    const Case cases[] = {
        {"!nades", 1}, {"NADE save", 1}, {"/css_nades x", 1},
        {".Nades", 1}, {"nadesx", 0},    {"save nades", 0},
        {"", 0},       {"!", 0},
    };
    // The line goes through the chat tokenizer first, so these rows pin the tokenizer and the
    // alias check as a pair. A change in how prefixes are split off shows up here too.
    for (const Case& c : cases) {
        EXPECT_EQ(IsNadesCommandAlias(commands::ParseChatCommandTokens(c.line)), c.alias) << c.line;
    }
}

// Blanks are cut at both ends but kept inside, so a free-text name survives as typed: skipping two
// tokens of ".nadedebug export  smoke  run " leaves "smoke  run" with its double space.
TEST(NadesChatSyntaxTest, RestAfterTokensIsTrimmedRemainder) {
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view rest;
    };
    // The same export name needs a count of 2 in the dot form and 3 after the module word. A count
    // beyond the tokens present gives empty text, a count of 0 gives the whole text, and the dots
    // of "..x" belong to its token.
    const Case cases[] = {
        {".nadedebug export  smoke  run ", 2, "smoke  run"},
        {"!nades nadedebug export jump throw", 3, "jump throw"},
        {"  /a\tb c  ", 1, "b c"},
        {".nadedebug export", 2, ""},
        {".nadedebug", 2, ""},
        {"text", 0, "text"},
        {"..x y", 1, "y"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatRestAfterTokens(c.text, c.count), c.rest) << c.text << " / " << c.count;
    }
}

// A refused text gives an empty optional and never a number, so a caller can tell "0" or "3a" from
// a choice. Blanks around the digits are accepted, blanks between them are not.
TEST(NadesChatSyntaxTest, LineupNumberIsOneTo256WithoutSignOrOverflow) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> number;
    };
    // 18446744073709551619 is 2^64 + 3, so a 64-bit accumulator that wraps would read it as a
    // valid 3. The long row of zeros before 12 shows that the value is limited and not the number
    // of digits.
    const Case cases[] = {
        {"1", 1u},
        {" 3\t", 3u},
        {"256", 256u},
        {"007", 7u},
        {"0", std::nullopt},
        {"257", std::nullopt},
        {"+3", std::nullopt},
        {"-3", std::nullopt},
        {"3 4", std::nullopt},
        {".3", std::nullopt},
        {"3a", std::nullopt},
        {"", std::nullopt},
        {"18446744073709551619", std::nullopt},
        {"000000000000000000000000000000000012", 12u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseLineupNumber(c.text), c.number) << c.text;
    }
}

// The form is one axis letter, one sign, an unsigned size and, after a blank, an index. One
// leading dot is allowed; a second dot or a '!' makes the line invalid.
TEST(NadesChatSyntaxTest, NudgeLineTakesAnAxisASignedSizeAndAnOptionalIndex) {
    struct Case {
        std::string_view text;
        bool valid;
        char axis;
        float delta;
        // Zero is free to mean "no index" in this table because a typed index starts at 1: "x+2 0"
        // is itself an invalid line.
        std::uint64_t index;  // 0: none
    };
    // The size must be finite, above zero and at most 4096, so 4096 passes and 4096.5 does not.
    // "inf", "nan", hexadecimal "0x10" and 1e50, which no float can hold, are the spellings a
    // general number parser could let through. "yaw+5" and "a+5" are refused here though the wall
    // nudge takes them.
    const Case cases[] = {
        {"x+2", true, 'x', 2.0F, 0},
        {".x+2", true, 'x', 2.0F, 0},
        {" z-1.5 3 ", true, 'z', -1.5F, 3},
        {"X+4096 256", true, 'x', 4096.0F, 256},
        {"y-.5", true, 'y', -0.5F, 0},
        {"y+1e2", true, 'y', 100.0F, 0},
        {"x+2 0", false, 0, 0, 0},
        {"x+2 257", false, 0, 0, 0},
        {"x+2 3 4", false, 0, 0, 0},
        {"x+2 +3", false, 0, 0, 0},
        {".x+", false, 0, 0, 0},
        {"yaw+5", false, 0, 0, 0},
        {"a+5", false, 0, 0, 0},
        {"x+0", false, 0, 0, 0},
        {"x+4096.5", false, 0, 0, 0},
        {"x+inf", false, 0, 0, 0},
        {"x+nan", false, 0, 0, 0},
        {"x+-2", false, 0, 0, 0},
        {"x++2", false, 0, 0, 0},
        {"x+1e50", false, 0, 0, 0},
        {"x+0x10", false, 0, 0, 0},
        {"x2", false, 0, 0, 0},
        {"..x+2", false, 0, 0, 0},
        {"!x+2", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const NudgeCommand nudge = ParseNudgeCommand(c.text);
        EXPECT_EQ(nudge.valid, c.valid) << c.text;
        // For an invalid line the flag alone is checked, so a caller must look at it before
        // reading the other fields.
        if (c.valid) {
            EXPECT_EQ(nudge.axis, c.axis) << c.text;
            // Exact comparison works because each expected size, such as 1.5, 0.5 or 4096, has an
            // exact binary form.
            EXPECT_EQ(nudge.delta, c.delta) << c.text;
            // The flag and the index have to agree: without a typed index the flag is false and
            // the index stays 0.
            EXPECT_EQ(nudge.hasIndex, c.index != 0) << c.text;
            EXPECT_EQ(nudge.index, c.index) << c.text;
        }
    }
}

// This parser takes a single token without an index, so "x+2 3" is invalid here although the
// coordinate nudge accepts it. Both "a" and "yaw" come back as axis 'a', so callers handle one
// letter for the rotation.
TEST(NadesChatSyntaxTest, WallNudgeTakesTheYawToo) {
    struct Case {
        std::string_view token;
        bool valid;
        char axis;
        float delta;
    };
    // The yaw shares the size rules of the coordinates, exponent form included: "YAW+1e2" gives
    // 100. A missing sign ("yaw5"), a missing size ("yaw+") and an unknown axis ("w+1") are all
    // invalid.
    const Case cases[] = {
        {"x+2", true, 'x', 2.0F},    {"Y-0.5", true, 'y', -0.5F},    {"a+90", true, 'a', 90.0F},
        {"yaw-5", true, 'a', -5.0F}, {"YAW+1e2", true, 'a', 100.0F}, {"yaw5", false, 0, 0},
        {"x2", false, 0, 0},         {"x+0", false, 0, 0},           {"x+4097", false, 0, 0},
        {"x+inf", false, 0, 0},      {"w+1", false, 0, 0},           {"x+", false, 0, 0},
        {"yaw+", false, 0, 0},       {"x+2 3", false, 0, 0},
    };
    for (const Case& c : cases) {
        const WallNudge nudge = ParseWallNudge(c.token);
        EXPECT_EQ(nudge.valid, c.valid) << c.token;
        if (c.valid) {
            EXPECT_EQ(nudge.axis, c.axis) << c.token;
            EXPECT_EQ(nudge.delta, c.delta) << c.token;
        }
    }
}

// The two flags split "not a wall word" from "a wall word used wrongly". The second kind, such as
// ".wall_mark 65", must stay recognized so that the sender can be told the usage instead of the
// line passing as chat.
TEST(NadesChatSyntaxTest, WallWordsWithTheirIndex) {
    using Kind = CommandWallSubcommand::Kind;
    struct Case {
        std::string_view line;
        bool recognized;
        bool ok;
        Kind kind;
        std::uint64_t index;  // 0: none
    };
    // An index from 1 to 64 goes with mark alone; output and clear become not ok with one. "wall
    // out" is a short form of output, while the joined ".wall_out" is not a wall word. Nudges such
    // as "wall x+2" are left to another parser.
    const Case cases[] = {
        {"!nades wall mark 64", true, true, Kind::kMark, 64},
        {".wall_mark", true, true, Kind::kMark, 0},
        {"WallMark 3", true, true, Kind::kMark, 3},
        {"wall out", true, true, Kind::kOutput, 0},
        {".wall_output", true, true, Kind::kOutput, 0},
        {"nade walloutput", true, true, Kind::kOutput, 0},
        {".wall_clear", true, true, Kind::kClear, 0},
        {"wall clear", true, true, Kind::kClear, 0},
        {".wall_mark 65", true, false, Kind::kMark, 0},
        {".wall_mark 0", true, false, Kind::kMark, 0},
        {".wall_output 2", true, false, Kind::kOutput, 0},
        {".wall_clear 1", true, false, Kind::kClear, 0},
        {"wall mark 1 2", true, false, Kind::kMark, 0},
        {".wall_mark x", true, false, Kind::kMark, 0},
        {"wall", false, false, Kind::kMark, 0},
        {".wall_out", false, false, Kind::kMark, 0},
        {"wall x+2", false, false, Kind::kMark, 0},
        {".nades", false, false, Kind::kMark, 0},
        {"", false, false, Kind::kMark, 0},
    };
    for (const Case& c : cases) {
        const CommandWallSubcommand wall =
            ParseWallSubcommand(commands::ParseChatCommandTokens(c.line));
        EXPECT_EQ(wall.recognized, c.recognized) << c.line;
        EXPECT_EQ(wall.ok, c.ok) << c.line;
        // The kind is already fixed once the word is recognized, even when the index after it is
        // wrong.
        if (c.recognized) {
            EXPECT_EQ(wall.kind, c.kind) << c.line;
        }
        if (c.ok) {
            EXPECT_EQ(wall.hasIndex, c.index != 0) << c.line;
            EXPECT_EQ(wall.index, c.index) << c.line;
        }
    }
}

// Every line goes to the first step of the handler's order that takes it; plain text goes to
// none, and a nudge or a lineup number is noted for the handler's plain-text steps.
TEST(NadesChatSyntaxTest, EachLineGoesToItsStep) {
    using R = NadesChatRoute;
    struct Case {
        std::string_view text;
        R route;
        // Rows that leave this out are classified as if no save were possible, so ".save" has to
        // set it to reach its step.
        bool save_allowed = false;
    };
    // Several steps can fit one line, and the earlier one wins. "nades wall mark 2" also starts
    // with the module word but goes to the wall edit; ".nades wall x+2 3" is no valid wall nudge
    // because of the index, so it falls through to the module word.
    const Case cases[] = {
        // The module word with or without a prefix, in any letter case; '!' alone is chat.
        {"nades", R::kModuleWord},
        {"!NADE menu", R::kModuleWord},
        {"/css_nades map mirage", R::kModuleWord},
        {".Nades bogus", R::kModuleWord},
        {"!", R::kNone},
        {"hello nades", R::kNone},
        // Dot commands are the whole line.
        {".clear", R::kClearEffects},
        {".clear   ", R::kClearEffects},
        {".clear now", R::kNone},
        {"!clear", R::kNone},
        {".R", R::kRethrow},
        {".back", R::kReturnToThrow},
        {".fav", R::kFavorite},
        {".unfav", R::kUnfavorite},
        {".m", R::kToggleSource},
        {".s", R::kToggleWall},
        {".n", R::kToggleMarkers},
        {".ct", R::kCtBot},
        {".t", R::kTBot},
        {".kick", R::kKick},
        {".kickall", R::kKickAll},
        // ".save" only while a save is possible.
        {".save", R::kNone},
        {".save", R::kSave, true},
        {".save it", R::kNone, true},
        // Record and replay with any prefix or none.
        {"record", R::kRecord},
        {"/record start", R::kRecord},
        {"!replay", R::kReplay},
        {"replay play best", R::kReplay},
        // The debug mode: a '.' line, or the module word's sub-command.
        {".nadedebug", R::kDebug},
        {".NadeDebug export smoke", R::kDebug},
        {"!nadedebug", R::kNone},
        {"nades nadedebug status", R::kDebug},
        // The captures, dot form and module form.
        {".boundstart", R::kBoundStart},
        {".boundend", R::kBoundEnd},
        {".boundend try", R::kBoundEnd},
        {".boundend try now", R::kNone},
        {"!boundend try", R::kNone},
        {".nades boundend try now", R::kBoundEnd},
        {".boundback", R::kBoundBack},
        {"nades boundclear", R::kBoundClear},
        {".linestart", R::kLineStart},
        {"!nades lineback", R::kLineBack},
        {".lineend", R::kLineEnd},
        // The command wall edit: its words and nudges, with or without the module word.
        {".wall_mark", R::kWallEdit},
        {".wall_mark 99", R::kWallEdit},
        {"nades wall mark 2", R::kWallEdit},
        {".wall_x+2", R::kWallEdit},
        {".wall yaw-5", R::kWallEdit},
        {"nades wall_z-1", R::kWallEdit},
        {"nades wall a+90", R::kWallEdit},
        {".wall_x+2 3", R::kNone},
        // "wall" left over is the module word's wall toggle.
        {".nades wall", R::kModuleWord},
        {".nades wall blue", R::kModuleWord},
        {".nades wall x+2 3", R::kModuleWord},
        // Plain text.
        {"x+2", R::kNone},
        {"3", R::kNone},
        {"", R::kNone},
    };
    for (const Case& c : cases) {
        // Classifying collects what the text could mean, and routing then picks one step from
        // that. The save permission enters at the first stage.
        const NadesChatLine line = ClassifyNadesChatLine(c.text, c.save_allowed);
        EXPECT_EQ(RouteNadesChatLine(line), c.route) << c.text;
        // IsCommand must agree with the route for each row, otherwise a line could count as a
        // command that no step takes.
        EXPECT_EQ(line.IsCommand(), c.route != R::kNone) << c.text;
    }
    const NadesChatLine nudge = ClassifyNadesChatLine(".x+2 4", false);
    EXPECT_TRUE(nudge.nudge.valid);
    EXPECT_EQ(nudge.nudge.index, 4u);
    // The number is kept on the line though it has no route of its own: "3" is routed to none in
    // the table above.
    EXPECT_EQ(ClassifyNadesChatLine(" 12 ", false).lineupNumber, 12u);
    // The sub-command is the word after the module word, without its arguments. With nothing typed
    // it is empty, which the sub-command table below maps to the menu.
    EXPECT_EQ(ClassifyNadesChatLine(".nades map de_dust2", false).subcommand, "map");
    EXPECT_EQ(ClassifyNadesChatLine(".nades", false).subcommand, "");
}

// The gates run from open to strict: anyone, then a sender who may become the bound player, then
// the bound player alone. The table samples the routes, so a new route needs its own row to be
// covered.
TEST(NadesChatSyntaxTest, DebugServesAnyPlayerCapturesBindFirstTheRestOnlyTheBoundPlayer) {
    using R = NadesChatRoute;
    using G = NadesChatGate;
    const std::pair<R, G> cases[] = {
        {R::kDebug, G::kAnyPlayer},         {R::kWallEdit, G::kBindFirst},
        {R::kBoundStart, G::kBindFirst},    {R::kBoundClear, G::kBindFirst},
        {R::kLineEnd, G::kBindFirst},       {R::kFavorite, G::kBoundOnly},
        {R::kSave, G::kBoundOnly},          {R::kRecord, G::kBoundOnly},
        {R::kToggleMarkers, G::kBoundOnly}, {R::kKickAll, G::kBoundOnly},
        {R::kModuleWord, G::kBoundOnly},
    };
    for (const auto& [route, gate] : cases) {
        EXPECT_EQ(GateOfRoute(route), gate) << static_cast<int>(route);
    }
}

// Whole words are compared without regard to case, so "maps" is unknown although "map" is known.
// An empty word means the menu, which is why the bare module word opens it.
TEST(NadesChatSyntaxTest, SubcommandWords) {
    using S = NadesSubcommand;
    const std::pair<std::string_view, S> cases[] = {
        {"", S::kMenu},           {"menu", S::kMenu},        {"OPEN", S::kMenu},
        {"record", S::kRecord},   {"replay", S::kReplay},    {"s", S::kWall},
        {"wall", S::kWall},       {"CommandWall", S::kWall}, {"n", S::kMarkers},
        {"markers", S::kMarkers}, {"points", S::kMarkers},   {"nadepoints", S::kMarkers},
        {"m", S::kSource},        {"mine", S::kSource},      {"source", S::kSource},
        {"map", S::kMap},         {"reload", S::kReload},    {"refresh", S::kReload},
        {"restart", S::kReload},  {"stop", S::kStop},        {"Exit", S::kStop},
        {"status", S::kStatus},   {"help", S::kHelp},        {"bogus", S::kUnknown},
        {"maps", S::kUnknown},    {"official", S::kUnknown},
    };
    for (const auto& [word, subcommand] : cases) {
        EXPECT_EQ(ClassifyNadesSubcommand(word), subcommand) << word;
    }
}

// The arguments are the words after the debug word, and an empty list counts as a change because
// the bare command toggles. This answer decides which debug lines a bystander is kept from.
TEST(NadesChatSyntaxTest, DebugWordsThatChangeTheMode) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool changes;
    };
    // "export" may carry further words, as they name the throw. "on" must stand alone, so "on now"
    // changes nothing, just like an unknown word.
    const Case cases[] = {
        {{}, true},
        {{"on"}, true},
        {{"OFF"}, true},
        {{"clear"}, true},
        {{"toggle"}, true},
        {{"export"}, true},
        {{"Export", "smoke", "run"}, true},
        {{"status"}, false},
        {{"STATUS"}, false},
        {{"on", "now"}, false},
        {{"bogus"}, false},
    };
    for (const Case& c : cases) {
        // An empty list has no front element to print, so the failure message needs the
        // placeholder for that row.
        EXPECT_EQ(IsDebugStateChange(c.arguments), c.changes)
            << (c.arguments.empty() ? std::string_view("(none)") : c.arguments.front());
    }
}

}  // namespace
}  // namespace vorelix::nades
