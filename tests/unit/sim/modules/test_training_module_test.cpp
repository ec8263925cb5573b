// The recording test modules: each call of slots 2 to 6 prints its line, by exact text; starts
// and reconfigures are accepted; slot 7 reports nobody outside a running session; the set holds
// one module per name in registration order.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_service.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/tick_scheduler.h"
#include "sim/modules/test_training_module.h"
#include "sim/modules/test_training_module_set.h"
#include "training/host/training_module_services.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/services/training_operation_queue.h"
#include "training/session/start_training_payload.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::sim::modules {
namespace {

using runtime::testing::LogCapture;
using training::TrainingStopReason;

training::StartTrainingPayload Payload(std::string map) {
    training::StartTrainingPayload payload;
    payload.module = "Nades";
    payload.map = std::move(map);
    return payload;
}

// The runtime a module's resource scope stands on, and a module on it.
struct ModuleRuntime {
    runtime::MainScheduler main;
    runtime::TickScheduler tick;
    hooks::HookRegistry hooks;
};

struct RuntimeModule {
    explicit RuntimeModule(std::string_view name, bool gives_loadout = false)
        : module({.name = name, .owner = "business.test", .givesLoadout = gives_loadout},
                 runtime.main, runtime.tick, runtime.hooks) {}

    ModuleRuntime runtime;
    TestTrainingModule module;
};

void ExpectEmptyStatus(TestTrainingModule& module) {
    const training::TrainingPlayerStatus status = module.GetTrainingPlayerStatus();
    EXPECT_EQ(status.player.slot, -1);
    EXPECT_EQ(status.player.sessionId, 0U);
    EXPECT_FALSE(status.engaged);
}

TEST(TestTrainingModuleTest, EachCallPrintsItsLine) {
    struct Case {
        std::function<void(TestTrainingModule&)> call;
        const char* line;
    };
    const Case cases[] = {
        {[](TestTrainingModule& m) {
             std::string error;
             EXPECT_TRUE(m.Start(Payload("de_mirage"), true, 1, error));
             EXPECT_EQ(error, "");
         },
         "[VORELIX] test module Nades: start session=1 map=de_mirage\n"},
        {[](TestTrainingModule& m) {
             std::string error;
             EXPECT_TRUE(m.Reconfigure(Payload("de_nuke"), 18446744073709551615ULL, error));
         },
         "[VORELIX] test module Nades: reconfigure session=18446744073709551615 map=de_nuke\n"},
        {[](TestTrainingModule& m) { m.Stop(TrainingStopReason::kModuleSwitch); },
         "[VORELIX] test module Nades: stop reason=module-switch\n"},
        {[](TestTrainingModule& m) { m.Stop(TrainingStopReason::kPluginUnload); },
         "[VORELIX] test module Nades: stop reason=plugin-unload\n"},
        {[](TestTrainingModule& m) { m.Stop(static_cast<TrainingStopReason>(9)); },
         "[VORELIX] test module Nades: stop reason=invalid\n"},
        {[](TestTrainingModule& m) { m.OnMapBegin("de_dust2", 1); },
         "[VORELIX] test module Nades: map-begin map=de_dust2 generation=1\n"},
        {[](TestTrainingModule& m) { m.OnMapEnd(); }, "[VORELIX] test module Nades: map-end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RuntimeModule held("Nades");
        TestTrainingModule& module = held.module;
        const LogCapture capture;
        c.call(module);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    }
}

TEST(TestTrainingModuleTest, AMapNameCannotBreakTheLine) {
    RuntimeModule held("PreAim");
    TestTrainingModule& module = held.module;
    const LogCapture capture;
    std::string error;
    ASSERT_TRUE(module.Start(Payload("de_x\n[VORELIX] forged"), true, 4, error));
    module.OnMapBegin("de_y\r\x1b[2K", 2);
    ASSERT_EQ(capture.lines().size(), 2U);
    for (const std::string& line : capture.lines()) {
        EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    }
}

TEST(TestTrainingModuleTest, ReportsNobodyOutsideARunningSession) {
    players::PlayerService players;  // not ready: no human can be found
    RuntimeModule held("SprayControl");
    TestTrainingModule& module = held.module;
    const LogCapture capture;
    ExpectEmptyStatus(module);

    std::string error;
    ASSERT_TRUE(module.Start(Payload("de_mirage"), true, 1, error));
    EXPECT_TRUE(module.Running());
    ExpectEmptyStatus(module);  // no player service bound
    module.Bind(&players);
    ExpectEmptyStatus(module);  // the service finds no human

    module.Stop(TrainingStopReason::kAppRequested);
    EXPECT_FALSE(module.Running());
    ASSERT_TRUE(module.Start(Payload("de_mirage"), true, 2, error));
    module.Reset();
    EXPECT_FALSE(module.Running());
}

// Without a live human the give fails with its sentence on a line of its own, the start and the
// reconfigure are still accepted, and nothing is recorded for the next apply. A module not made
// to give the loadout, or not bound to both services, prints no loadout line.
TEST(TestTrainingModuleTest, AFailedGiveIsPrintedAndNeverRefusesTheStart) {
    players::PlayerService players;  // not ready: no human can be found
    training::TrainingPlayerLoadoutService loadout;
    struct Case {
        const char* what;
        bool givesLoadout;
        bool bindLoadout;
        bool printsLoadout;
    };
    const Case cases[] = {
        {"a training module", true, true, true},
        {"a training module without the loadout service", true, false, false},
        {"a developer module", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RuntimeModule held("Nades", c.givesLoadout);
        TestTrainingModule& module = held.module;
        module.Bind(&players, c.bindLoadout ? &loadout : nullptr);
        const LogCapture capture;
        std::string error;
        EXPECT_TRUE(module.Start(Payload("de_mirage"), true, 1, error));
        EXPECT_TRUE(module.Reconfigure(Payload("de_mirage"), 2, error));
        EXPECT_EQ(error, "");
        std::vector<std::string> expected = {
            "[VORELIX] test module Nades: start session=1 map=de_mirage\n",
            "[VORELIX] test module Nades: reconfigure session=2 map=de_mirage\n"};
        if (c.printsLoadout) {
            const std::string failed =
                "[VORELIX] test module Nades: loadout failed: Training player loadout requires a "
                "live human player.\n";
            expected.insert(expected.begin() + 1, failed);
            expected.push_back(failed);
        }
        EXPECT_EQ(capture.lines(), expected);
    }
}

// The menu keys the hub hands the module are refused with a sentence that names the module and
// what is missing, and without an open page the module claims no keys.
TEST(TestTrainingModuleTest, AMenuKeyItCannotAnswerIsRefusedWithASentence) {
    struct Case {
        bool running;
        std::int32_t slot;
        bool back;
        const char* error;
    };
    const Case cases[] = {
        {false, 0, false, "Test module Nades has no running session to show in its menu."},
        {true, 0, false, "Test module Nades has no menu service to open its menu with."},
        {true, 64, false, "Test module Nades menu requires a valid player slot."},
        {true, -1, false, "Test module Nades menu requires a valid player slot."},
        {true, 0, true, "Test module Nades has no menu open for the player slot."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        RuntimeModule held("Nades");
        TestTrainingModule& module = held.module;
        std::string error;
        if (c.running) {
            ASSERT_TRUE(module.Start(Payload("de_mirage"), true, 1, error));
        }
        const LogCapture capture;
        EXPECT_FALSE(c.back ? module.MenuBack(c.slot, error) : module.ToggleMenu(c.slot, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(module.HandlesMenuInput(c.slot));
        EXPECT_TRUE(capture.lines().empty());
    }
}

// Stop clears the module's queue and cancels its drain, so the next Enqueue schedules afresh;
// a module that goes with a drain pending leaves the scheduler nothing of it to run.
TEST(TestTrainingModuleTest, StopAndDestructionLetGoOfQueuedOperations) {
    constexpr std::int64_t kLater = std::numeric_limits<std::int64_t>::max() / 2;
    ModuleRuntime runtime;
    int ran = 0;
    {
        TestTrainingModule module(
            {.name = "PreAim", .owner = "business.preaim", .ownsOperationQueue = true},
            runtime.main, runtime.tick, runtime.hooks);
        module.Prepare(training::TrainingModuleServices{});
        training::TrainingOperationQueue* queue = module.Resources().Queue();
        ASSERT_NE(queue, nullptr);
        ASSERT_TRUE(queue->Enqueue("first", [&] { ++ran; }));
        const LogCapture capture;
        module.Stop(TrainingStopReason::kAppRequested);
        EXPECT_EQ(queue->PendingCount(), 0U);
        EXPECT_FALSE(queue->DrainScheduled());
        runtime.main.Run(kLater, 16);
        EXPECT_EQ(runtime.main.CallbacksRun(), 0U);

        ASSERT_TRUE(queue->Enqueue("second", [&] { ++ran; }));
        EXPECT_TRUE(queue->DrainScheduled());
    }
    runtime.main.Run(kLater, 16);
    EXPECT_EQ(runtime.main.CallbacksRun(), 0U);
    EXPECT_EQ(ran, 0);
}

TEST(TestTrainingModuleSetTest, HoldsOneModulePerNameInRegistrationOrder) {
    constexpr std::array<std::string_view, training::kTrainingModuleCount> kOrder = {
        "PreAim", "Nades", "SprayControl", "SniperTraining", "DevBotPool", "DevSceneEditor",
    };
    ModuleRuntime runtime;
    TestTrainingModuleSet set(runtime.main, runtime.tick, runtime.hooks);
    const auto modules = set.Modules();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        EXPECT_EQ(modules[i]->Name(), kOrder[i]);
    }
    const LogCapture capture;
    std::string error;
    ASSERT_TRUE(modules[3]->Start(Payload("de_inferno"), true, 1, error));
    set.Reset();
    EXPECT_FALSE(static_cast<TestTrainingModule*>(modules[3])->Running());
    EXPECT_TRUE(capture.lines().size() == 1U);  // a reset is not a Stop: it prints nothing
}

}  // namespace
}  // namespace vorelix::sim::modules
