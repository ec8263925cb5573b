// The Prefire module's game events on the simulated server in the test process: each handled on
// the next tick; the training player's death restarting the practice on his own respawn (and
// on his leaving); kills of managed bots by him counting targets, rewarding him and sending the
// bot to its next target, the cycle running dry and the practice completing with or without
// automatic practice; a bot killed otherwise kept on its target; a client put in the server.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "unit/preaim/pre_aim_module_flow_fixture.h"

namespace vorelix::preaim {
namespace {

using PreAimEventsTest = PreAimFlowTest;

TEST_F(PreAimEventsTest, TheTrainingPlayersDeathRestartsThePracticeOnHisOwnRespawn) {
    const players::PlayerRef player = StartWithPlayer(FlowPayload("bravo"));
    const players::PlayerRef bot = ManagedBot("Bot A");
    const std::uint64_t generation = PreAimModuleAccess::CycleGeneration(*module_);
    std::string error;

    ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    EXPECT_FALSE(PreAimModuleAccess::DeathRestartPending(*module_)) << "handled on the next tick";
    Tick();
    EXPECT_TRUE(PreAimModuleAccess::DeathRestartPending(*module_));
    EXPECT_EQ(EventsWith("Training player died; restarting this practice.").size(), 1U);

    // Another human's spawn changes nothing while the restart waits for him.
    const players::PlayerRef other = JoinSpawned("Otto", false, 3);
    Tick();
    EXPECT_TRUE(PreAimModuleAccess::DeathRestartPending(*module_));
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation);
    EXPECT_EQ(Word("player"), std::to_string(player.slot));
    static_cast<void>(other);

    // His own respawn restarts the practice with the bots it has.
    ASSERT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation);
    Tick();
    EXPECT_FALSE(PreAimModuleAccess::DeathRestartPending(*module_));
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation + 1);
    EXPECT_EQ(EventsWith(R"("message":"training-player-respawn")").size(), 1U);
    EXPECT_EQ(Word("lastError"), "none");

    // A death while the practice is completed restarts nothing.
    PreAimModuleAccess::CompletePractice(*module_);
    ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    Tick();
    EXPECT_FALSE(PreAimModuleAccess::DeathRestartPending(*module_));
    static_cast<void>(bot);
}

TEST_F(PreAimEventsTest, KillsByThePlayerAdvanceTheCycleAndOtherDeathsKeepTheTarget) {
    const players::PlayerRef player = StartWithPlayer(FlowPayload("bravo"));
    const players::PlayerRef first = ManagedBot("Bot A");
    const players::PlayerRef second = ManagedBot("Bot B");
    const std::uint64_t first_target = BindingOf(first)->targetIndex;
    const std::uint64_t second_target = BindingOf(second)->targetIndex;
    ASSERT_NE(first_target, second_target);
    const std::size_t queued = PreAimModuleAccess::Queue(*module_).PendingCount();

    // Killed by the world: back on the same target, nothing counted.
    FireDeath(second.slot, -1);
    Tick();
    EXPECT_EQ(Word("targets"), "0/6");
    EXPECT_EQ(BindingOf(second)->targetIndex, second_target);
    // Waiting for its layout, or (once the start's kicks have settled) laid out there already.
    EXPECT_TRUE(BindingOf(second)->layoutPending ||
                BindingOf(second)->placement.targetIndex == second_target);
    EXPECT_EQ(PreAimModuleAccess::Queue(*module_).PendingCount(), queued);

    // Killed by another bot: the same.
    FireDeath(second.slot, first.slot);
    Tick();
    EXPECT_EQ(Word("targets"), "0/6");
    EXPECT_EQ(BindingOf(second)->targetIndex, second_target);

    // Killed by the training player: counted, rewarded, on to a target not handed out yet.
    FireDeath(first.slot, player.slot);
    EXPECT_EQ(Word("targets"), "0/6") << "handled on the next tick";
    Tick();
    EXPECT_EQ(Word("targets"), "1/6");
    EXPECT_EQ(Word("progress"), "42");
    EXPECT_EQ(EventsWith(R"({"progress":42,"message":"Prefire target completed."})").size(), 1U);
    EXPECT_GT(PreAimModuleAccess::Queue(*module_).PendingCount(), queued) << "the kill reward";
    const ManagedBotBinding* advanced = BindingOf(first);
    ASSERT_NE(advanced, nullptr);
    EXPECT_NE(advanced->targetIndex, first_target);
    EXPECT_NE(advanced->targetIndex, second_target);
    EXPECT_TRUE(advanced->layoutPending ||
                advanced->placement.targetIndex == advanced->targetIndex);
    EXPECT_EQ(Word("completed"), "no");
}

TEST_F(PreAimEventsTest, TheCycleRunsDryAndTheLastKillCompletesThePractice) {
    const players::PlayerRef player = StartWithPlayer(FlowPayload("echo"));
    const players::PlayerRef first = ManagedBot("Bot A");
    const players::PlayerRef second = ManagedBot("Bot B");
    EXPECT_EQ(Word("activeBots"), "2");

    // No target left for the first bot: one bot fewer.
    FireDeath(first.slot, player.slot);
    Tick();
    EXPECT_EQ(Word("targets"), "1/2");
    EXPECT_EQ(Word("activeBots"), "1");
    EXPECT_EQ(Word("completed"), "no");

    FireDeath(second.slot, player.slot);
    Tick();
    EXPECT_EQ(Word("targets"), "2/2");
    EXPECT_EQ(Word("completed"), "yes");
    EXPECT_EQ(Word("progress"), "100");
    EXPECT_EQ(Word("activeBots"), "0");
    EXPECT_EQ(EventsWith(R"({"progress":100,"message":"Prefire practice completed."})").size(), 1U);
    const PreAimSimLines completed = EventsWith("training-completed");
    ASSERT_EQ(completed.size(), 1U);
    EXPECT_NE(completed[0].find(R"("module":"PreAim")"), std::string::npos) << completed[0];
    EXPECT_NE(completed[0].find("uration"), std::string::npos) << completed[0];

    // A completed practice counts nothing more.
    FireDeath(second.slot, player.slot);
    Tick();
    EXPECT_EQ(Word("targets"), "2/2");
    EXPECT_EQ(EventsWith("training-completed").size(), 1U);
}

TEST_F(PreAimEventsTest, WithAutomaticPracticeTheNextPracticeFollowsHalfASecondLater) {
    const players::PlayerRef player = StartWithPlayer(FlowPayload("charlie", true));
    ASSERT_EQ(Word("autoPractice"), "yes");
    const players::PlayerRef bot = ManagedBot("Bot A");
    const std::uint64_t generation = PreAimModuleAccess::CycleGeneration(*module_);

    FireDeath(bot.slot, player.slot);
    Tick();
    ASSERT_EQ(Word("targets"), "1/2");
    FireDeath(bot.slot, player.slot);
    Tick();
    EXPECT_EQ(Word("completed"), "yes");
    EXPECT_EQ(EventsWith("Prefire practice completed; advancing.").size(), 1U);
    EXPECT_TRUE(EventsWith("Prefire advanced to the next practice.").empty());

    Wall(400);
    EXPECT_EQ(Word("completed"), "yes") << "half a second later";
    Wall(200);
    EXPECT_EQ(EventsWith("Prefire advanced to the next practice.").size(), 1U);
    EXPECT_EQ(Word("completed"), "no");
    EXPECT_EQ(Word("targets").substr(0, 2), "0/");
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation + 1);
    EXPECT_TRUE(EventsWith("training-completed").empty());
}

TEST_F(PreAimEventsTest, AClientPutInServerIsTakenOnTheNextTick) {
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(FlowPayload("bravo"), 5, error)) << error;
    ASSERT_EQ(Word("player"), "none");
    const players::PlayerRef human = JoinSpawned("Pia", false, 3);

    module_->OnClientPutInServer(players::IdentityOf(human), 0);
    EXPECT_EQ(Word("player"), "none");
    Tick();
    EXPECT_EQ(Word("player"), std::to_string(human.slot));
    EXPECT_TRUE(module_->RuntimeStatus().playerReady);
}

// A training player who died and left: his pending restart now restarts the practice for real.
TEST_F(PreAimEventsTest, ADeadPlayerWhoLeavesRestartsThePractice) {
    const players::PlayerRef player = StartWithPlayer(FlowPayload("bravo"));
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    Tick();
    ASSERT_TRUE(PreAimModuleAccess::DeathRestartPending(*module_));
    const std::uint64_t generation = PreAimModuleAccess::CycleGeneration(*module_);

    ASSERT_TRUE(engine_->Server().Disconnect(player.slot, 2, error)) << error;
    players_.EndSession(player.slot);
    // The next human's team change binds him in the dead one's place.
    const players::PlayerRef next = JoinSpawned("Quinn", false, 3);
    Tick();
    EXPECT_FALSE(PreAimModuleAccess::DeathRestartPending(*module_));
    EXPECT_EQ(Word("player"), std::to_string(next.slot));
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation);
    Tick();  // the restart runs on the tick after
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation + 1);
    EXPECT_EQ(EventsWith(R"("message":"Prefire practice restarted.")").size(), 1U);
    EXPECT_EQ(Word("lastError"), "none");
}

}  // namespace
}  // namespace vorelix::preaim
