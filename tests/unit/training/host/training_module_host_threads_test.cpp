// The thread check of the module host, the services it shares and the module shells in a debug
// build: the host is the thread of its Prepare until the release lets it go, a service or module
// the thread that prepared or first used it; every other thread is reported, except on a
// module's user-command slots, which run where the game simulates commands.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/envelope.h"
#include "os/thread.h"
#include "runtime/game_thread_checker.h"
#include "training/host/training_module_host.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/start_training_payload.h"
#include "unit/runtime/game_thread_reports.h"
#include "unit/training/host/recording_module_set.h"
#include "unit/training/session/registration_order.h"

namespace vorelix::training {
namespace {

using runtime::testing::GameThreadReports;
using runtime::testing::RunOnAnotherThread;

class ModuleHostThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!runtime::kGameThreadChecks) {
            GTEST_SKIP() << "release build: the thread check is compiled out";
        }
    }

    std::vector<std::string> calls_;
    TrainingModuleHost host_{
        std::make_unique<test::RecordingModuleSet>(calls_, test::kRegistrationOrder)};
};

TEST_F(ModuleHostThreadsTest, EveryEntryPointReportsACallerOffThePrepareThread) {
    ASSERT_TRUE(host_.Prepare({}));
    GameThreadReports record;
    const bridge::Envelope message;
    const StartTrainingPayload payload;
    TrainingLoadoutWeapons selection;
    std::vector<WeaponCatalogRow> primary;
    std::vector<WeaponCatalogRow> secondary;
    std::vector<WeaponCatalogRow> knife;
    std::string error;
    const struct {
        const char* name;
        std::function<void()> call;
    } entries[] = {
        {"DeliverMessage", [&] { host_.DeliverMessage(message); }},
        {"RunHotkeyAction", [&] { host_.RunHotkeyAction("nades.replay"); }},
        {"ReadModuleEquipment",
         [&] { host_.ReadModuleEquipment("PreAim", selection, primary, secondary, knife, error); }},
        {"EndScenePreview", [&] { host_.EndScenePreview(); }},
        {"EndScenePreviewForStart", [&] { host_.EndScenePreviewForStart(payload); }},
        {"SetNadesMessageSender", [&] { host_.SetNadesMessageSender({}); }},
        {"ClearRegistry", [&] { host_.ClearRegistry(); }},
        {"ResetModules", [&] { host_.ResetModules(); }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        record.reports().clear();
        const os::ThreadId other = RunOnAnotherThread(entry.call);
        ASSERT_EQ(record.reports().size(), 1u);
        EXPECT_EQ(record.reports()[0].where, "TrainingModuleHost");
        EXPECT_EQ(record.reports()[0].bound, os::CurrentThreadId());
        EXPECT_EQ(record.reports()[0].caller, other);
    }
    // The Prepare thread itself is never reported.
    record.reports().clear();
    host_.RunHotkeyAction("nades.replay");
    host_.EndScenePreview();
    EXPECT_TRUE(record.reports().empty());
}

// A later Load may come from another thread: after the release, the next Prepare's thread is
// the game thread, and the one before it is the one reported.
TEST_F(ModuleHostThreadsTest, TheReleaseLetsTheNextPrepareBindItsOwnThread) {
    ASSERT_TRUE(host_.Prepare({}));
    host_.ClearRegistry();
    host_.ResetModules();
    host_.ResetSharedState();
    GameThreadReports record;
    const os::ThreadId loader = RunOnAnotherThread([this] {
        ASSERT_TRUE(host_.Prepare({}));
        host_.RunHotkeyAction("nades.replay");
    });
    EXPECT_TRUE(record.reports().empty());

    host_.EndScenePreview();
    ASSERT_EQ(record.reports().size(), 1u);
    EXPECT_EQ(record.reports()[0].bound, loader);
    EXPECT_EQ(record.reports()[0].caller, os::CurrentThreadId());
}

// The services the host shares with the modules check on their own, under their own names,
// from their first use on.
TEST_F(ModuleHostThreadsTest, TheSharedServicesReportAnotherThreadUnderTheirOwnNames) {
    ASSERT_TRUE(host_.Prepare({}));
    const struct {
        const char* where;
        std::function<void()> use;
    } services[] = {
        {"TrainingEnvironmentService",
         [&] {
             std::string error;
             host_.Environment().Apply("owner", {}, "label", error);
         }},
        {"TrainingBotAiProfileService", [&] { host_.AiProfile().Clear("owner", "label"); }},
        {"TrainingBotGlowService", [&] { host_.Glow().ClearOwner("owner"); }},
        {"TrainingBoundaryService", [&] { host_.Boundary().ReleaseAll(); }},
        {"TrainingPlayerLoadoutService",
         [&] { host_.Loadout().SetSlot("PreAim", WeaponSlot::kPrimary, "weapon_m4a1"); }},
        {"TrainingMenuRegistry",
         [&] {
             host_.MenuRegistry().Register({"PreAim", "Prefire"});
         }},
    };
    GameThreadReports record;
    for (const auto& service : services) {
        SCOPED_TRACE(service.where);
        record.reports().clear();
        service.use();
        EXPECT_TRUE(record.reports().empty());
        RunOnAnotherThread(service.use);
        ASSERT_EQ(record.reports().size(), 1u);
        EXPECT_EQ(record.reports()[0].where, service.where);
    }
}

// A module's game-thread slots report another thread under the module's name; the four
// user-command slots may run on any thread.
TEST_F(ModuleHostThreadsTest, AModuleReportsItsGameThreadSlotsButNotTheUserCommandOnes) {
    test::ShellWithName module("SprayControl");
    module.Stop(TrainingStopReason::kAppRequested);  // the first use binds this thread
    GameThreadReports record;

    RunOnAnotherThread([&module] {
        movement::UserCmdSnapshot snapshot{};
        module.WantsUserCmdSnapshot(1);
        module.ObserveUserCmdSnapshot(1, snapshot);
        module.WantsBotUserCmdOverride(1);
        module.OverrideBotUserCmd(1, snapshot);
    });
    EXPECT_TRUE(record.reports().empty());

    std::string error;
    const StartTrainingPayload payload;
    const struct {
        const char* name;
        std::function<void()> call;
    } slots[] = {
        {"OnMapBegin", [&] { module.OnMapBegin("de_dust2", 1); }},
        {"OnMapEnd", [&] { module.OnMapEnd(); }},
        {"Start", [&] { module.Start(payload, true, 1, error); }},
        {"Reconfigure", [&] { module.Reconfigure(payload, 1, error); }},
        {"Stop", [&] { module.Stop(TrainingStopReason::kAppRequested); }},
    };
    for (const auto& slot : slots) {
        SCOPED_TRACE(slot.name);
        record.reports().clear();
        RunOnAnotherThread(slot.call);
        ASSERT_EQ(record.reports().size(), 1u);
        EXPECT_EQ(record.reports()[0].where, "SprayControl");
    }
}

}  // namespace
}  // namespace vorelix::training
