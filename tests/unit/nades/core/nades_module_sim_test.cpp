// The Nades module on the simulated server in the test process: the engine, command, game-event
// and player services prepared as Load leaves them, the module prepared with them (or with one
// missing), started, stopped and reset.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_service.h"
#include "engine/hooks/native_runtime.h"
#include "engine/server/console_registration.h"
#include "engine/server/engine_service.h"
#include "events/game_event_service.h"
#include "nades/core/nades_module.h"
#include "os/thread.h"
#include "training/session/start_training_payload.h"
#include "unit/players/sim/player_sim_fixture.h"
#include "unit/runtime/log_capture.h"
#include "unit/training_module_fixture.h"

namespace vorelix::nades {
namespace {

using Lines = std::vector<std::string>;

const std::filesystem::path kNadesSimRuntimeFolder =
    std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path();

// Which service Prepare is not given.
enum class Missing { kNone, kEngine, kCommands, kEvents, kManifest, kThread };

class NadesModuleSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        PlayerServiceSimTest::SetUp();
        engineService_.Bind(&interfaces_, os::CurrentThreadId());
        engine::PublishConsoleCvar(interfaces_.Get(engine::EngineInterfaceId::kCvar));
        // The practice server's settings go through the engine as on the server.
        others_.environment.BindEngine(engineService_);
        others_.aiProfile.BindEngine(engineService_);
        std::string error;
        ASSERT_TRUE(runtime_.LoadFrom(kNadesSimRuntimeFolder, interfaces_, error)) << error;
        ASSERT_TRUE(commands_.Prepare(
            &interfaces_, registry_.hookRegistry, os::CurrentThreadId(),
            [](std::int32_t slot) -> std::optional<players::PlayerIdentity> {
                return players::PlayerIdentity{slot, 100 + slot, 1000u + slot};
            },
            error))
            << error;
        ASSERT_TRUE(events_.Install(interfaces_, runtime_.Runtime(), error)) << error;
        module_ = std::make_unique<NadesModule>(registry_.mainScheduler, registry_.tickScheduler,
                                                registry_.hookRegistry);
    }

    void TearDown() override {
        module_.reset();
        foreign_.ReleaseAll();
        events_.Shutdown();
        commands_.UnregisterAll();
        runtime_.Unload();
        others_.environment.Reset();
        others_.aiProfile.Reset();
        engine::PublishConsoleCvar(nullptr);
        PlayerServiceSimTest::TearDown();
    }

    void PrepareModule(Missing missing = Missing::kNone) {
        testing::TrainingModuleServiceObjects& s = others_;
        module_->Prepare(missing == Missing::kEvents ? nullptr : &events_,
                         missing == Missing::kCommands ? nullptr : &commands_,
                         missing == Missing::kEngine ? nullptr : &engineService_, &players_, &s.hud,
                         &s.customHud, &s.menus, &s.menuInput, &s.contentStore,
                         missing == Missing::kManifest ? nullptr : &s.manifest, &s.publisher,
                         &s.menuRegistry, &s.loadout, &s.environment, &s.aiProfile, &s.localizer,
                         &s.schemaSystem, &s.entityLifecycle, &s.entitySystem, &s.entityOutput,
                         &s.entityTeleport, &s.trace, &s.boundary,
                         missing == Missing::kThread ? 0 : os::CurrentThreadId(), {});
    }

    static training::StartTrainingPayload Payload(std::string_view map = "de_dust2") {
        training::StartTrainingPayload payload;
        payload.module = "Nades";
        payload.map = std::string(map);
        return payload;
    }

    bool StartSession(std::uint64_t session = 7, std::string_view map = "de_dust2") {
        std::string error;
        const bool started = module_->Start(Payload(map), true, session, error);
        EXPECT_TRUE(started) << error;
        return started;
    }

    // The log lines holding `text`, after the first `from` lines.
    Lines LinesWith(std::string_view text, std::size_t from = 0) const {
        Lines found;
        for (std::size_t i = from; i < log_.lines().size(); ++i) {
            if (log_.lines()[i].find(text) != std::string::npos) {
                found.push_back(log_.lines()[i]);
            }
        }
        return found;
    }

    runtime::testing::LogCapture log_;
    testing::TrainingModuleRuntime registry_;
    engine::EngineService engineService_;
    engine::NativeRuntime runtime_;
    commands::CommandService commands_;
    events::GameEventService events_;
    testing::TrainingModuleServiceObjects others_;
    hooks::HookGroup foreign_{registry_.hookRegistry, "test.foreign"};
    std::unique_ptr<NadesModule> module_;
};

TEST_F(NadesModuleSimTest, PrepareIsReadyOnlyWithEngineCommandsEventsAndTheGameThread) {
    struct Case {
        Missing missing;
        bool prepared;
        const char* manifestLine;  // null: no line
    };
    const Case kCases[] = {
        {Missing::kNone, true,
         "[VORELIX] nades command wall manifest resource model=models/vorelix/"
         "command_wall_panel.vmdl modelRegistered=yes material=materials/vorelix/"
         "command_wall_panel.vmat materialRegistered=yes manifestReady=no.\n"},
        {Missing::kEngine, false, "manifestReady=no"},
        {Missing::kCommands, false, "manifestReady=no"},
        {Missing::kEvents, false, "manifestReady=no"},
        {Missing::kThread, false, "manifestReady=no"},
        {Missing::kManifest, true, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.missing));
        const std::size_t mark = log_.lines().size();
        PrepareModule(c.missing);
        EXPECT_EQ(module_->Status().prepared, c.prepared);
        const Lines manifest = LinesWith("nades command wall manifest resource", mark);
        if (c.manifestLine == nullptr) {
            EXPECT_EQ(manifest, Lines{});
        } else {
            ASSERT_EQ(manifest.size(), 1U);
            EXPECT_NE(manifest[0].find(c.manifestLine), std::string::npos) << manifest[0];
        }
        // The catalogue's models register whenever a manifest is given.
        EXPECT_EQ(LinesWith("Nades marker resource registration failed"), Lines{});
        EXPECT_EQ(module_->MarkerSet().Stats().failures, 0U);
        std::string error;
        const bool started = module_->Start(Payload(), true, 1, error);
        EXPECT_EQ(started, c.prepared) << error;
        if (!c.prepared) {
            EXPECT_EQ(error, "Nades module is not prepared.");
            EXPECT_EQ(module_->Status().lastError, error);
        }
    }
    const std::vector<std::string> registered = others_.manifest.Registered();
    for (const std::string_view path :
         {"models/vorelix/command_wall_panel.vmdl", "materials/vorelix/command_wall_panel.vmat",
          "weapons/models/grenade/incendiary/weapon_incendiarygrenade.vmdl"}) {
        EXPECT_NE(std::ranges::find(registered, path), registered.end()) << path;
    }
}

TEST_F(NadesModuleSimTest, StopCountsOneSessionAndRunsNoCleanupOnANeverStartedModule) {
    PrepareModule();
    module_->ScheduledHandlesForTesting().inputDrain = 5;
    module_->Stop(training::TrainingStopReason::kAppRequested);
    // Nothing live: no scope clean-up run, the ids zeroed directly.
    EXPECT_EQ(module_->ResourceScope().GetStats().cleanupRuns, 0U);
    EXPECT_TRUE(module_->ScheduledHandles().AllZero());
    EXPECT_EQ(module_->Status().stopCount, 0U);

    ASSERT_TRUE(StartSession());
    EXPECT_GT(module_->ResourceScope().GetStats().liveHooks, 0U);
    module_->ScheduledHandlesForTesting().spawnTriggerEndTouch = 9;
    module_->ScheduledHandlesForTesting().replayViewer = 3;
    module_->Stop(training::TrainingStopReason::kAppRequested);
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(module_->Status().stopCount, 1U);
    EXPECT_FALSE(module_->Status().active);
    EXPECT_EQ(module_->ResourceScope().GetStats().liveHooks, 0U);
    EXPECT_EQ(module_->ResourceScope().GetStats().cleanupRuns, 1U);
    EXPECT_TRUE(module_->ScheduledHandles().AllZero());
    // A module switch runs the clean-up even on an idle module.
    module_->Stop(training::TrainingStopReason::kModuleSwitch);
    EXPECT_EQ(module_->ResourceScope().GetStats().cleanupRuns, 2U);
    EXPECT_EQ(module_->Status().stopCount, 1U);
}

TEST_F(NadesModuleSimTest, ASecondPrepareResetsFirstAndRegistersTheCleanupOnce) {
    PrepareModule();
    ASSERT_TRUE(StartSession());
    EXPECT_EQ(module_->ShortcutCommandCount(), 8U);
    PrepareModule();
    EXPECT_FALSE(module_->Status().active);
    EXPECT_EQ(module_->Status().startCount, 0U);  // the status starts again
    EXPECT_EQ(module_->ShortcutCommandCount(), 0U);
    EXPECT_EQ(module_->ResourceScope().GetStats().cleanupEntries, 1U);
    EXPECT_EQ(module_->ResourceScope().GetStats().liveHooks, 0U);
    // The commands come back with the next start, once.
    ASSERT_TRUE(StartSession(8));
    ASSERT_TRUE(StartSession(9));
    EXPECT_EQ(module_->ShortcutCommandCount(), 8U);
    EXPECT_EQ(module_->Status().startCount, 2U);
    EXPECT_EQ(module_->Status().stopCount, 1U);  // the restart stopped the first session
}

TEST_F(NadesModuleSimTest, ShortcutCommandsSurviveStopAndDoNothingWithoutABoundPlayer) {
    PrepareModule();
    ASSERT_TRUE(StartSession());
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_EQ(module_->ShortcutCommandCount(), 8U);
    std::string error;
    std::int32_t slot = -1;
    ASSERT_TRUE(engine_->Server().Connect("Ann", false, &slot, error)) << error;
    for (const char* line :
         {"vorelix_nades_rethrow", "vorelix_record_replay", "vorelix_record_toggle"}) {
        EXPECT_TRUE(engine_->RunCommand(slot, line, error)) << error;
    }
    EXPECT_FALSE(module_->IsRecording());
    EXPECT_EQ(module_->GetTrainingPlayerStatus().player.slot, -1);
    module_->ResetRuntimeState();
    EXPECT_EQ(module_->ShortcutCommandCount(), 0U);
}

TEST_F(NadesModuleSimTest, ARefusedShortcutCommandLeavesNoneRegistered) {
    const std::vector<std::pair<std::string, std::string>> kRows = {
        {"vorelix_record_toggle", "[VORELIX] Nades replay shortcut command unavailable: "},
        {"vorelix_record_replay", "[VORELIX] Nades replay shortcut command unavailable: "},
        {"vorelix_nades_add_t_bot", "[VORELIX] Nades hotkey command unavailable: "},
        {"vorelix_nades_kick_bot", "[VORELIX] Nades hotkey command unavailable: "},
        {"vorelix_nades_toggle_markers", "[VORELIX] Nades hotkey command unavailable: "},
    };
    for (const auto& [command, line] : kRows) {
        SCOPED_TRACE(command);
        std::string error;
        const std::uint64_t taken = commands_.RegisterCommand(
            foreign_, command, "taken", [](const commands::CommandInvocation&) {}, error);
        ASSERT_NE(taken, 0U) << error;
        const std::size_t mark = log_.lines().size();
        PrepareModule();
        ASSERT_TRUE(StartSession());  // the start goes on without its commands
        EXPECT_EQ(module_->ShortcutCommandCount(), 0U);
        const Lines logged = LinesWith("command unavailable", mark);
        ASSERT_EQ(logged.size(), 1U);
        EXPECT_EQ(logged[0], line + std::string(commands::kCommandTakenText) + command + "\n");
        EXPECT_EQ(module_->Status().lastError, "");  // emptied by the start's status reset
        foreign_.ReleaseAll();
    }
}

TEST_F(NadesModuleSimTest, TheStartPayloadIsCheckedByExactText) {
    PrepareModule();
    struct Case {
        const char* module;
        const char* map;
        const char* error;  // empty: accepted
    };
    const Case kCases[] = {
        {"Nades", "de_dust2", ""},
        {"nades", "de_dust2", ""},
        {"NADES", "workshop/123/de_x", ""},
        {"Nade", "de_dust2", "Nades received a start payload for another module."},
        {"Nadess", "de_dust2", "Nades received a start payload for another module."},
        {"Nades", "", "Nades requires a valid map name."},
        {"Nades", "de..dust2", "Nades requires a valid map name."},
        {"Nades", ".de_dust2", "Nades requires a valid map name."},
        {"Nades", "de_dust2;quit", "Nades requires a valid map name."},
        {"Nades", "de dust2", "Nades requires a valid map name."},
    };
    for (const Case& c : kCases) {
        training::StartTrainingPayload payload = Payload(c.map);
        payload.module = c.module;
        std::string error = "stale";
        EXPECT_EQ(module_->ValidateStartPayload(payload, error), std::string_view(c.error).empty())
            << c.module << " " << c.map;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(NadesModuleSimTest, AStartRecordsTheSessionAndReconfigureRestartsWithoutLoadedData) {
    PrepareModule();
    training::StartTrainingPayload payload = Payload("DE_Dust2");
    payload.locale = "";
    payload.source = " MY ";
    payload.targetId = "smoke-1";
    std::string error;
    ASSERT_TRUE(module_->Start(payload, true, 11, error)) << error;
    const NadesModuleStatus& status = module_->Status();
    EXPECT_TRUE(status.active);
    EXPECT_EQ(status.sessionId, 11U);
    EXPECT_EQ(status.mapName, "DE_Dust2");
    EXPECT_EQ(status.locale, "en");
    EXPECT_EQ(status.source, "mine");
    EXPECT_EQ(status.targetId, "smoke-1");
    EXPECT_EQ(module_->Session().payload.source, "mine");
    EXPECT_EQ(module_->GetTrainingPlayerStatus().player.slot, -1);  // nobody bound yet
    EXPECT_FALSE(module_->GetTrainingPlayerStatus().engaged);

    // No data loaded: never in place, so a reconfigure is a full restart under its new id.
    payload.targetId = "smoke-2";
    EXPECT_FALSE(module_->CanReconfigureInPlace(payload));
    ASSERT_TRUE(module_->Reconfigure(payload, 12, error)) << error;
    EXPECT_EQ(status.sessionId, 12U);
    EXPECT_EQ(status.reconfigureCount, 1U);
    EXPECT_EQ(status.startCount, 1U);
    EXPECT_EQ(status.stopCount, 1U);
    EXPECT_EQ(status.targetId, "smoke-2");

    // A blank target cannot switch in place.
    payload.targetId = "   ";
    EXPECT_FALSE(module_->CanReconfigureInPlace(payload));
    EXPECT_FALSE(module_->ReconfigureTarget(payload, error));
    EXPECT_EQ(error, "Nades target reconfigure requires a target id.");
    EXPECT_EQ(status.lastError, error);
    EXPECT_EQ(status.sessionId, 12U);
}

TEST_F(NadesModuleSimTest, RequestTrainingMapSendsOnlyALoadableMap) {
    PrepareModule();
    std::vector<training::StartTrainingPayload> sent;
    std::string error;
    EXPECT_FALSE(module_->RequestTrainingMap("mirage", error));
    EXPECT_EQ(error, "Nades training start request is unavailable.");
    module_->SetModuleCallbacks(
        [&sent](const training::StartTrainingPayload& payload, std::string&) {
            sent.push_back(payload);
            return true;
        },
        [](std::string&) { return true; });

    // A pro session on its map keeps its match map and round.
    training::StartTrainingPayload pro = Payload();
    pro.source = "pro";
    pro.matchMapId = "m-1";
    pro.round = 4;
    pro.targetId = "t-1";
    pro.bookmarked = true;
    ASSERT_TRUE(module_->Start(pro, true, 3, error)) << error;
    ASSERT_TRUE(module_->RequestTrainingMap(" De_Dust2 ", error)) << error;
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].module, "Nades");
    EXPECT_EQ(sent[0].map, "de_dust2");
    EXPECT_EQ(sent[0].source, "pro");
    EXPECT_EQ(sent[0].matchMapId, "m-1");
    EXPECT_EQ(sent[0].round, 4);
    EXPECT_EQ(sent[0].targetId, "t-1");
    EXPECT_EQ(sent[0].bookmarked, true);

    // Another map falls back to "official" without a target.
    ASSERT_TRUE(module_->RequestTrainingMap("mirage", error)) << error;
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1].map, "de_mirage");
    EXPECT_EQ(sent[1].source, "official");
    EXPECT_FALSE(sent[1].targetId.has_value());
    EXPECT_FALSE(sent[1].matchMapId.has_value());
    EXPECT_FALSE(sent[1].round.has_value());

    // Chat and menu texts that are no map name send nothing.
    for (const char* map : {"de_dust2;quit", "a..b", "de_dust2\nquit", "   "}) {
        EXPECT_FALSE(module_->RequestTrainingMap(map, error)) << map;
        EXPECT_EQ(error, std::string_view(map) == "   " ? "Nades map selection is empty."
                                                        : "Nades requires a valid map name.");
    }
    EXPECT_EQ(sent.size(), 2U);
}

}  // namespace
}  // namespace vorelix::nades
