// The Spray module's player_spawn handling on the simulated server in the test process, in a
// session started on de_dust2's "catwalk" with Alice bound as the training player: which spawns
// prepare her again through the three queued operations and which go back to the preparation
// step (a respawn no scheduled restart waits for among them), a later spawn replacing the
// queued preparation, a failing operation ending its preparation with the fallback placement, a
// preparation the queue refuses carried out at once, the validation's texts, the restart that
// follows a completed preparation, and a bot's spawn before its wave.
//
// The process clock is held: the wall-clock tasks and the queue's drains run only as far as a
// test moves it.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/clock.h"
#include "players/player_view.h"
#include "spray/spray_control_module.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SpraySpawnAccess = SprayControlModuleAccess;

constexpr players::PlayerVector kSpraySpawnTestSpawn{410.0F, 730.0F, 144.0F};
constexpr players::PlayerVector kSpraySpawnTestElsewhere{50.0F, 60.0F, 70.0F};
constexpr std::int64_t kSpraySpawnTestMs = 1'000'000;

// The process clock held for a test's lifetime; listed before the module's fixture.
struct SpraySpawnHeldClock {
    os::ManualClock spraySpawnClock_{5'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride spraySpawnClockOverride_{spraySpawnClock_};
};

class SpraySpawnTest : protected SpraySpawnHeldClock, public SprayModuleSimTest {
  protected:
    void SetUp() override {
        SprayModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(StartWithTrainingPlayer("catwalk", alice_));
    }

    // A scheduler pass at the clock's time, and the clock moved on by `ms` before one.
    void Pass() { registry_.mainScheduler.Run(spraySpawnClock_.SteadyNanoseconds(), 128); }
    void Wall(std::int64_t ms) {
        spraySpawnClock_.Advance(ms * kSpraySpawnTestMs);
        Pass();
    }
    training::TrainingOperationQueue& Queue() { return SpraySpawnAccess::OperationQueue(*module_); }
    // The game's next ticks until the after-spawn step ran, then the queue's drains until it is
    // empty.
    void RunAfterSpawn() {
        Ticks(2);
        for (int i = 0; i < 16 && Queue().PendingCount() != 0; ++i) {
            Wall(2);
        }
        ASSERT_EQ(Queue().PendingCount(), 0u);
    }
    // `player` spawns again (the game respawns the living as the dead): one player_spawn and
    // no player_death, which the round's results would count.
    void Respawn(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
    }
    void MoveTo(const players::PlayerRef& player, const players::PlayerVector& position) {
        std::string error;
        ASSERT_TRUE(players_.TeleportWithAngles(players::IdentityOf(player), position, {}, error))
            << error;
    }
    players::PlayerVector Position(const players::PlayerRef& player) {
        players::PlayerVector position{};
        std::string error;
        EXPECT_TRUE(players_.GetPosition(player, position, error)) << error;
        return position;
    }
    void SetFlow(SprayFlowState state) { SpraySpawnAccess::SetFlowState(*module_, state); }
    const SprayModuleStatus& Status() const { return module_->Status(); }
    std::uint64_t Queued() const {
        return SpraySpawnAccess::OperationQueue(*module_).Statistics().appended;
    }

    players::PlayerRef alice_;
};

TEST_F(SpraySpawnTest, OnlyASpawnAScheduledRestartWaitsForQueuesThePreparation) {
    const players::PlayerRef bob = JoinSpawned("Bob", false);
    const players::PlayerRef bot = JoinSpawned("Bot1", true, 2);
    const struct {
        const char* name;
        players::PlayerRef spawned;
        SprayFlowState flow;
        bool restartOnSpawn;
        bool queued;
        // The preparation step, 250 ms after the spawn, prepares the fresh pawn itself.
        bool stepPrepares;
    } cases[] = {
        {"the player, no restart", alice_, SprayFlowState::kPreparing, false, false, false},
        // A death during the preparation: the preparation step respawned him itself.
        {"the player respawned while preparing", alice_, SprayFlowState::kPreparing, true, false,
         true},
        {"the player respawned while ready", alice_, SprayFlowState::kReady, true, false, false},
        {"the player respawned for the restart", alice_, SprayFlowState::kRestartScheduled, true,
         true, false},
        {"the player during a scheduled restart", alice_, SprayFlowState::kRestartScheduled, false,
         true, false},
        {"another human", bob, SprayFlowState::kRestartScheduled, true, false, false},
        {"a bot", bot, SprayFlowState::kRestartScheduled, true, false, false},
    };
    std::uint64_t spawns = Status().playerSpawnEvents;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetFlow(c.flow);
        SpraySpawnAccess::SetRestartOnNextPlayerSpawn(*module_, c.restartOnSpawn);
        SpraySpawnAccess::SetPlayerPrepared(*module_, true);
        const std::uint64_t queued_before = Queued();
        const std::uint64_t readies = Status().playerReadies;
        MoveTo(alice_, kSpraySpawnTestElsewhere);

        const std::size_t tick_tasks = module_->ResourceScope().TickTasks().LiveCount();
        Respawn(c.spawned);
        EXPECT_EQ(Status().playerSpawnEvents, ++spawns);
        // Only a restart's spawn waits for the after-spawn step; the rest go to the
        // preparation step on the wall clock.
        EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount() - tick_tasks,
                  c.queued ? 1u : 0u);
        const bool training_spawn = c.spawned == alice_;
        if (training_spawn) {
            // The spawn itself consumed the flag and what was prepared for the dead pawn.
            EXPECT_FALSE(SpraySpawnAccess::RestartOnNextPlayerSpawn(*module_));
            EXPECT_EQ(SpraySpawnAccess::PlayerPrepared(*module_), !c.restartOnSpawn);
        } else {
            EXPECT_EQ(SpraySpawnAccess::RestartOnNextPlayerSpawn(*module_), c.restartOnSpawn);
        }
        RunAfterSpawn();
        Wall(300);  // past the retry

        EXPECT_EQ(Queued() - queued_before, c.queued ? 3u : 0u);
        EXPECT_EQ(Status().playerReadies - readies, c.queued || c.stepPrepares ? 1u : 0u);
        if (c.queued) {
            EXPECT_TRUE(SpraySpawnAccess::PlayerPrepared(*module_));
            EXPECT_TRUE(Status().playerPawnPrepared);
            EXPECT_FALSE(SpraySpawnAccess::SpawnPreparationPending(*module_));
            EXPECT_EQ(Position(alice_), kSpraySpawnTestSpawn);
        } else if (c.stepPrepares) {
            // Only a spawn-driven preparation marks the player prepared for a restart.
            EXPECT_FALSE(SpraySpawnAccess::PlayerPrepared(*module_));
            EXPECT_TRUE(Status().playerPawnPrepared);
            EXPECT_EQ(Position(alice_), kSpraySpawnTestSpawn);
        } else if (training_spawn && c.restartOnSpawn) {
            EXPECT_FALSE(Status().playerPawnPrepared);
        }
    }
    EXPECT_EQ(LogWith("player-spawn-prepare-queued: restart-on-player-spawn").size(), 1u);
    EXPECT_EQ(LogWith("player-spawn-prepare-queued: restart-scheduled-player-spawn").size(), 1u);
}

TEST_F(SpraySpawnTest, ARestartPreparationLeftBehindByTheFlowDoesNothingNorDoesItsRetry) {
    SetFlow(SprayFlowState::kRestartScheduled);
    SpraySpawnAccess::SetRestartOnNextPlayerSpawn(*module_, true);
    Respawn(alice_);
    SetFlow(SprayFlowState::kPreparing);

    RunAfterSpawn();
    Wall(300);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(Status().playerReadies, 0u);
    EXPECT_FALSE(SpraySpawnAccess::PlayerPrepared(*module_));
}

TEST_F(SpraySpawnTest, ALaterSpawnReplacesTheQueuedPreparation) {
    SetFlow(SprayFlowState::kRestartScheduled);
    Respawn(alice_);
    Ticks(2);
    ASSERT_EQ(Queue().PendingCount(), 3u);
    const std::uint64_t first = SpraySpawnAccess::SpawnPreparationSequence(*module_);

    Respawn(alice_);
    Ticks(2);
    EXPECT_EQ(Queue().PendingCount(), 3u) << "the earlier preparation's operations are gone";
    EXPECT_EQ(SpraySpawnAccess::SpawnPreparationSequence(*module_), first + 1);
    RunAfterSpawn();
    EXPECT_EQ(Status().playerPreparations, 1u) << "one vitals stage ran";
    EXPECT_EQ(Status().playerReadies, 1u);
    EXPECT_TRUE(SpraySpawnAccess::PlayerPrepared(*module_));
}

TEST_F(SpraySpawnTest, AFailingVitalsOperationEndsItsPreparationWithTheFallbackPlacement) {
    SetFlow(SprayFlowState::kRestartScheduled);
    Respawn(alice_);
    MoveTo(alice_, kSpraySpawnTestElsewhere);
    const testing::DrillsSimLines weapons = Weapons(alice_);
    // Without the engine the vitals stage cannot lock the player's attack.
    SpraySpawnAccess::UnbindEngine(*module_);

    RunAfterSpawn();
    EXPECT_EQ(Queued(), 3u);
    EXPECT_EQ(Status().playerPreparations, 1u);
    EXPECT_EQ(Weapons(alice_), weapons) << "the loadout operation did nothing";
    EXPECT_EQ(Status().playerReadies, 0u) << "nor did the placement";
    EXPECT_EQ(Position(alice_), kSpraySpawnTestSpawn) << "the fallback placement ran";
    EXPECT_FALSE(SpraySpawnAccess::SpawnPreparationPending(*module_));
    EXPECT_FALSE(SpraySpawnAccess::PlayerPrepared(*module_));
    EXPECT_FALSE(Status().playerPawnPrepared);
    EXPECT_EQ(Status().lastPlayerSetupError, "Spray player attack lock has no engine service.");
    EXPECT_EQ(LogWith("player-spawn-prepare-failed: Spray player attack lock").size(), 1u);
    EXPECT_EQ(LogWith("player-spawn-teleported: restart-scheduled-player-spawn").size(), 1u);
}

TEST_F(SpraySpawnTest, APreparationTheQueueRefusesIsCarriedOutAtOnce) {
    others_.diagnostics.enabled = true;
    others_.diagnostics.slowThresholdUs = 0;
    Queue().SetAdmissionHook(
        [](std::string_view name) { return name != "spray.player-spawn.loadout"; });
    SetFlow(SprayFlowState::kRestartScheduled);
    Respawn(alice_);
    MoveTo(alice_, kSpraySpawnTestElsewhere);

    Ticks(2);
    EXPECT_EQ(Queue().PendingCount(), 0u);
    EXPECT_FALSE(SpraySpawnAccess::SpawnPreparationPending(*module_));
    EXPECT_TRUE(SpraySpawnAccess::PlayerPrepared(*module_));
    EXPECT_EQ(Status().playerReadies, 1u);
    EXPECT_EQ(Position(alice_), kSpraySpawnTestSpawn);
    const testing::DrillsSimLines applied = LogWith("operation=prepare.player.spawn-apply ");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_NE(applied[0].find("result=ok"), std::string::npos) << applied[0];
}

TEST_F(SpraySpawnTest, TheValidationNamesWhatBecameOfThePreparation) {
    const players::PlayerRef bob = JoinSpawned("Bob", false);
    SpraySpawnAccess::SetSpawnPreparationPending(*module_, true);
    const std::uint64_t sequence = SpraySpawnAccess::SpawnPreparationSequence(*module_);
    const auto current = static_cast<std::uint64_t>(Status().scenarioNumber);
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::uint64_t sequence;
        players::PlayerRef player;
        std::uint64_t scenario;
        const char* text;  // empty: none written
        bool valid;
    } cases[] = {
        {"current", [] {}, sequence, alice_, current, "", true},
        {"another sequence", [] {}, sequence + 1, alice_, current, "", false},
        {"another scenario", [] {}, sequence, alice_, current + 1,
         "SprayControl queued player spawn preparation was superseded.", false},
        {"another player", [] {}, sequence, bob, current,
         "SprayControl queued player spawn preparation lost its player.", false},
        {"a dead player",
         [&] {
             std::string error;
             ASSERT_TRUE(engine_->Server().Kill(alice_.slot, error)) << error;
         },
         sequence, alice_, current,
         "SprayControl queued player spawn preparation requires a live playable human.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::string error = "stale";
        const std::optional<players::PlayerRef> player =
            SpraySpawnAccess::ValidateQueuedSpawnPreparation(*module_, c.sequence, c.player,
                                                             c.scenario, error);
        EXPECT_EQ(player.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*player, alice_);
        }
        EXPECT_EQ(error, c.text);
    }
}

TEST_F(SpraySpawnTest, TheRestartFollowsACompletedPreparationThreeTicksLater) {
    SetFlow(SprayFlowState::kRestartScheduled);
    SpraySpawnAccess::SetRestartOnNextPlayerSpawn(*module_, true);
    Respawn(alice_);
    const std::size_t tick_tasks = module_->ResourceScope().TickTasks().LiveCount();
    RunAfterSpawn();
    ASSERT_TRUE(SpraySpawnAccess::PlayerPrepared(*module_));
    // The after-spawn task ran and the restart's took its place.
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), tick_tasks);
    Ticks(2);
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), tick_tasks);
    Ticks(1);
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), tick_tasks - 1);

    // A preparation without a restart after it schedules none.
    Respawn(alice_);
    RunAfterSpawn();
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), tick_tasks - 1);
}

TEST_F(SpraySpawnTest, ABotSpawningBeforeItsWaveSendsTheFlowBackToPreparing) {
    const players::PlayerRef bot = JoinSpawned("Bot1", true, 2);
    SpraySpawnAccess::AddPreparedBot(*module_, bot);
    const struct {
        SprayFlowState flow;
        SprayFlowState after;
    } cases[] = {
        {SprayFlowState::kReady, SprayFlowState::kPreparing},
        {SprayFlowState::kCountdown, SprayFlowState::kPreparing},
        {SprayFlowState::kWaveActive, SprayFlowState::kWaveActive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SprayFlowStateName(c.flow));
        SetFlow(c.flow);
        Respawn(bot);
        EXPECT_EQ(module_->FlowState(), c.after);
    }
    EXPECT_EQ(Queued(), 0u);
}

}  // namespace
}  // namespace vorelix::spray
