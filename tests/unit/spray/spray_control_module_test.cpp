// The Spray module's object and life cycle on the simulated server: what Prepare binds and when
// the module is ready, what Shutdown lets go of.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "spray/spray_control_module.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayLifeCycleTest = SprayModuleSimTest;

TEST_F(SprayLifeCycleTest, PrepareBindsTheServicesAndIsReadyWithAnOpenPackAndHidePositions) {
    const SprayControlBindings& b = module_->Bindings();
    EXPECT_EQ(b.players, &players_);
    EXPECT_EQ(b.content, &packStore_);
    EXPECT_EQ(b.diagnostics, &others_.diagnostics);
    EXPECT_EQ(module_->ResourceScope().OwnerName(), "business.spray");
    EXPECT_TRUE(module_->Status().ready);
    EXPECT_EQ(module_->Status().mapName, "de_dust2");
    EXPECT_EQ(module_->Status().flowStateName, "Idle");

    module_->SetModuleCallbacks(
        [](const training::StartTrainingPayload&, std::string&) { return true; },
        [](std::string&) { return true; });
    module_->Shutdown();
    EXPECT_EQ(module_->Bindings().players, nullptr);
    EXPECT_EQ(module_->Bindings().gameThread, 0U);
    EXPECT_FALSE(module_->StartTrainingCallback());
    EXPECT_FALSE(module_->Status().ready);
    EXPECT_EQ(module_->Status().primaryWeapon, "weapon_ak47");
    module_->Shutdown();  // a second release is harmless
}

TEST_F(SprayLifeCycleTest, WithoutAnOpenPackTheModuleIsNotReady) {
    content::PackedContentStore closed;
    testing::TrainingModuleServiceObjects& s = others_;
    module_->Prepare(&gameEvents_, &commands_, &engineService_, &players_, &s.hud, &s.menus,
                     &s.menuInput, &closed, &s.publisher, &s.menuRegistry, &s.loadout, &s.aiProfile,
                     &s.localizer, &s.diagnostics, os::CurrentThreadId());
    EXPECT_FALSE(module_->Status().ready);
    module_->Shutdown();
}

// A stop runs the scope's clean-up only when something is live, except for a module switch,
// which always runs it; a stop of no session counts nothing, however often it comes.
TEST_F(SprayLifeCycleTest, AStopOfNoSessionRunsTheCleanUpOnlyForAModuleSwitch) {
    std::vector<std::string> reasons;
    ASSERT_TRUE(module_->ResourceScope().AddCleanup(
        "probe", 2, [&](std::string_view reason) { reasons.emplace_back(reason); }));
    module_->Stop(training::TrainingStopReason::kAppRequested);
    module_->Stop(training::TrainingStopReason::kMapChange);
    EXPECT_TRUE(reasons.empty());
    module_->Stop(training::TrainingStopReason::kModuleSwitch);
    EXPECT_EQ(reasons, std::vector<std::string>{"module-switch"});
    EXPECT_EQ(module_->Status().stops, 0U);
    EXPECT_EQ(module_->Status().flowStateName, "Idle");
    EXPECT_EQ(module_->Mode(), SprayMode::kTransfer);
}

TEST_F(SprayLifeCycleTest, WithoutASessionNoPlayerIsTrainedAndJoinsAreIgnored) {
    const training::TrainingPlayerStatus status = module_->GetTrainingPlayerStatus();
    EXPECT_EQ(status.player.slot, -1);
    EXPECT_FALSE(status.engaged);
    EXPECT_FALSE(status.restartPending);
    for (std::int32_t slot = -1; slot <= 64; ++slot) {
        EXPECT_FALSE(module_->HandlesMenuInput(slot)) << slot;
    }
    module_->OnClientPutInServer(players::PlayerIdentity{3, 7, 11}, 0);
    module_->OnClientDisconnected(players::PlayerIdentity{3, 7, 11}, 0);
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), 0U);
}

using SprayLifeCycleAccess = SprayControlModuleAccess;

// The training player as the coordinator and the menus read him; his leaving keeps the session
// and waits for a player again, while anyone else's leaving changes nothing.
TEST_F(SprayLifeCycleTest, TheTrainingPlayerLeavingKeepsTheSessionWaitingForAPlayer) {
    const players::PlayerIdentity ann{2, 5, 40};
    SprayLifeCycleAccess::BeginSession(*module_, 9);
    SprayLifeCycleAccess::BindTrainingPlayer(*module_, ann);
    SprayLifeCycleAccess::SetFlowState(*module_, SprayFlowState::kRestartScheduled);
    training::TrainingPlayerStatus status = module_->GetTrainingPlayerStatus();
    EXPECT_EQ(status.player.slot, 2);
    EXPECT_EQ(status.player.sessionId, 40U);
    EXPECT_TRUE(status.restartPending);
    EXPECT_FALSE(status.engaged);
    EXPECT_TRUE(module_->HandlesMenuInput(2));
    EXPECT_FALSE(module_->HandlesMenuInput(3));

    module_->OnClientDisconnected(players::PlayerIdentity{3, 6, 41}, 0);  // someone else
    module_->OnClientDisconnected(players::PlayerIdentity{2, 5, 39}, 0);  // an older session
    EXPECT_EQ(module_->GetTrainingPlayerStatus().player.slot, 2);
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kRestartScheduled);

    // A preparation queued for him is stale once he left.
    ASSERT_TRUE(SprayLifeCycleAccess::OperationQueue(*module_).Enqueue("prepare.player", [] {}));
    module_->OnClientDisconnected(ann, 0);
    EXPECT_EQ(SprayLifeCycleAccess::OperationQueue(*module_).PendingCount(), 0U);
    EXPECT_TRUE(module_->Status().sessionActive);
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kPreparing);
    EXPECT_EQ(module_->Status().flowStateName, "Preparing");
    EXPECT_FALSE(module_->Status().trainingPlayerBound);
    EXPECT_EQ(module_->GetTrainingPlayerStatus().player.slot, -1);
    EXPECT_FALSE(module_->HandlesMenuInput(2));
}

// A join during a session queues the next preparation step for the next tick; a join without a
// session id or outside the 64 slots does not.
TEST_F(SprayLifeCycleTest, AJoinDuringASessionQueuesOneTaskForTheNextTick) {
    SprayLifeCycleAccess::BeginSession(*module_, 9);
    const std::size_t before = module_->ResourceScope().TickTasks().LiveCount();
    module_->OnClientPutInServer(players::PlayerIdentity{4, 8, 0}, 1);
    module_->OnClientPutInServer(players::PlayerIdentity{64, 8, 12}, 1);
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), before);
    module_->OnClientPutInServer(players::PlayerIdentity{4, 8, 12}, 1);
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), before + 1);
    Ticks();
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), before);
}

// The map's name and generation come with its begin and go with its end.
TEST_F(SprayLifeCycleTest, TheMapIsKeptFromItsBeginToItsEnd) {
    module_->OnMapEnd();
    EXPECT_EQ(module_->Status().mapName, "");
    EXPECT_EQ(module_->Status().mapGeneration, 0U);
    module_->OnMapBegin("de_mirage", 7);
    EXPECT_EQ(module_->Status().mapName, "de_mirage");
    EXPECT_EQ(module_->Status().mapGeneration, 7U);
    EXPECT_EQ(module_->StatusLine(),
              "active=no session=0 map=de_mirage mode=transfer flow=Idle scenario=none "
              "scenarioNumber=0 scenarioCount=0 botAi=1 player=none desired=0 prepared=0 kills=0 "
              "lastStartError=none playerPrepared=no frozen=no attackLocked=no managed=0 ready=0 "
              "atPeek=0 moving=0");
}

}  // namespace
}  // namespace vorelix::spray
