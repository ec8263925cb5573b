/*
 * Checks how a console line is split into arguments and how a command reaches its callback.
 * Tokenize replaces whatever the command held before, after which ArgC, Arg, ArgS and
 * GetCommandString read the result. A line that is too long is refused with a warning, while
 * arguments beyond the limit are dropped without one. The last test calls a callback by virtual
 * slot, with the signature the engine uses.
 */
#include "sdk/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorelix::sdk {
namespace {

// Shared by all tests in the file, so a test that counts warnings clears it first.
std::vector<std::string> gWarnings;

// Has the variadic signature and calling convention Tokenize expects of a warning function. It
// keeps the format alone and ignores the arguments.
void VORELIX_GAME_CALL RecordWarning(const char* format, ...) {
    gWarnings.emplace_back(format);
}

// Characters that end a word and form an argument of their own, outside quotes. Tokenize takes the
// set by pointer, and null means that only blanks and quotes separate.
constexpr CommandBreakSet kGameBreaks = MakeCommandBreakSet("{}()':");

// Copies the arguments out, so they can be compared as a whole and outlive the command.
std::vector<std::string> ArgsOf(const CCommand& command) {
    std::vector<std::string> args;
    for (int i = 0; i < command.ArgC(); ++i) {
        args.emplace_back(command.Arg(i));
    }
    return args;
}

struct Case {
    const char* what;
    std::string line;
    const CommandBreakSet* breaks;
    std::vector<std::string> args;
    std::string argS;
};

// A quote opens a quoted argument only where an argument begins. Arg gives the text without its
// quotes, while ArgS keeps them because it is a piece of the raw line.
TEST(CCommandTest, SplitsALineByBlanksQuotesAndBreakCharacters) {
    const Case cases[] = {
        {"empty", "", &kGameBreaks, {}, ""},
        {"blanks only", " \t\r\n\v\f ", &kGameBreaks, {}, ""},
        {"one word", "status", &kGameBreaks, {"status"}, ""},
        {"one word and blanks", "  status  ", &kGameBreaks, {"status"}, ""},
        {"words", "say hello world", &kGameBreaks, {"say", "hello", "world"}, "hello world"},
        // ArgS is raw: from the second argument's first character to the end, blanks and all.
        {"runs of blanks",
         "  say \t hello   world  ",
         &kGameBreaks,
         {"say", "hello", "world"},
         "hello   world  "},
        {"every C blank separates",
         "a\tb\rc\nd\ve\ff",
         nullptr,
         {"a", "b", "c", "d", "e", "f"},
         "b\rc\nd\ve\ff"},
        {"quoted",
         "say \"hello   world\"",
         &kGameBreaks,
         {"say", "hello   world"},
         "\"hello   world\""},
        {"unclosed quote runs to the end",
         "say \"abc def",
         &kGameBreaks,
         {"say", "abc def"},
         "\"abc def"},
        {"empty quotes are an argument", "say \"\"", &kGameBreaks, {"say", ""}, "\"\""},
        {"quoted first argument", "\"say\" hi", &kGameBreaks, {"say", "hi"}, "hi"},
        {"adjacent quoted arguments", "\"a\"\"b\"", &kGameBreaks, {"a", "b"}, "\"b\""},
        {"a quote inside a word is a byte of it", "a\"b c\"", &kGameBreaks, {"a\"b", "c\""}, "c\""},
        {"break characters",
         "ent_fire a(b):'c'",
         &kGameBreaks,
         {"ent_fire", "a", "(", "b", ")", ":", "'", "c", "'"},
         "a(b):'c'"},
        {"break character first", "(say hi", &kGameBreaks, {"(", "say", "hi"}, "say hi"},
        {"break characters inside quotes",
         "echo \"(x) {y}\"",
         &kGameBreaks,
         {"echo", "(x) {y}"},
         "\"(x) {y}\""},
        {"no break set", "ent_fire a(b):c", nullptr, {"ent_fire", "a(b):c"}, "a(b):c"},
        {"other bytes kept",
         "say h\xC3\xA9llo \x01",
         &kGameBreaks,
         {"say", "h\xC3\xA9llo", "\x01"},
         "h\xC3\xA9llo \x01"},
    };
    for (const Case& c : cases) {
        CCommand command;
        EXPECT_TRUE(command.Tokenize(c.line.c_str(), c.breaks, RecordWarning)) << c.what;
        EXPECT_EQ(ArgsOf(command), c.args) << c.what;
        // With a single argument ArgS is empty, even if blanks follow it.
        EXPECT_STREQ(command.ArgS(), c.argS.c_str()) << c.what;
        EXPECT_EQ(command.GetCommandString(), c.line) << c.what;
        // An index below 0 or at ArgC gives an empty string, not null, so callers may read a
        // missing argument without checking the count.
        EXPECT_STREQ(command.Arg(-1), "") << c.what;
        EXPECT_STREQ(command[command.ArgC()], "") << c.what;
    }
    EXPECT_TRUE(gWarnings.empty());
}

TEST(CCommandTest, ALineThatOverflowsTheBufferWarnsOnceAndYieldsNoArguments) {
    struct Length {
        std::size_t length;
        bool fits;
    };
    // 509 characters is the longest line accepted; from 510 on the whole line is refused, not cut
    // short.
    const Length lengths[] = {{509, true}, {510, false}, {511, false}, {4096, false}};
    for (const Length& l : lengths) {
        gWarnings.clear();
        // The prefix takes 4 characters, so the line is exactly as long as the row says: 509 means
        // 505 times x.
        const std::string line = "say " + std::string(l.length - 4, 'x');
        CCommand command;
        // Filled beforehand so that a refusal has to clear the earlier line too; otherwise the old
        // command could be run in place of the refused one.
        ASSERT_TRUE(command.Tokenize("earlier line", &kGameBreaks, RecordWarning));
        EXPECT_EQ(command.Tokenize(line.c_str(), &kGameBreaks, RecordWarning), l.fits) << l.length;
        if (l.fits) {
            EXPECT_TRUE(gWarnings.empty()) << l.length;
            EXPECT_EQ(command.ArgC(), 2) << l.length;
            EXPECT_EQ(command.GetCommandString(), line) << l.length;
            continue;
        }
        EXPECT_EQ(gWarnings, std::vector<std::string>{kCommandOverflowWarning}) << l.length;
        EXPECT_EQ(command.ArgC(), 0) << l.length;
        EXPECT_STREQ(command.Arg(0), "") << l.length;
        EXPECT_STREQ(command.ArgS(), "") << l.length;
        EXPECT_STREQ(command.GetCommandString(), "") << l.length;
    }
    // Without a warning function the line is refused all the same.
    CCommand command;
    EXPECT_FALSE(command.Tokenize(std::string(600, 'x').c_str(), nullptr, nullptr));
    EXPECT_EQ(command.ArgC(), 0);
}

// The line has 80 words, cmd and a1 to a79, of which 64 are kept, so the last index, 63, holds
// a63.
TEST(CCommandTest, KeepsTheFirst64ArgumentsAndTheWholeTextInArgS) {
    std::string line = "cmd";
    for (int i = 1; i < 80; ++i) {
        line += " a" + std::to_string(i);
    }
    CCommand command;
    ASSERT_TRUE(command.Tokenize(line.c_str(), &kGameBreaks, RecordWarning));
    EXPECT_EQ(command.ArgC(), kCommandMaxArgs);
    EXPECT_STREQ(command.Arg(63), "a63");
    // Skips only the 4 characters of the command name and its blank: ArgS still has a64 to a79,
    // which no index reaches.
    EXPECT_EQ(std::string(command.ArgS()), line.substr(4));

    // The densest line: every character an argument of its own.
    const std::string breaks(kCommandMaxLineLength - 1, '(');
    ASSERT_TRUE(command.Tokenize(breaks.c_str(), &kGameBreaks, RecordWarning));
    // Going over the argument limit is not a failure: Tokenize returns true and the surplus is
    // left out.
    EXPECT_EQ(command.ArgC(), kCommandMaxArgs);
    EXPECT_STREQ(command.Arg(kCommandMaxArgs - 1), "(");

    // The most argument text: 63 break characters, then one word to the end of the longest line.
    const std::string word(kCommandMaxLineLength - 1 - (kCommandMaxArgs - 1), 'w');
    const std::string longest = std::string(kCommandMaxArgs - 1, ')') + word;
    ASSERT_TRUE(command.Tokenize(longest.c_str(), &kGameBreaks, RecordWarning));
    EXPECT_EQ(command.ArgC(), kCommandMaxArgs);
    EXPECT_STREQ(command.Arg(kCommandMaxArgs - 2), ")");
    EXPECT_EQ(command.Arg(kCommandMaxArgs - 1), word);
}

TEST(CCommandTest, ACopyKeepsItsArgumentsWhenTheOriginalChanges) {
    CCommand original;
    ASSERT_TRUE(original.Tokenize("say \"hi there\"", &kGameBreaks, RecordWarning));
    // A copy whose arguments still pointed into the original would change with the next Tokenize
    // or be emptied by Reset.
    const CCommand copy = original;
    ASSERT_TRUE(original.Tokenize("kill", &kGameBreaks, RecordWarning));
    EXPECT_EQ(ArgsOf(copy), (std::vector<std::string>{"say", "hi there"}));
    EXPECT_STREQ(copy.ArgS(), "\"hi there\"");
    original.Reset();
    EXPECT_EQ(original.ArgC(), 0);
    EXPECT_STREQ(original.GetCommandString(), "");
    EXPECT_STREQ(copy.GetCommandString(), "say \"hi there\"");
}

TEST(CCommandTest, ANullLineIsAnEmptyCommand) {
    CCommand command;
    ASSERT_TRUE(command.Tokenize("say hi", nullptr, RecordWarning));
    // Null counts as an empty line and succeeds, unlike an overflow, but it still clears the
    // command tokenized before.
    EXPECT_TRUE(command.Tokenize(nullptr, &kGameBreaks, RecordWarning));
    EXPECT_EQ(command.ArgC(), 0);
    EXPECT_STREQ(command.GetCommandString(), "");
    EXPECT_STREQ(command.ArgS(), "");
}

// The engine calls slot 0 of the registered object in the game convention, the context and the
// command by address.
class RecordingCallback final : public ICommandCallback {
  public:
    // Copies what it is given, so the test can look at it after the call has returned.
    VORELIX_GAME_CALL void CommandCallback(const CommandContext& context,
                                           const CCommand& command) override {
        slot = context.playerSlot;
        target = context.target;
        args = ArgsOf(command);
    }
    // The starting values differ from the expected ones, slot -1 and target 0, so a callback that
    // was never reached cannot pass.
    std::int32_t slot = 0;
    std::int32_t target = -1;
    std::vector<std::string> args;
};

TEST(CommandCallbackTest, TheEngineReachesTheCallbackThroughSlotZero) {
    RecordingCallback callback;
    CCommand command;
    ASSERT_TRUE(command.Tokenize("vorelix_test 1", &kGameBreaks, RecordWarning));
    // The target comes first and the slot second; the console slot is -1, which sets it apart from
    // player slot 0.
    const CommandContext context{0, kConsoleCommandSlot};
    using CallbackFn = void(VORELIX_GAME_CALL*)(void* self, const CommandContext* context,
                                                const CCommand* command);
    // Converted to the interface first, because the slot is looked up in the table of
    // ICommandCallback.
    ICommandCallback* object = &callback;
    // Slot 0 holds CommandCallback only while it is the first virtual function of the interface;
    // one declared ahead of it would be called in its place.
    VirtualSlot<CallbackFn>(object, 0)(object, &context, &command);
    EXPECT_EQ(callback.slot, -1);
    EXPECT_EQ(callback.target, 0);
    EXPECT_EQ(callback.args, (std::vector<std::string>{"vorelix_test", "1"}));
}

}  // namespace
}  // namespace vorelix::sdk
