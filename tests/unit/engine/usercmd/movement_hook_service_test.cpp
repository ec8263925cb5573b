// MovementHookService on the simulated engine: Prepare's audit and layout gate, the structural
// probe's rules driven command by command through OnRunCommand with a recording game function,
// the consumers' order, filters and write-back, and the two detours installed through the real
// native runtime on the movement services' slot 25, where the simulated clients' commands pass.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/audit/audited_game_build.h"
#include "engine/hooks/native_runtime.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/usercmd/movement_hook_service.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::movement {
namespace {

using sim::engine::SimEngine;
using sim::engine::SimEngineOptions;
using Words = std::array<std::uint64_t, 3>;

const std::filesystem::path kRuntimeFolder =
    std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();

// A command object laid out as the game's: number at 8, message at 16, button state at 88.
struct FakeCommand {
    alignas(16) std::byte bytes[128] = {};

    FakeCommand(std::int32_t number, std::uint64_t header, const Words& words) {
        std::memcpy(bytes + 8, &number, sizeof(number));
        std::memcpy(bytes + 88, &header, sizeof(header));
        std::memcpy(bytes + 96, words.data(), sizeof(words));
    }
    Words ButtonWords() const {
        Words words;
        std::memcpy(words.data(), bytes + 96, sizeof(words));
        return words;
    }
};

// What the game's RunCommand received, with the button words as they were when it ran.
struct GameCall {
    void* services = nullptr;
    void* command = nullptr;
    Words words{};
};
std::vector<GameCall>* gameCalls = nullptr;
// A command address whose button words would run past the end of the address space.
void* const kWrapping = reinterpret_cast<void*>(~std::uintptr_t{0} - 64);

VORELIX_GAME_CALL void GameRunCommand(void* services, void* command) {
    GameCall call{services, command, {}};
    if (command != nullptr && command != kWrapping) {
        call.words = static_cast<FakeCommand*>(command)->ButtonWords();
    }
    gameCalls->push_back(call);
}

// The consumers, recording in the order they run.
struct Consumers {
    std::vector<std::string> order;
    std::vector<UserCmdSnapshot> observed;
    std::vector<std::uint64_t> filtered;
    bool observeFilter = true;
    bool overrideFilter = true;
    bool overrideAnswer = false;
    Words overrideWrites{0x11, 0x22, 0x33};
    // Where a consumer throws: "observe-filter", "observe", "override-filter" or "override".
    std::string throwsIn;

    void Step(const char* step) {
        order.push_back(step);
        if (throwsIn == step) {
            throw std::runtime_error(step);
        }
    }

    static bool ObserveFilter(void* context, std::uint64_t services) {
        auto& self = *static_cast<Consumers*>(context);
        self.filtered.push_back(services);
        self.Step("observe-filter");
        return self.observeFilter;
    }
    static void Observe(void* context, std::uint64_t, const UserCmdSnapshot& snapshot) {
        auto& self = *static_cast<Consumers*>(context);
        self.observed.push_back(snapshot);
        self.Step("observe");
    }
    static bool OverrideFilter(void* context, std::uint64_t) {
        auto& self = *static_cast<Consumers*>(context);
        self.Step("override-filter");
        return self.overrideFilter;
    }
    static bool Override(void* context, std::uint64_t, UserCmdSnapshot& snapshot) {
        auto& self = *static_cast<Consumers*>(context);
        snapshot.buttons = self.overrideWrites;
        self.Step("override");
        return self.overrideAnswer;
    }
};

const void* ServerAnchor(const SimEngine& engine) {
    return (*static_cast<const void* const* const*>(engine.Interface("Source2Server001")))[0];
}

class MovementHookServiceTest : public ::testing::Test {
  protected:
    explicit MovementHookServiceTest(SimEngineOptions options = {}) : engine_(std::move(options)) {}

    void SetUp() override {
        gameCalls = &calls_;
        engine::EngineInterfaces interfaces;
        interfaces.Set(engine::EngineInterfaceId::kServerGameDll,
                       engine_.Interface("Source2Server001"));
        interfaces.Set(engine::EngineInterfaceId::kEngineServer,
                       engine_.Interface("Source2EngineToServer001"));
        std::string error;
        ASSERT_TRUE(runtime_.LoadFrom(kRuntimeFolder, interfaces, error)) << error;
        ASSERT_TRUE(schema_.Resolve(
            engine::FindServerTypeScope(engine_.Interface("SchemaSystem_001")), error))
            << error;
        ASSERT_TRUE(Prepare()) << error_;
        // Any address inside server.dll passes the probe's header check.
        insideHeader_ = reinterpret_cast<std::uintptr_t>(ServerAnchor(engine_));
    }
    void TearDown() override {
        service_.Reset();
        gameCalls = nullptr;
    }

    bool Prepare() {
        return service_.Prepare(ServerAnchor(engine_), os::CurrentThreadId(), &schema_, error_);
    }
    void BindBoth() {
        service_.BindInputObserver(&Consumers::ObserveFilter, &Consumers::Observe, &consumers_);
        service_.BindBotCommandOverride(&Consumers::OverrideFilter, &Consumers::Override,
                                        &consumers_);
    }
    void Run(void* command) { service_.OnRunCommand(services_, command, &GameRunCommand); }
    void RunGood(std::int32_t number, const Words& words = {}) {
        FakeCommand command(number, insideHeader_, words);
        Run(&command);
    }
    void RunForeign(std::int32_t number) {
        FakeCommand command(number, reinterpret_cast<std::uintptr_t>(&consumers_), {});
        Run(&command);
    }
    void Validate() {
        for (std::int32_t number = 1; number <= 8; ++number) {
            RunGood(number, {number == 2 ? 1U : 0U, 0, 0});
        }
        ASSERT_TRUE(service_.GetStatus().validated);
    }

    SimEngine engine_;
    engine::NativeRuntime runtime_;
    engine::PlayerSchema schema_ = engine::PlayerSchema::Build();
    MovementHookService service_;
    std::string error_;
    std::uintptr_t insideHeader_ = 0;
    std::vector<GameCall> calls_;
    Consumers consumers_;
    // Any object stands for the movement services in direct calls.
    std::uint64_t servicesStorage_[4] = {};
    void* services_ = servicesStorage_;
};

TEST_F(MovementHookServiceTest, PrepareAcceptsTheAuditedServerAndTheCompiledInLayout) {
    const MovementHookStatus status = service_.GetStatus();
    EXPECT_EQ(status.status, 0);
    EXPECT_TRUE(status.serverModuleFound);
    EXPECT_TRUE(status.serverAudited);
    EXPECT_TRUE(status.commandLayoutAccepted);
    EXPECT_TRUE(status.schemaBindingAccepted);
    EXPECT_EQ(status.buttonStatesOffset, 8);
    EXPECT_FALSE(status.hooksLive);
    EXPECT_EQ(status.lastProbeResult, 1);
    EXPECT_TRUE(service_.IsReadyToInstall());
    ASSERT_TRUE(service_.ServerImage().has_value());
    EXPECT_EQ(service_.ServerImage()->base, engine_.Image("server.dll").Base());
    EXPECT_TRUE(error_.empty());
}

// Each refusal on its own engine: one simulated engine at a time.
TEST(MovementHookServicePrepare, RefusalsSayWhyAndLeaveTheServiceUnprepared) {
    struct Case {
        const char* label;
        std::function<void(SimEngineOptions&)> options;
        std::function<const void*(const SimEngine&)> address;
        bool withSchema;
        bool prepared;
        std::uint8_t status;
        std::string_view error;  // empty: any sentence
        bool moduleFound;
        bool audited;
    };
    const auto anchor = [](const SimEngine& engine) { return ServerAnchor(engine); };
    static const int outside = 0;
    const Case cases[] = {
        {"the audited build", [](SimEngineOptions&) {}, anchor, true, true, 0, "", true, true},
        {"another engine2.dll leaves server.dll audited",
         [](SimEngineOptions& o) { o.unauditedModule = "engine2.dll"; }, anchor, true, true, 0, "",
         true, true},
        {"an unaudited server.dll", [](SimEngineOptions& o) { o.unauditedModule = "server.dll"; },
         anchor, true, false, 3, MovementHookService::kNotAuditedError, true, false},
        {"button states moved to 16",
         [](SimEngineOptions& o) {
             o.schema.FindClass("CInButtonState")->size = 48;
             o.schema.FindField("CInButtonState", "m_pButtonStates")->offset = 16;
         },
         anchor, true, false, 4, MovementHookService::kLayoutError, true, true},
        {"no player table", [](SimEngineOptions&) {}, anchor, false, false, 4,
         MovementHookService::kLayoutError, true, true},
        {"an address in no module", [](SimEngineOptions&) {},
         [](const SimEngine&) -> const void* { return &outside; }, true, false, 1, "", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SimEngineOptions options;
        c.options(options);
        SimEngine engine(std::move(options));
        engine::PlayerSchema schema = engine::PlayerSchema::Build();
        std::string error;
        ASSERT_TRUE(schema.Resolve(
            engine::FindServerTypeScope(engine.Interface("SchemaSystem_001")), error))
            << error;
        MovementHookService service;
        error = "stale";
        EXPECT_EQ(service.Prepare(c.address(engine), os::CurrentThreadId(),
                                  c.withSchema ? &schema : nullptr, error),
                  c.prepared);
        const MovementHookStatus status = service.GetStatus();
        EXPECT_EQ(status.status, c.status);
        EXPECT_EQ(service.IsReadyToInstall(), c.prepared);
        EXPECT_EQ(status.serverModuleFound, c.moduleFound);
        EXPECT_EQ(status.serverAudited, c.audited);
        EXPECT_EQ(status.commandLayoutAccepted, c.prepared);
        EXPECT_EQ(status.buttonStatesOffset, c.prepared ? 8 : -1);
        if (c.prepared) {
            EXPECT_TRUE(error.empty()) << error;
        } else if (c.error.empty()) {
            EXPECT_FALSE(error.empty());
            EXPECT_NE(error, "stale");
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST_F(MovementHookServiceTest, TheProbeRulesDecideFromTheCommandsSeen) {
    enum Kind { kGood, kForeign, kNull, kWraps };
    struct Command {
        Kind kind;
        std::int32_t number = 0;
        std::uint64_t held = 0;
    };
    const auto repeat = [](std::vector<Command> commands, const Command& command, int count) {
        commands.insert(commands.end(), static_cast<std::size_t>(count), command);
        return commands;
    };
    const auto numbered = [](std::vector<std::int32_t> numbers, std::size_t press_at) {
        std::vector<Command> commands;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            commands.push_back({kGood, numbers[i], i == press_at ? 1U : 0U});
        }
        return commands;
    };
    struct Case {
        const char* label;
        std::vector<Command> commands;
        bool validated;
        bool failed;
        std::uint8_t last;
        std::uint64_t accepted;
        std::uint64_t rejected;
        std::uint64_t consecutive;
        std::uint64_t numberChanges;
    };
    const std::size_t noPress = 99;
    const Case cases[] = {
        {"sixteen null commands fail it", repeat({}, {kNull}, 16), false, true, 1, 0, 16, 16, 0},
        {"sixteen commands at the end of the address space fail it", repeat({}, {kWraps}, 16),
         false, true, 2, 0, 16, 16, 0},
        {"fifteen foreign headers do not", repeat({}, {kForeign}, 15), false, false, 5, 0, 15, 15,
         0},
        {"sixteen foreign headers do", repeat({}, {kForeign}, 16), false, true, 5, 0, 16, 16, 0},
        {"one acceptance restarts the count",
         repeat(repeat(repeat({}, {kForeign}, 15), {kGood, 1}, 1), {kForeign}, 15), false, false, 5,
         1, 30, 15, 0},
        {"the sixteenth after it fails",
         repeat(repeat(repeat({}, {kForeign}, 15), {kGood, 1}, 1), {kForeign}, 16), false, true, 5,
         1, 31, 16, 0},
        {"eight commands with one number never validate",
         numbered({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 3), false, false, 0, 12, 0, 0, 0},
        {"four number changes and a button change validate on the eighth",
         numbered({1, 2, 3, 4, 5, 5, 5, 5}, 2), true, false, 0, 8, 0, 0, 4},
        {"seven accepted are too few", numbered({1, 2, 3, 4, 5, 5, 5}, 2), false, false, 0, 7, 0, 0,
         4},
        {"three number changes are too few", numbered({1, 2, 3, 4, 4, 4, 4, 4, 4}, 2), false, false,
         0, 9, 0, 0, 3},
        {"no button change never validates", numbered({1, 2, 3, 4, 5, 6, 7, 8, 9}, noPress), false,
         false, 0, 9, 0, 0, 8},
        {"a rejection in between keeps the previous command",
         [&] {
             std::vector<Command> commands = numbered({1, 2, 3}, 1);
             commands.push_back({kNull});
             const std::vector<Command> rest = numbered({4, 4, 4, 4, 4}, noPress);
             commands.insert(commands.end(), rest.begin(), rest.end());
             return commands;
         }(),
         false, false, 0, 8, 1, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Prepare()) << error_;
        calls_.clear();
        std::vector<void*> sent;
        for (const Command& command : c.commands) {
            FakeCommand object(
                command.number,
                command.kind == kForeign ? reinterpret_cast<std::uintptr_t>(&sent) : insideHeader_,
                {command.held, 0, 0});
            void* address = command.kind == kNull    ? nullptr
                            : command.kind == kWraps ? kWrapping
                                                     : static_cast<void*>(&object);
            sent.push_back(address);
            Run(address);
            // Every command reaches the game, the null one as null.
            ASSERT_EQ(calls_.back().command, address);
        }
        EXPECT_EQ(calls_.size(), c.commands.size());
        const MovementHookStatus status = service_.GetStatus();
        EXPECT_EQ(status.validated, c.validated);
        EXPECT_EQ(status.failed, c.failed);
        EXPECT_EQ(status.lastProbeResult, c.last);
        EXPECT_EQ(status.calls, c.commands.size());
        EXPECT_EQ(status.gameThreadCalls, c.commands.size());
        EXPECT_EQ(status.acceptedObservations, c.accepted);
        EXPECT_EQ(status.validObservations, c.accepted);
        EXPECT_EQ(status.rejectedObservations, c.rejected);
        EXPECT_EQ(status.consecutiveRejections, c.consecutive);
        EXPECT_EQ(status.commandNumberChanges, c.numberChanges);
        EXPECT_EQ(status.seenValidCommand, c.accepted != 0);
    }
}

TEST_F(MovementHookServiceTest, AcceptedCommandsReachTheObserverFirstWithTheirSnapshot) {
    BindBoth();
    RunForeign(3);
    // A foreign header reaches neither consumer (after their filters), but the game runs it.
    EXPECT_EQ(consumers_.order, (std::vector<std::string>{"observe-filter", "override-filter"}));
    ASSERT_EQ(calls_.size(), 1U);

    consumers_.order.clear();
    FakeCommand command(41, insideHeader_, {0x1, 0x1, 0x0});
    Run(&command);
    EXPECT_EQ(consumers_.order, (std::vector<std::string>{"observe-filter", "override-filter",
                                                          "observe", "override"}));
    ASSERT_EQ(consumers_.observed.size(), 1U);
    const UserCmdSnapshot& seen = consumers_.observed[0];
    EXPECT_EQ(seen.command, &command);
    EXPECT_EQ(static_cast<const void*>(seen.message), command.bytes + 16);
    EXPECT_EQ(seen.commandNumber, 41);
    EXPECT_EQ(seen.buttonStateHeader, insideHeader_);
    EXPECT_EQ(seen.buttons, (Words{0x1, 0x1, 0x0}));
    // The filters are handed the movement services as the pawn's key.
    EXPECT_EQ(consumers_.filtered.back(), reinterpret_cast<std::uintptr_t>(services_));
    EXPECT_EQ(service_.GetStatus().lastButtonStateHeader, insideHeader_);
}

TEST_F(MovementHookServiceTest, OnlyAnOverrideAnsweringTrueWritesTheButtonWordsBack) {
    struct Case {
        const char* label;
        bool answer;
        bool filter;
        Words atTheGame;
    };
    const Words sent{0x4, 0x4, 0x0};
    const Case cases[] = {
        {"answering false", false, true, sent},
        {"answering true", true, true, {0x11, 0x22, 0x33}},
        {"filtered out", true, false, sent},
    };
    service_.BindBotCommandOverride(&Consumers::OverrideFilter, &Consumers::Override, &consumers_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        consumers_.overrideAnswer = c.answer;
        consumers_.overrideFilter = c.filter;
        consumers_.order.clear();
        FakeCommand command(5, insideHeader_, sent);
        Run(&command);
        EXPECT_EQ(calls_.back().words, c.atTheGame);
        EXPECT_EQ(command.ButtonWords(), c.atTheGame);
        EXPECT_EQ(consumers_.order.size(), c.filter ? 2U : 1U);
    }
}

TEST_F(MovementHookServiceTest, AThrowingConsumerNeverStopsTheGamesCommand) {
    const Words sent{0x4, 0, 0};
    const Words written{0x11, 0x22, 0x33};
    struct Case {
        const char* throwsIn;
        std::vector<std::string> order;
        Words atTheGame;
    };
    const Case cases[] = {
        // A throwing filter disarms its consumer alone: the override still writes back.
        {"observe-filter", {"observe-filter", "override-filter", "override"}, written},
        {"observe", {"observe-filter", "override-filter", "observe"}, sent},
        {"override-filter", {"observe-filter", "override-filter", "observe"}, sent},
        {"override", {"observe-filter", "override-filter", "observe", "override"}, sent},
    };
    BindBoth();
    consumers_.overrideAnswer = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.throwsIn);
        consumers_.throwsIn = c.throwsIn;
        consumers_.order.clear();
        calls_.clear();
        FakeCommand command(1, insideHeader_, sent);
        Run(&command);
        EXPECT_EQ(consumers_.order, c.order);
        ASSERT_EQ(calls_.size(), 1U);
        EXPECT_EQ(calls_[0].words, c.atTheGame);
    }
}

TEST_F(MovementHookServiceTest, AfterTheVerdictTheProbeStopsCountingAndAFailedProbeFeedsNoOne) {
    Validate();
    BindBoth();
    const std::uint64_t callsAtVerdict = service_.GetStatus().calls;

    // Neither filter asks for the pawn: the game's function alone.
    consumers_.observeFilter = false;
    consumers_.overrideFilter = false;
    RunGood(9);
    EXPECT_TRUE(consumers_.observed.empty());
    EXPECT_EQ(service_.GetStatus().calls, callsAtVerdict);

    // After validation the header is no longer checked; a null command still feeds no one.
    consumers_.observeFilter = true;
    RunForeign(10);
    Run(nullptr);
    EXPECT_EQ(consumers_.observed.size(), 1U);
    EXPECT_EQ(calls_.back().command, nullptr);

    // A failed probe: good commands reach the game but no consumer.
    ASSERT_TRUE(Prepare()) << error_;
    BindBoth();
    for (int i = 0; i < 16; ++i) {
        Run(nullptr);
    }
    ASSERT_TRUE(service_.GetStatus().failed);
    consumers_.order.clear();
    calls_.clear();
    RunGood(11, {0x1, 0, 0});
    EXPECT_EQ(consumers_.order, (std::vector<std::string>{"observe-filter", "override-filter"}));
    EXPECT_EQ(calls_.size(), 1U);
}

TEST_F(MovementHookServiceTest, ResetForgetsTheProbeAndTheBindings) {
    BindBoth();
    RunGood(1, {0x1, 0, 0});
    RunForeign(2);
    service_.Reset();
    MovementHookStatus status = service_.GetStatus();
    EXPECT_EQ(status.calls, 0U);
    EXPECT_EQ(status.rejectedObservations, 0U);
    EXPECT_EQ(status.lastProbeResult, 1);
    EXPECT_FALSE(status.seenValidCommand);
    EXPECT_EQ(status.lastButtons, (Words{}));
    EXPECT_FALSE(status.serverAudited);
    EXPECT_FALSE(service_.IsReadyToInstall());

    // Prepared again, the bindings stay cleared and the first command has no previous one.
    ASSERT_TRUE(Prepare()) << error_;
    consumers_.order.clear();
    RunGood(2, {0x1, 0, 0});
    EXPECT_TRUE(consumers_.order.empty());
    status = service_.GetStatus();
    EXPECT_EQ(status.commandNumberChanges, 0U);
    EXPECT_EQ(status.buttonWordChanges, 0U);
}

// The installed detours on the simulated server's movement services.
class MovementHookInstallTest : public MovementHookServiceTest {
  protected:
    void SetUp() override {
        MovementHookServiceTest::SetUp();
        std::string error;
        ASSERT_TRUE(engine_.Server().Connect("Ann", false, &slot_, error)) << error;
        ASSERT_TRUE(engine_.Server().SetTeam(slot_, 3, error)) << error;
        ASSERT_TRUE(engine_.Server().Spawn(slot_, error)) << error;
    }

    void** Table(std::string_view game_class) {
        // The runtime swaps the slot through its own page access; the table is the image's.
        const void* table = engine_.EntityTable(game_class);
        return static_cast<void**>(const_cast<void*>(table));
    }
    std::uintptr_t Generated(std::size_t which) {
        return engine_.Image("server.dll").Base() + engine::audited::kRunCommandRvas[which];
    }
    bool Install(std::string& error) {
        return service_.InstallHooks(runtime_.Runtime(), Table("CCSPlayer_MovementServices"),
                                     Table("CCSObserver_MovementServices"), error);
    }

    std::int32_t slot_ = -1;
};

TEST_F(MovementHookInstallTest, CommandsPassTheDetoursAndResetLeavesBothSlotsAsGenerated) {
    void** player = Table("CCSPlayer_MovementServices");
    void** observer = Table("CCSObserver_MovementServices");
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(player[25]), Generated(1));
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(observer[25]), Generated(2));

    std::string error;
    ASSERT_TRUE(Install(error)) << error;
    EXPECT_TRUE(service_.HooksInstalled());
    EXPECT_EQ(MovementHookService::Published(), &service_);
    EXPECT_TRUE(service_.GetStatus().hooksLive);

    BindBoth();
    std::string stepError;
    ASSERT_TRUE(engine_.Server().SetHeldButtons(slot_, 0x1, stepError)) << stepError;
    engine_.Server().RunFrame();
    EXPECT_EQ(service_.GetStatus().calls, 1U);
    EXPECT_EQ(engine_.Server().UserCommands().Received(slot_).count, 1U);
    // The player pawn's command went through the player detour to the player's RunCommand.
    EXPECT_FALSE(engine_.Server().UserCommands().Received(slot_).observer);
    ASSERT_EQ(consumers_.observed.size(), 1U);
    EXPECT_EQ(consumers_.observed[0].buttons, (Words{0x1, 0x1, 0x0}));

    service_.Reset();
    EXPECT_EQ(MovementHookService::Published(), nullptr);
    EXPECT_FALSE(service_.HooksInstalled());
    runtime_.Unload();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(player[25]), Generated(1));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(observer[25]), Generated(2));
    engine_.Server().RunFrame();
    EXPECT_EQ(engine_.Server().UserCommands().Received(slot_).count, 2U);
    EXPECT_EQ(service_.GetStatus().calls, 0U);
}

TEST_F(MovementHookInstallTest, AFailedSecondInstallationLeavesNeitherHook) {
    std::string error;
    EXPECT_FALSE(service_.InstallHooks(runtime_.Runtime(), Table("CCSPlayer_MovementServices"),
                                       nullptr, error));
    EXPECT_EQ(error, "VFunction hook received an invalid vtable or index.");
    EXPECT_EQ(service_.StatusCode(), 8);
    EXPECT_FALSE(service_.PlayerHook().IsInstalled());
    EXPECT_FALSE(service_.ObserverHook().IsInstalled());
    EXPECT_EQ(MovementHookService::Published(), nullptr);
    engine_.Server().RunFrame();
    EXPECT_EQ(service_.GetStatus().calls, 0U);
    EXPECT_EQ(engine_.Server().UserCommands().Received(slot_).count, 1U);
}

TEST_F(MovementHookInstallTest, NullCommandsFailTheProbeAndTheDisabledServiceLetsTheGameRun) {
    std::string error;
    ASSERT_TRUE(Install(error)) << error;
    ASSERT_TRUE(engine_.Server().SetUserCmdMode(slot_, sim::server::UserCmdMode::kNull, error));
    for (int frame = 0; frame < 16; ++frame) {
        engine_.Server().RunFrame();
    }
    ASSERT_TRUE(service_.GetStatus().failed);
    EXPECT_EQ(service_.GetStatus().lastProbeResult, 1);
    EXPECT_TRUE(engine_.Server().UserCommands().Received(slot_).nullCommand);

    service_.DisableAfterProbeFailure();
    EXPECT_EQ(service_.StatusCode(), 9);
    EXPECT_FALSE(service_.PlayerHook().IsInstalled());
    EXPECT_FALSE(service_.ObserverHook().IsInstalled());
    EXPECT_EQ(MovementHookService::Published(), nullptr);
    engine_.Server().RunFrame();
    EXPECT_EQ(engine_.Server().UserCommands().Received(slot_).count, 17U);
    EXPECT_EQ(service_.GetStatus().calls, 16U);
}

}  // namespace
}  // namespace vorelix::movement
