// The Sniper training player's entry and input on the simulated server in the test process: the
// ready probe on the wall clock (a spectator waits at 10 %, a fresh start respawns and counts 3,
// 2, 1, a stop voids the countdown, a player off the teams at its end counts down again, a
// reconfigure skips both), the movement-key latch of the user-command slots and the 2-tick drain
// that takes it, and the bot ready probe held off by the entry, a transition, a restart or a
// preparation.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/usercmd/user_cmd_snapshot.h"
#include "training/session/training_module.h"
#include "ui/hud_service.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

constexpr std::int64_t kEntryTestStepNs = 10'000'000;
constexpr std::string_view kEntryTestCountdown = "Starting Sniper training ";

class SniperEntryTest : public SniperModuleSimTest {
  protected:
    // The wall clock moved on by `ms`, the scheduler passing every 10 ms as the frames would.
    void Wall(std::int64_t ms) {
        const std::int64_t until = now_ + ms * 1'000'000;
        while (now_ < until) {
            now_ += kEntryTestStepNs;
            registry_.mainScheduler.Run(now_, 128);
        }
    }

    // The entry countdown's centre texts to `slot`, line breaks made spaces.
    SniperSimLines Countdown(std::int32_t slot) const {
        SniperSimLines texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == ui::HudService::kCentreChannel && message.slot == slot &&
                message.text.starts_with(kEntryTestCountdown)) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }

    // The module started (a fresh start of session 7, or a reconfigure of session 3) and the wall
    // clock run on by `ms`.
    void StartThenWait(std::int64_t ms, bool reconfigure = false) {
        std::string error;
        ASSERT_TRUE(reconfigure ? module_->Reconfigure(Payload(), 3, error)
                                : module_->Start(Payload(), true, 7, error))
            << error;
        Wall(ms);
    }

    // The module reconfigured (session 3) with `player`'s input bound; `key` is his movement
    // services, the key the user-command slots ask about.
    void ReconfigureWithInputBound(const players::PlayerRef& player, std::uint64_t& key) {
        std::string error;
        ASSERT_TRUE(module_->Reconfigure(Payload(), 3, error)) << error;
        ASSERT_TRUE(SniperModuleAccess::BindTrainingPlayerInput(*module_, player, error)) << error;
        void* services = nullptr;
        ASSERT_TRUE(players_.GetMovementServices(player, services, error)) << error;
        key = reinterpret_cast<std::uint64_t>(services);
    }

    std::int64_t now_ = 0;
};

TEST_F(SniperEntryTest, ASpectatorWaitsForAPlayableTeamAndIsProbedEvery250Ms) {
    const players::PlayerRef player = JoinSpectator("Carol");
    StartThenWait(260);
    if (HasFatalFailure()) {
        return;
    }
    constexpr std::string_view kWaitingTeam =
        "[Sniper] Bound to player; waiting for team selection.";
    EXPECT_EQ(module_->State().lastPlayerError, "Sniper waiting for a playable team.");
    EXPECT_EQ(Progress(10, kWaitingTeam), 1U);
    EXPECT_FALSE(module_->State().playerReady);
    Wall(240);
    EXPECT_EQ(Progress(10, kWaitingTeam), 1U) << "the next probe waits 250 ms";
    Wall(30);
    EXPECT_EQ(Progress(10, kWaitingTeam), 2U);
    EXPECT_EQ(Progress(12, "[Sniper] Waiting for player spawn."), 0U) << "no respawn off a team";
    EXPECT_TRUE(Countdown(player.slot).empty());
}

TEST_F(SniperEntryTest, AFreshStartRespawnsThenCountsThreeTwoOneASecondApart) {
    const players::PlayerRef player = JoinSpawned("Alice", false);
    StartThenWait(260);
    if (HasFatalFailure()) {
        return;
    }
    // The first probe respawns him and binds him, not yet ready.
    EXPECT_EQ(Progress(12, "[Sniper] Waiting for player spawn."), 1U);
    EXPECT_TRUE(module_->State().playerBound);
    EXPECT_FALSE(module_->State().playerReady);
    EXPECT_EQ(module_->State().publishedPlayer.slot, player.slot);
    EXPECT_NE(module_->StatusLine().find(" player=" + std::to_string(player.slot) + " "),
              std::string::npos);
    EXPECT_TRUE(Countdown(player.slot).empty());

    // The next finds him alive: the countdown starts, its first text on the next pass.
    Wall(280);
    const std::string scheduled =
        "[VORELIX] SniperTraining module entry countdown scheduled slot=" +
        std::to_string(player.slot) + " seconds=3";
    EXPECT_EQ(LogWith(scheduled).size(), 1U);
    EXPECT_EQ(Countdown(player.slot), SniperSimLines{"Starting Sniper training 3"});
    Wall(950);
    EXPECT_EQ(Countdown(player.slot).size(), 1U) << "the second text waits a whole second";
    Wall(1100);
    EXPECT_EQ(Countdown(player.slot),
              (SniperSimLines{"Starting Sniper training 3", "Starting Sniper training 2",
                              "Starting Sniper training 1"}));
    EXPECT_EQ(Progress(12, "[Sniper] Waiting for player spawn."), 1U) << "one respawn only";

    // After the entry the probes prepare the path: no second respawn or countdown.
    Wall(3000);
    EXPECT_EQ(Countdown(player.slot).size(), 3U);
    EXPECT_EQ(LogWith(scheduled).size(), 1U);
    EXPECT_EQ(Progress(12, "[Sniper] Waiting for player spawn."), 1U);
}

TEST_F(SniperEntryTest, AStopDuringTheCountdownVoidsTheRestOfIt) {
    const players::PlayerRef player = JoinSpawned("Bob", false);
    StartThenWait(540);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(Countdown(player.slot).size(), 1U);
    module_->Stop(training::TrainingStopReason::kAppRequested);
    Wall(4000);
    EXPECT_EQ(Countdown(player.slot).size(), 1U);
    EXPECT_FALSE(module_->State().playerBound);
}

TEST_F(SniperEntryTest, APlayerOffTheTeamsAtTheCountdownsEndWaitsAndCountsDownAgain) {
    const players::PlayerRef player = JoinSpawned("Hank", false);
    StartThenWait(540);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(Countdown(player.slot).size(), 1U);
    std::string error;
    ASSERT_TRUE(engine_->Server().SetTeam(player.slot, 1, error)) << error;
    Wall(3300);  // the countdown's end, then the probe it schedules
    EXPECT_EQ(Countdown(player.slot).size(), 3U);
    EXPECT_EQ(module_->State().lastPlayerError, "Sniper waiting for a playable team.");
    const std::size_t waits = Progress(10, "[Sniper] Bound to player; waiting for team selection.");
    EXPECT_GE(waits, 1U);
    Wall(500);
    EXPECT_GT(Progress(10, "[Sniper] Bound to player; waiting for team selection."), waits)
        << "probed every 250 ms";

    // Back on CT and alive: a new countdown, without a second respawn.
    ASSERT_TRUE(engine_->Server().SetTeam(player.slot, 3, error)) << error;
    ASSERT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
    Wall(300);
    EXPECT_EQ(LogWith("module entry countdown scheduled slot=").size(), 2U);
    EXPECT_EQ(Progress(12, "[Sniper] Waiting for player spawn."), 1U);
    Wall(3000);
    EXPECT_EQ(Countdown(player.slot).size(), 6U);
}

TEST_F(SniperEntryTest, AReconfigureSkipsTheRespawnAndTheCountdown) {
    const players::PlayerRef player = JoinSpawned("Dave", false, 2);
    StartThenWait(260, true);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(module_->State().playerBound) << "the probe found him at once";
    Wall(4000);
    EXPECT_EQ(Progress(12, "[Sniper] Waiting for player spawn."), 0U);
    EXPECT_TRUE(LogWith("module entry countdown scheduled").empty());
    EXPECT_TRUE(Countdown(player.slot).empty());
}

// Commands of the bound pawn (or another) in the round state each row names, each followed by
// two ticks so that the drain has run; the movement starts and the drained command count show
// what the latch and the counter did.
TEST_F(SniperEntryTest, TheLatchTakesOnlyANewMovementPressWhileTheRoundIsReady) {
    const players::PlayerRef player = JoinSpawned("Erin", false);
    std::uint64_t key = 0;
    ASSERT_NO_FATAL_FAILURE(ReconfigureWithInputBound(player, key));
    EXPECT_TRUE(module_->State().inputBound);
    EXPECT_TRUE(module_->WantsUserCmdSnapshot(key));
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(key + 8));
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(0));

    struct Row {
        const char* name;
        SniperRoundState state;
        bool ownPawn;
        std::uint64_t buttons;
        std::uint64_t starts;    // movement starts after the drain
        std::uint64_t commands;  // commands counted so far
    };
    const Row rows[] = {
        {"forward held while frozen", SniperRoundState::kFrozen, true, 0x8, 0, 1},
        {"still held as the round becomes ready", SniperRoundState::kReady, true, 0x8, 0, 2},
        {"released", SniperRoundState::kReady, true, 0x0, 0, 3},
        {"pressed again", SniperRoundState::kReady, true, 0x8, 1, 4},
        {"released again", SniperRoundState::kReady, true, 0x0, 1, 5},
        {"jump alone", SniperRoundState::kReady, true, 0x2, 1, 6},
        {"attack alone", SniperRoundState::kReady, true, 0x1, 1, 7},
        {"move right beside attack", SniperRoundState::kReady, true, 0x401, 2, 8},
        {"another pawn's forward", SniperRoundState::kReady, false, 0x408, 2, 8},
        {"turn left added to move right", SniperRoundState::kReady, true, 0x480, 3, 9},
        {"all keys up", SniperRoundState::kReady, true, 0x0, 3, 10},
        {"back while active", SniperRoundState::kActive, true, 0x10, 3, 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SniperModuleAccess::SetRoundState(*module_, row.state);
        movement::UserCmdSnapshot snapshot;
        snapshot.buttons[0] = row.buttons;
        module_->ObserveUserCmdSnapshot(row.ownPawn ? key : key + 8, snapshot);
        Ticks(2);
        EXPECT_EQ(module_->State().movementStarts, row.starts);
        EXPECT_EQ(module_->State().commandCountAtArm, row.commands);
    }
}

TEST_F(SniperEntryTest, APressLatchedInReadyIsDroppedWhenTheRoundMovesOnBeforeTheDrain) {
    const players::PlayerRef player = JoinSpawned("Frank", false);
    std::uint64_t key = 0;
    ASSERT_NO_FATAL_FAILURE(ReconfigureWithInputBound(player, key));
    Ticks(2);  // the drain in step with the commands below

    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kReady);
    movement::UserCmdSnapshot snapshot;
    snapshot.buttons[0] = 0x200;
    module_->ObserveUserCmdSnapshot(key, snapshot);
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kCountdown);
    Ticks(2);
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kReady);
    Ticks(4);
    EXPECT_EQ(module_->State().movementStarts, 0U) << "taken and dropped, not kept for later";

    // A stop unbinds: the slots take nothing more.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(module_->WantsUserCmdSnapshot(key));
    EXPECT_FALSE(module_->State().inputBound);
}

TEST_F(SniperEntryTest, InputBindingNeedsASessionAndALiveHuman) {
    const players::PlayerRef player = JoinSpawned("Gina", false);
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    std::string error;
    EXPECT_FALSE(SniperModuleAccess::BindTrainingPlayerInput(*module_, player, error));
    EXPECT_EQ(error, "Sniper input binding requires an active live player.");
    ASSERT_TRUE(module_->Reconfigure(Payload(), 3, error)) << error;
    EXPECT_FALSE(SniperModuleAccess::BindTrainingPlayerInput(*module_, bot, error));
    EXPECT_EQ(error, "Sniper input binding requires an active live player.");
    EXPECT_FALSE(module_->State().inputBound);
    ASSERT_TRUE(SniperModuleAccess::BindTrainingPlayerInput(*module_, player, error)) << error;
    EXPECT_EQ(error, "");
    // Armed only while the round is ready.
    EXPECT_FALSE(SniperModuleAccess::MovementArmed(*module_));
    SniperModuleAccess::SetRoundState(*module_, SniperRoundState::kReady);
    EXPECT_TRUE(SniperModuleAccess::MovementArmed(*module_));
}

// Each row holds the bot ready probe off: it runs, does nothing and is not scheduled again.
// The last row shows what an unheld probe does without a playable player.
TEST_F(SniperEntryTest, TheBotReadyProbeWaitsForTheEntryTransitionsRestartsAndPreparations) {
    struct Row {
        const char* name;
        bool countdown;
        bool transition;
        bool preparation;
        SniperRoundState state;
        bool held;
    };
    const Row rows[] = {
        {"entry countdown", true, false, false, SniperRoundState::kPreparing, true},
        {"round transition", false, true, false, SniperRoundState::kPreparing, true},
        {"restart scheduled", false, false, false, SniperRoundState::kRestartScheduled, true},
        {"path preparation", false, false, true, SniperRoundState::kPreparing, true},
        {"nothing holds it", false, false, false, SniperRoundState::kPreparing, false},
    };
    std::uint64_t session = 40;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        ASSERT_TRUE(module_->Reconfigure(Payload(), ++session, error)) << error;
        SniperModuleAccess::SetEntryGates(*module_, row.countdown, row.transition, row.preparation);
        SniperModuleAccess::SetRoundState(*module_, row.state);
        const std::size_t tasks = module_->ResourceScope().WallTasks().LiveCount();
        SniperModuleAccess::ScheduleTrainingBotReadyProbe(*module_);
        SniperModuleAccess::ScheduleTrainingBotReadyProbe(*module_);
        EXPECT_EQ(module_->ResourceScope().WallTasks().LiveCount(), tasks + 1)
            << "one bot probe pending at most";
        EXPECT_TRUE(SniperModuleAccess::BotReadyProbePending(*module_));
        Wall(260);
        EXPECT_EQ(SniperModuleAccess::BotReadyProbePending(*module_), !row.held);
        EXPECT_EQ(module_->State().botProvisionPending, !row.held);
        EXPECT_EQ(module_->State().botSetupFailures, 0U);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

}  // namespace
}  // namespace vorelix::sniper
