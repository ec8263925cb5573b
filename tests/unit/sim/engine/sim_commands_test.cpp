// The simulated console's commands as the plug-in reaches them: registered, unregistered and
// read through ICvar slots 42, 43 and 44; every command a client or the console runs passing
// through ICvar slot 20; the game's say and say_team; tier0's RegisterStringToken.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/executable_memory.h"
#include "sdk/command.h"
#include "sdk/cvar.h"
#include "sdk/game_abi.h"
#include "sdk/string_token.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::sim::engine {
namespace {

// What a command callback saw of one run.
struct Run {
    std::int32_t slot = 0;
    std::vector<std::string> args;
    std::string argS;
};

// A callback object as the plug-in makes one: the engine calls its slot 0.
class RecordingCommand final : public sdk::ICommandCallback {
  public:
    VORELIX_GAME_CALL void CommandCallback(const sdk::CommandContext& context,
                                           const sdk::CCommand& command) override {
        Run& run = runs.emplace_back();
        run.slot = context.playerSlot;
        for (int i = 0; i < command.ArgC(); ++i) {
            run.args.emplace_back(command.Arg(i));
        }
        run.argS = command.ArgS();
    }

    std::vector<Run> runs;
};

class SimCommandsTest : public ::testing::Test {
  protected:
    void* Cvar() { return engine_.Interface("VEngineCvar007"); }

    sdk::ConCommandRef Register(const char* name, sdk::ICommandCallback* callback,
                                const char* help = "help") {
        return sdk::CallVirtual<sdk::ConCommandRef>(Cvar(), sdk::cvar_slot::kRegisterConCommand,
                                                    name, help, std::uint64_t{0x2000004}, callback);
    }
    void Unregister(sdk::ConCommandRef ref) {
        sdk::CallVirtual<void>(Cvar(), sdk::cvar_slot::kUnregisterConCommand, ref);
    }
    sdk::ConCommandData* Data(sdk::ConCommandRef ref) {
        return sdk::CallVirtual<sdk::ConCommandData*>(Cvar(), sdk::cvar_slot::kGetConCommandData,
                                                      ref);
    }
    sdk::ConCommandRef Find(const char* name) {
        return sdk::CallVirtual<sdk::ConCommandRef>(Cvar(), sdk::cvar_slot::kFindConCommand, name);
    }
    // Registers and makes dispatchable, as the plug-in does.
    sdk::ConCommandRef RegisterLive(const char* name, sdk::ICommandCallback* callback) {
        const sdk::ConCommandRef ref = Register(name, callback);
        EXPECT_NE(ref, sdk::kConCommandNone);
        if (ref != sdk::kConCommandNone) {
            Data(ref)->flags &= ~sdk::kConCommandFlagNotDispatchable;
        }
        return ref;
    }
    std::int32_t Connect(const std::string& name) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_.Server().Connect(name, false, &slot, error)) << error;
        return slot;
    }
    bool RunCommand(std::int32_t slot, std::string_view line) {
        std::string error;
        return engine_.RunCommand(slot, line, error);
    }

    SimEngine engine_;
};

TEST_F(SimCommandsTest, ARegisteredCommandIsFoundByNameWithItsRecord) {
    RecordingCommand callback;
    const sdk::ConCommandRef ref = Register("vx_test", &callback, "Tests things.");
    ASSERT_NE(ref, sdk::kConCommandNone);
    EXPECT_EQ(Find("vx_test"), ref);

    const sdk::ConCommandData* data = Data(ref);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->name, "vx_test");
    EXPECT_STREQ(data->helpText, "Tests things.");
    EXPECT_EQ(data->callback, &callback);
    EXPECT_EQ(data->flags, 0x2000004U | sdk::kConCommandFlagNotDispatchable)
        << "the given flags, held back from dispatch until the owner clears 0x2";

    const sdk::ConCommandRef other = Register("vx_other", &callback, nullptr);
    ASSERT_NE(other, sdk::kConCommandNone);
    EXPECT_NE(other, ref);
    EXPECT_STREQ(Data(other)->helpText, "");
    EXPECT_EQ(Data(0xFFFE), nullptr);
}

TEST_F(SimCommandsTest, RegistrationRefusesWhatCannotBeACommand) {
    RecordingCommand callback;
    ASSERT_NE(Register("vx_taken", &callback), sdk::kConCommandNone);
    sdk::ConVarValue value{};
    ASSERT_NE(engine_.Console().AddConVar("vx_variable", sdk::ConVarType::kBool, value),
              sdk::kConVarNone);

    struct Case {
        const char* label;
        const char* name;
        sdk::ICommandCallback* callback;
    };
    const Case cases[] = {
        {"no name", nullptr, &callback},
        {"an empty name", "", &callback},
        {"no callback object", "vx_free", nullptr},
        {"a registered command's name", "vx_taken", &callback},
        {"the game's own command", "say", &callback},
        {"a variable's name", "vx_variable", &callback},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Register(c.name, c.callback), sdk::kConCommandNone) << c.label;
    }
    EXPECT_EQ(Find("vx_free"), sdk::kConCommandNone) << "nothing is kept of a refusal";
}

TEST_F(SimCommandsTest, UnregisteringFreesTheNameButNeverTheReference) {
    RecordingCommand first;
    RecordingCommand second;
    const sdk::ConCommandRef ref = RegisterLive("vx_test", &first);
    Unregister(ref);

    EXPECT_EQ(Find("vx_test"), sdk::kConCommandNone);
    const sdk::ConCommandData* data = Data(ref);
    ASSERT_NE(data, nullptr) << "a late read of the data finds the retired record";
    EXPECT_EQ(data->callback, nullptr);
    EXPECT_NE(data->flags & sdk::kConCommandFlagNotDispatchable, 0U);
    EXPECT_FALSE(RunCommand(sdk::kConsoleCommandSlot, "vx_test"));

    // Clearing the flag of a retired record brings nothing back to life.
    Data(ref)->flags &= ~sdk::kConCommandFlagNotDispatchable;
    sdk::CCommand command;
    ASSERT_TRUE(command.Tokenize("vx_test", nullptr, nullptr));
    const sdk::CommandContext context{0, sdk::kConsoleCommandSlot};
    EXPECT_EQ(engine_.Console().Dispatch(ref, context, command),
              SimConsole::DispatchResult::kNotDispatchable);
    EXPECT_TRUE(first.runs.empty());

    const sdk::ConCommandRef again = RegisterLive("vx_test", &second);
    EXPECT_NE(again, ref);
    EXPECT_TRUE(RunCommand(sdk::kConsoleCommandSlot, "vx_test"));
    EXPECT_TRUE(first.runs.empty());
    EXPECT_EQ(second.runs.size(), 1U);

    // Unknown references and a second unregistration change nothing.
    Unregister(sdk::kConCommandNone);
    Unregister(0x1234);
    Unregister(ref);
    EXPECT_EQ(Find("vx_test"), again);
}

TEST_F(SimCommandsTest, ACallbackRunsOnlyOnceItsOwnerClearsTheFlagWithItsCallersSlot) {
    RecordingCommand callback;
    const sdk::ConCommandRef ref = Register("vx_test", &callback);
    const std::int32_t alice = Connect("alice");
    const std::int32_t bob = Connect("bob");

    EXPECT_TRUE(RunCommand(alice, "vx_test")) << "dispatched, but not run";
    EXPECT_TRUE(callback.runs.empty());

    Data(ref)->flags &= ~sdk::kConCommandFlagNotDispatchable;
    EXPECT_TRUE(RunCommand(alice, "vx_test one"));
    EXPECT_TRUE(RunCommand(bob, "vx_test two"));
    EXPECT_TRUE(RunCommand(sdk::kConsoleCommandSlot, "vx_test three"));
    ASSERT_EQ(callback.runs.size(), 3U);
    EXPECT_EQ(callback.runs[0].slot, alice);
    EXPECT_EQ(callback.runs[1].slot, bob);
    EXPECT_EQ(callback.runs[2].slot, sdk::kConsoleCommandSlot);
    EXPECT_EQ(callback.runs[1].args, (std::vector<std::string>{"vx_test", "two"}));
}

TEST_F(SimCommandsTest, LinesAreTokenisedWithTheConsolesBreakCharacters) {
    RecordingCommand callback;
    RegisterLive("vx_test", &callback);
    const sdk::CommandBreakSet* breaks = sdk::CallVirtual<const sdk::CommandBreakSet*>(
        Cvar(), sdk::cvar_slot::kGetCommandBreakCharacters);
    ASSERT_NE(breaks, nullptr);
    for (const char c : SimConsole::kBreakCharacters) {
        EXPECT_TRUE(breaks->Contains(c)) << c;
    }
    EXPECT_FALSE(breaks->Contains('"'));

    struct Case {
        const char* line;
        std::vector<std::string> args;
        const char* argS;
    };
    const Case cases[] = {
        {"vx_test", {"vx_test"}, ""},
        {"  vx_test   a  b ", {"vx_test", "a", "b"}, "a  b "},
        {"vx_test \"two words\" x", {"vx_test", "two words", "x"}, "\"two words\" x"},
        {"vx_test key:value", {"vx_test", "key", ":", "value"}, "key:value"},
        {"vx_test {a}", {"vx_test", "{", "a", "}"}, "{a}"},
    };
    for (const Case& c : cases) {
        callback.runs.clear();
        ASSERT_TRUE(RunCommand(sdk::kConsoleCommandSlot, c.line)) << c.line;
        ASSERT_EQ(callback.runs.size(), 1U) << c.line;
        EXPECT_EQ(callback.runs[0].args, c.args) << c.line;
        EXPECT_EQ(callback.runs[0].argS, c.argS) << c.line;
    }
}

TEST_F(SimCommandsTest, LinesThatReachNoCommandAreRefusedWithASentence) {
    RecordingCommand callback;
    RegisterLive("vx_test", &callback);
    const std::int32_t alice = Connect("alice");
    const std::string overflowing = "vx_test " + std::string(sdk::kCommandMaxLineLength, 'x');

    struct Case {
        std::int32_t slot;
        std::string line;
        const char* error;
    };
    const Case cases[] = {
        {alice + 1, "vx_test", "No client is in slot 1."},
        {64, "vx_test", "No client is in slot 64."},
        {-2, "vx_test", "No client is in slot -2."},
        {alice, "", "The command line is empty."},
        {alice, "  \t ", "The command line is empty."},
        {alice, "vx_unknown a", "Unknown command: vx_unknown"},
        {alice, "VX_TEST", "Unknown command: VX_TEST"},
        {alice, overflowing, "The command line overflows the console's buffer."},
    };
    ASSERT_EQ(alice, 0);
    for (const Case& c : cases) {
        const std::uint64_t served = engine_.Console().DispatchesServed();
        std::string error = "stale";
        EXPECT_FALSE(engine_.RunCommand(c.slot, c.line, error)) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
        EXPECT_EQ(engine_.Console().DispatchesServed(), served) << "nothing dispatched";
    }
    EXPECT_TRUE(callback.runs.empty());
    ASSERT_EQ(engine_.Console().Printed().size(), 1U);
    EXPECT_EQ(engine_.Console().Printed()[0], sdk::kCommandOverflowWarning)
        << "the tokenizer's warning prints as a console line";

    std::string error = "kept";
    EXPECT_TRUE(engine_.RunCommand(alice, "vx_test", error));
    EXPECT_EQ(error, "kept");
}

// Replaces ICvar slot 20 in the CCvar table for its lifetime, as a hook on the dispatch does:
// the detour records every command and passes on all but "say".
class DispatchDetour {
  public:
    explicit DispatchDetour(void* cvar)
        : slot_(const_cast<void**>(*static_cast<void* const* const*>(cvar)) +
                sdk::cvar_slot::kDispatchConCommand) {
        original_ = *slot_;
        Swap(reinterpret_cast<void*>(&Detour));
        current_ = this;
    }
    ~DispatchDetour() {
        Swap(original_);
        current_ = nullptr;
    }
    DispatchDetour(const DispatchDetour&) = delete;
    DispatchDetour& operator=(const DispatchDetour&) = delete;

    std::vector<Run> seen;

  private:
    void Swap(void* function) {
        ASSERT_TRUE(os::ProtectPages(slot_, sizeof(void*), os::kReadAccess | os::kWriteAccess));
        *slot_ = function;
        ASSERT_TRUE(os::ProtectPages(slot_, sizeof(void*), os::kReadAccess));
    }

    static VORELIX_GAME_CALL void Detour(void* self, sdk::ConCommandRef ref,
                                         const sdk::CommandContext& context,
                                         const sdk::CCommand& command) {
        Run& run = current_->seen.emplace_back();
        run.slot = context.playerSlot;
        run.args.emplace_back(command.Arg(0));
        if (std::string(command.Arg(0)) != "say") {
            reinterpret_cast<sdk::DispatchConCommandFn>(current_->original_)(self, ref, context,
                                                                             command);
        }
    }

    void** slot_;
    void* original_ = nullptr;
    static inline DispatchDetour* current_ = nullptr;
};

TEST_F(SimCommandsTest, EveryCommandPassesThroughICvarSlot20) {
    RecordingCommand callback;
    RegisterLive("vx_test", &callback);
    const std::int32_t alice = Connect("alice");
    {
        DispatchDetour detour(Cvar());
        EXPECT_TRUE(RunCommand(alice, "say swallowed"));
        EXPECT_TRUE(RunCommand(alice, "say_team passed"));
        EXPECT_TRUE(RunCommand(sdk::kConsoleCommandSlot, "vx_test"));
        ASSERT_EQ(detour.seen.size(), 3U);
        EXPECT_EQ(detour.seen[0].args[0], "say");
        EXPECT_EQ(detour.seen[0].slot, alice);
        EXPECT_EQ(detour.seen[2].args[0], "vx_test");
        EXPECT_EQ(detour.seen[2].slot, sdk::kConsoleCommandSlot);
    }
    ASSERT_EQ(engine_.Chat().Lines().size(), 1U) << "the detour kept the first say from the game";
    EXPECT_EQ(engine_.Chat().Lines()[0].text, "passed");
    EXPECT_EQ(callback.runs.size(), 1U);
    EXPECT_EQ(engine_.Console().DispatchesServed(), 2U);
}

TEST_F(SimCommandsTest, SayAndSayTeamRecordTheLineAndAnnounceIt) {
    const std::int32_t alice = Connect("alice");
    std::vector<ChatLine> announced;
    engine_.Chat().OnChat = [&](const ChatLine& line) { announced.push_back(line); };

    struct Case {
        std::int32_t slot;
        const char* line;
        std::optional<ChatLine> said;
    };
    const Case cases[] = {
        {alice, "say hello world", ChatLine{alice, false, "hello world"}},
        {alice, "say \"  quoted: words  \"", ChatLine{alice, false, "  quoted: words  "}},
        {alice, "say_team \"gg\"", ChatLine{alice, true, "gg"}},
        {alice, "say \"unclosed", ChatLine{alice, false, "\"unclosed"}},
        {sdk::kConsoleCommandSlot, "say from the console",
         ChatLine{sdk::kConsoleCommandSlot, false, "from the console"}},
        {alice, "say", std::nullopt},
        {alice, "say_team \"\"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::size_t before = engine_.Chat().Lines().size();
        ASSERT_TRUE(RunCommand(c.slot, c.line)) << c.line;
        if (!c.said) {
            EXPECT_EQ(engine_.Chat().Lines().size(), before) << c.line;
            continue;
        }
        ASSERT_EQ(engine_.Chat().Lines().size(), before + 1) << c.line;
        const ChatLine& line = engine_.Chat().Lines().back();
        EXPECT_EQ(line.slot, c.said->slot) << c.line;
        EXPECT_EQ(line.teamOnly, c.said->teamOnly) << c.line;
        EXPECT_EQ(line.text, c.said->text) << c.line;
    }
    ASSERT_EQ(announced.size(), engine_.Chat().Lines().size());
    EXPECT_EQ(announced.back().text, "from the console");
}

TEST_F(SimCommandsTest, EveryChatLineIsFiredAsPlayerChat) {
    const std::int32_t alice = Connect("alice");
    engine_.GameEvents().ClearRecords();
    EXPECT_TRUE(RunCommand(alice, "say_team \"rush b\""));
    EXPECT_TRUE(RunCommand(sdk::kConsoleCommandSlot, "say hi"));

    const auto& fired = engine_.GameEvents().Fired();
    ASSERT_EQ(fired.size(), 2U);
    const server::GameEventValues team_line = {
        {"userid", std::to_string(alice)}, {"teamonly", "1"}, {"text", "rush b"}};
    EXPECT_EQ(fired[0].name, "player_chat");
    EXPECT_EQ(fired[0].values, team_line);
    const server::GameEventValues console_line = {
        {"userid", "-1"}, {"teamonly", "0"}, {"text", "hi"}};
    EXPECT_EQ(fired[1].values, console_line);
}

TEST_F(SimCommandsTest, RegisterStringTokenKeepsTheFirstTextOfEachHash) {
    auto* registerToken = reinterpret_cast<sdk::RegisterStringTokenFn>(
        engine_.Image("tier0.dll").Export(sdk::kRegisterStringTokenExport));
    ASSERT_NE(registerToken, nullptr);
    registerToken(0x1234U, "userid", 0, true);
    registerToken(0x1234U, "userid", 0, true);
    registerToken(0x5678U, "loc_token", 0, true);
    registerToken(0x1234U, "other", 0, true);

    const SimStringTokens& tokens = engine_.StringTokens();
    EXPECT_EQ(tokens.Text(0x1234U), "userid");
    EXPECT_EQ(tokens.Text(0x5678U), "loc_token");
    EXPECT_EQ(tokens.Text(0x9ABCU), std::nullopt);
    EXPECT_EQ(tokens.Registrations(), 4U);
    EXPECT_EQ(tokens.Conflicts(), 1U);
}

}  // namespace
}  // namespace vorelix::sim::engine
