// The ".devbot" chat line: its words (white space of every kind, one prefix, at most four), the
// command word in any case, the sub-command and the count word.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "dev/kit/devbot_command.h"

namespace vorelix::dev {
namespace {

using namespace std::string_view_literals;

// The expected words in order; an empty list means the line gives a count of zero.
struct DevbotSplitCase {
    std::string_view line;
    std::vector<std::string_view> words;
};

// The line is trimmed, one leading dot, exclamation mark or slash is dropped, and the rest is cut
// at white space. Blanks after the prefix are skipped too, so ". devbot" still gives devbot. Words
// past the fourth are discarded, not joined to the last.
TEST(DevbotCommandSplitTest, WordsOfALine) {
    // The no-break space literal is written in two pieces because a hex escape takes every hex
    // digit that follows and would swallow the d and e of devbot. The row with a null character
    // needs the sv suffix, since a view built from a plain literal would end at the null.
    const DevbotSplitCase cases[] = {
        {".devbot sub 2", {"devbot", "sub", "2"}},
        {"!devbot sub 2", {"devbot", "sub", "2"}},
        {"/devbot sub 2", {"devbot", "sub", "2"}},
        {"devbot sub 2", {"devbot", "sub", "2"}},
        {"..devbot", {".devbot"}},  // only one prefix is dropped
        {"./devbot", {"/devbot"}},
        {"#devbot", {"#devbot"}},
        {"  \t.devbot", {"devbot"}},  // the prefix counts after the trim
        {". devbot", {"devbot"}},
        {" \t\n\v\f\r.dbp\t\n\v\f\rstatus \r\n", {"dbp", "status"}},
        {"dbp  \t  respawn   all", {"dbp", "respawn", "all"}},
        {".devbot respawn 2 3 4 5", {"devbot", "respawn", "2", "3"}},
        {".devbot a b c\td", {"devbot", "a", "b", "c"}},
        {"", {}},
        {" \t\r\n", {}},
        {".", {}},
        {"  !  ", {}},
        {"\xc2\xa0"
         "devbot",
         {"\xc2\xa0"
          "devbot"}},  // no-break space is not white space
        {"a\0b c"sv, {"a\0b"sv, "c"}},
    };
    for (const DevbotSplitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "line \"" << c.line << "\"");
        const DevbotTokens tokens = SplitDevbotCommand(c.line);
        // An assertion that stops the test, because the loop below indexes the expected words by
        // this count and could run past their end.
        ASSERT_EQ(tokens.count, c.words.size());
        for (std::size_t i = 0; i < tokens.count; ++i) {
            EXPECT_EQ(tokens.tokens[i], c.words[i]);
            // The words are views into the line, not copies.
            EXPECT_GE(tokens.tokens[i].data(), c.line.data());
            EXPECT_LE(tokens.tokens[i].data() + tokens.tokens[i].size(),
                      c.line.data() + c.line.size());
        }
    }
}

// The first word must be devbot or dbp as a whole, so .devbots fails, and so does "say .devbot",
// whose first word is say. A line without words is no command.
TEST(DevbotCommandSplitTest, CommandWordInAnyCase) {
    const struct {
        std::string_view line;
        bool command;
    } cases[] = {
        {".devbot", true},   {"!DEVBOT status", true}, {"/DevBot", true},
        {"dbp", true},       {".DbP add", true},       {".devbots", false},
        {".dev bot", false}, {".db", false},           {"", false},
        {".", false},        {"say .devbot", false},   {".devbot\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDevbotCommand(SplitDevbotCommand(c.line)), c.command) << c.line;
    }
}

// The second word decides, in any case, and an unknown one falls back to usage. Only respawn looks
// further: "respawn ALL 2" means all, while in "respawn 2 all" the third word is 2, so it stays a
// plain respawn.
TEST(DevbotCommandSplitTest, SubCommandOfTheSecondWord) {
    const struct {
        std::string_view line;
        DevbotSubCommand sub;
    } cases[] = {
        {".devbot", DevbotSubCommand::kUsage},
        {".devbot help", DevbotSubCommand::kUsage},
        {".devbot ?", DevbotSubCommand::kUsage},
        {".devbot HELP extra words", DevbotSubCommand::kUsage},
        {".devbot jump", DevbotSubCommand::kUsage},
        {".devbot subs", DevbotSubCommand::kUsage},
        {".devbot status", DevbotSubCommand::kStatus},
        {".dbp STATUS 3", DevbotSubCommand::kStatus},
        {".devbot sub", DevbotSubCommand::kSub},
        {".devbot Sub 2", DevbotSubCommand::kSub},
        {".devbot state 2", DevbotSubCommand::kState},
        {".devbot add", DevbotSubCommand::kAdd},
        {".devbot ADD 4", DevbotSubCommand::kAdd},
        {".devbot respawnall", DevbotSubCommand::kRespawnAll},
        {".devbot RespawnAll 3", DevbotSubCommand::kRespawnAll},
        {".devbot respawn all", DevbotSubCommand::kRespawnAll},
        {".devbot respawn ALL 2", DevbotSubCommand::kRespawnAll},
        {".devbot respawn", DevbotSubCommand::kRespawn},
        {".devbot respawn 2", DevbotSubCommand::kRespawn},
        {".devbot respawn alls", DevbotSubCommand::kRespawn},
        {".devbot respawn 2 all", DevbotSubCommand::kRespawn},
        {".devbot respawn-all", DevbotSubCommand::kUsage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyDevbotSubCommand(SplitDevbotCommand(c.line)), c.sub) << c.line;
    }
}

// Overflow cannot be judged by length, since leading zeros are allowed: the maximum with a zero in
// front has 21 digits and is valid. The two values just above the maximum overflow at different
// steps: ending in 616, the last digit's addition passes the limit; ending in 620, the
// multiplication by ten already does. Wrapped, the latter would look like a valid 4.
TEST(DevbotCommandCountTest, DigitsOnlyFromOneWithinSixtyFourBits) {
    const struct {
        std::string_view word;
        std::optional<std::uint64_t> count;
    } cases[] = {
        {"1", 1},
        {"2", 2},
        {"007", 7},
        {"64", 64},
        {"18446744073709551615", UINT64_MAX},
        {"018446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551620", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"000", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"12x", std::nullopt},
        {"x12", std::nullopt},
        {"1.5", std::nullopt},
        {" 1", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "word \"" << c.word << "\"");
        EXPECT_EQ(ParseDevbotCount(c.word), c.count);
    }
}

}  // namespace
}  // namespace vorelix::dev
