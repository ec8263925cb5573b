// The Sniper chat line's recognition and classification: the ten command words with and without
// each prefix and in any case, words that only look like them, the sub-command from the first
// word or the second, its argument, the weapon of each weapon word, and which requests change
// the session.

#include "sniper/sniper_chat_command.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorelix::sniper {
namespace {

// A chat line goes through three steps: it is recognised by its first word, classified into a
// request holding the action, words and weapon, and that request is judged on whether it changes
// the session. Classification also stands alone: given a line that is not a Sniper command it
// answers kNone, so recognition need not run first. The tests are tables of lines with expected
// results, and this one builds its accepted lines from the word list itself, 15 per word from five
// prefixes and three tails.
TEST(SniperChatCommandTest, OnlyTheTenWordsAsTheFirstWordAreSniperLines) {
    for (const std::string_view word : kSniperChatCommandWords) {
        for (const std::string_view prefix : {"", ".", "!", "/", "  ."}) {
            // A tab ends the command word just as a space does, and further words do not stop the
            // line being recognised.
            for (const std::string_view tail : {"", " x", "\tstatus extra"}) {
                const std::string line =
                    std::string(prefix) + std::string(word) + std::string(tail);
                EXPECT_TRUE(IsSniperChatCommand(line)) << line;
                // Leading blanks are not a prefix but may precede one: "  .next" counts as
                // prefixed, "next" does not.
                EXPECT_EQ(ClassifySniperChatLine(line).prefixed,
                          prefix.find_first_of(".!/") != std::string_view::npos)
                    << line;
            }
        }
        std::string upper(word);
        for (char& c : upper) {
            // Only the letters a to z are raised, so the underscore of a word such as css_awp
            // stays.
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        EXPECT_TRUE(IsSniperChatCommand("!" + upper)) << upper;
    }
    // The near misses mark the limits: the whole word must match ("nextt", "nExT!"), one prefix
    // mark at most is taken off ("..next"), the word must come first ("hello next"), next, prev
    // and restart have no css_ form, and a sub-command such as ai needs sniper before it.
    for (const std::string_view line :
         {"", " ", ".", "./", "nextt", ".sniperx", "!snipe", "..next", "hello next", "sniper_",
          "css_next", "css_prev", "css_restart", "ai", "map de_dust2", "stop", "/ai 3", "nExT!"}) {
        EXPECT_FALSE(IsSniperChatCommand(line)) << '"' << line << '"';
        // kNone means the line is not a Sniper line at all; kUnknown is kept for sniper followed
        // by a word it does not know.
        EXPECT_EQ(ClassifySniperChatLine(line).action, SniperChatAction::kNone) << line;
    }
}

// After sniper or css_sniper the second word picks the action and the third is the argument:
// ".sniper ai 3 extra" gives kBotAi with "3", and "extra" is dropped. Any other command word picks
// the action itself. The css_ forms work only as a first word, so "css_awp" is a weapon but
// ".sniper css_awp" is kUnknown.
TEST(SniperChatCommandTest, EachLineAsksForItsActionWithItsWordAndArgument) {
    using A = SniperChatAction;
    const struct {
        std::string_view line;
        A action;
        // Kept in the case it was typed in, without the prefix mark, though matching ignores case;
        // empty for sniper alone.
        std::string_view subcommand;
        std::string_view argument;
        // Stays false when a direct command word is followed by more text, as in "!next 5".
        bool hasArgument;
        std::string_view weapon;
    } cases[] = {
        {".sniper", A::kMenu, "", "", false, ""},
        {"!css_sniper", A::kMenu, "", "", false, ""},
        {".sniper menu", A::kMenu, "menu", "", false, ""},
        {".sniper OPEN", A::kMenu, "OPEN", "", false, ""},
        {".sniper ai", A::kBotAi, "ai", "", false, ""},
        {".sniper ai 3 extra", A::kBotAi, "ai", "3", true, ""},
        {".sniper AI x", A::kBotAi, "AI", "x", true, ""},
        {".sniper map", A::kMap, "map", "", false, ""},
        {"/sniper map DE_Mirage", A::kMap, "map", "DE_Mirage", true, ""},
        {".sniper stop", A::kStop, "stop", "", false, ""},
        {".sniper Exit now", A::kStop, "Exit", "now", true, ""},
        {".sniper status", A::kStatus, "status", "", false, ""},
        {".sniper help", A::kHelp, "help", "", false, ""},
        {".sniper awp", A::kWeapon, "awp", "", false, kSniperAwpClass},
        {".sniper SSG", A::kWeapon, "SSG", "", false, kSniperSsgClass},
        {".sniper next", A::kNext, "next", "", false, ""},
        {".sniper prev", A::kPrevious, "prev", "", false, ""},
        {".sniper previous", A::kPrevious, "previous", "", false, ""},
        {".sniper restart", A::kRestart, "restart", "", false, ""},
        {".sniper css_awp", A::kUnknown, "css_awp", "", false, ""},
        {".sniper Nonsense 1", A::kUnknown, "Nonsense", "1", true, ""},
        {"NEXT", A::kNext, "NEXT", "", false, ""},
        {"!next 5", A::kNext, "next", "", false, ""},
        {"/Previous", A::kPrevious, "Previous", "", false, ""},
        {".prev", A::kPrevious, "prev", "", false, ""},
        {".restart", A::kRestart, "restart", "", false, ""},
        {".awp", A::kWeapon, "awp", "", false, kSniperAwpClass},
        {"css_awp", A::kWeapon, "css_awp", "", false, kSniperAwpClass},
        {".ssg", A::kWeapon, "ssg", "", false, kSniperSsgClass},
        {"!CSS_SSG", A::kWeapon, "CSS_SSG", "", false, kSniperSsgClass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const SniperChatRequest request = ClassifySniperChatLine(c.line);
        EXPECT_EQ(request.action, c.action);
        EXPECT_EQ(request.subcommand, c.subcommand);
        EXPECT_EQ(request.argument, c.argument);
        EXPECT_EQ(request.hasArgument, c.hasArgument);
        EXPECT_EQ(request.weapon, c.weapon);
    }
}

// The ai and map requests change the session only when they carry an argument; without one they
// count with menu, help and status as harmless to it. Stop, the steps and the weapons need no
// argument. The argument's content is not judged here, so ".sniper ai x" counts as a change just
// like ".sniper ai 2".
TEST(SniperChatCommandTest, StateChangingRequestsAreTheStepsTheWeaponsStopAndTheValuedOnes) {
    const struct {
        std::string_view line;
        bool changes;
    } cases[] = {
        {".sniper", false},         {".sniper menu", false}, {".sniper help", false},
        {".sniper status", false},  {".sniper ai", false},   {".sniper map", false},
        {".sniper bogus", false},   {".sniper ai 2", true},  {".sniper ai x", true},
        {".sniper map de_x", true}, {".sniper stop", true},  {".sniper exit", true},
        {".sniper awp", true},      {".sniper next", true},  {".sniper previous", true},
        {".sniper restart", true},  {".next", true},         {".prev", true},
        {".restart", true},         {".css_ssg", true},      {"hello", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SniperChatRequestChangesSession(ClassifySniperChatLine(c.line)), c.changes)
            << c.line;
    }
}

}  // namespace
}  // namespace vorelix::sniper
