// The Spray round's results on the simulated server, in a session started on de_dust2's
// "catwalk" with Alice bound and three bots of the wave, the process clock held and moved on in
// 10 ms frames: the kills the simulated server's player_death reports (each bot once), the
// progress they give, the won round's restart 1 s later or, in automatic order, the next
// scenario 1 s later (the current one again when the order has none); the round lost by a bot
// dying outside the wave or by Alice dying from Ready to the wave, and only her preparation
// again before it; the first end of a round winning; the restart's preparation soon for a
// prepared player, else on the next tick; the tasks of an older session doing nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "spray/spray_control_module.h"
#include "training/drills/training_order.h"
#include "ui/hud_service.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayResultsAccess = SprayControlModuleAccess;

class SprayResultsTest : public SprayHeldClockSimTest {
  protected:
    void SetUp() override {
        SprayModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(StartWithTrainingPlayer("catwalk", alice_));
        // The wave's three targets, before the preparation step ever runs.
        SprayResultsAccess::SetFlowState(*module_, SprayFlowState::kWaveActive);
        for (std::uint64_t i = 0; i < 3; ++i) {
            bots_.push_back(JoinSpawned("Bot" + std::to_string(i), true, 2));
            SprayResultsAccess::AddWaveBot(*module_, bots_.back(), i);
        }
        SprayResultsAccess::SetSelectedBots(*module_, {0, 1, 2});
    }

    void Kill(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    // A dead player's new pawn, or a living player's fresh one; no player_death.
    void Spawn(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
    }
    void SetFlow(SprayFlowState state) { SprayResultsAccess::SetFlowState(*module_, state); }
    SprayModuleStatus& Status() { return SprayResultsAccess::Status(*module_); }
    bool Alive(const players::PlayerRef& player) {
        bool alive = false;
        std::string error;
        return players_.IsAlive(player, alive, error) && alive;
    }
    bool CentreTextShown(std::string_view text) const {
        return CentreTextShownTo(alice_.slot, text);
    }
    bool Scheduled() const { return module_->FlowState() == SprayFlowState::kRestartScheduled; }
    // The time until the scheduled end of the round ran.
    std::int64_t UntilTheRestartRan() {
        return WallUntil([this] { return !Scheduled(); });
    }

    players::PlayerRef alice_;
    std::vector<players::PlayerRef> bots_;
};

// Three targets: 33, 67 and 95 (never 100), "Success: round completed" with the restart-soon
// HUD, a second death of a dead bot counts no kill, a kill after the round ended schedules
// nothing more, and the current scenario restarts 1 s later.
TEST_F(SprayResultsTest, ThreeKillsWinTheRoundAndItRestartsOneSecondLater) {
    Kill(bots_[0]);
    EXPECT_EQ(Progress(33, "[Spray] Killed 1/3"), 1u);
    EXPECT_TRUE(CentreTextShown("Killed 1/3"));
    // Bot0 back on its feet and down again: the same bot, no second kill.
    Spawn(bots_[0]);
    Kill(bots_[0]);
    EXPECT_EQ(Status().killedBots, 1u);
    EXPECT_EQ(Progress(33, "[Spray] Killed 1/3"), 2u);
    Kill(bots_[1]);
    EXPECT_EQ(Progress(67, "[Spray] Killed 2/3"), 1u);
    EXPECT_FALSE(Scheduled());
    Kill(bots_[2]);
    EXPECT_EQ(Progress(95, "[Spray] Killed 3/3"), 1u);
    EXPECT_EQ(EventsWith(R"("progress":100)").size(), 0u);
    EXPECT_EQ(Status().roundsCompleted, 1u);
    EXPECT_EQ(Status().deathsSeen, 4u);
    ASSERT_TRUE(Scheduled());
    EXPECT_EQ(Progress(0, "[Spray] Success: round completed"), 1u);
    EXPECT_TRUE(CentreTextShown("Success: round completed\u2029Restarting soon"));

    // The round already ended: another death changes nothing but the counters.
    Spawn(bots_[1]);
    Kill(bots_[1]);
    EXPECT_EQ(Status().restartsScheduled, 1u);
    EXPECT_EQ(Status().roundsCompleted, 1u);

    const std::size_t preparing = Progress(0, "[Spray] Getting training ready");
    const std::int64_t waited = UntilTheRestartRan();
    EXPECT_GE(waited, 990);
    EXPECT_LE(waited, 1010);
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kPreparing);
    EXPECT_EQ(LogWith("scenario-restart: Success: round completed").size(), 1u);
    // The restart's notice (the preparation step it scheduled may tell it again).
    EXPECT_GT(Progress(0, "[Spray] Getting training ready"), preparing);
    EXPECT_EQ(Status().killedBots, 0u);
    EXPECT_TRUE(SprayResultsAccess::RoundResetPending(*module_));
}

// In automatic order the won round announces the next random scenario and switches to it a
// second later; when the order has no next scenario the current one restarts instead of the
// flow staying RestartScheduled.
TEST_F(SprayResultsTest, AWonRoundInAutomaticOrderAdvancesOrElseRestarts) {
    // The restart keeps the round's bots for the switch after it.
    for (const bool order_has_next : {false, true}) {
        SCOPED_TRACE(order_has_next ? "next scenario" : "no next scenario");
        SprayResultsAccess::SetAutomaticScenarioOrder(*module_, true);
        training::TrainingOrder& order = SprayResultsAccess::ScenarioOrder(*module_);
        order.Reset();
        if (order_has_next) {
            std::string error;
            ASSERT_TRUE(order.Initialize(Status().scenarioCount, 7, error)) << error;
        }
        SetFlow(SprayFlowState::kWaveActive);
        const std::size_t restarts = LogWith("scenario-restart").size();
        for (const players::PlayerRef& bot : bots_) {
            if (!Alive(bot)) {
                Spawn(bot);
            }
            Kill(bot);
        }
        ASSERT_TRUE(Scheduled());
        EXPECT_TRUE(CentreTextShown("Success: round completed\u2029Next random scenario starts"));
        EXPECT_EQ(LogWith("auto-scenario-advance-scheduled: Success: round completed").size(),
                  order_has_next ? 2u : 1u);
        const std::int64_t waited = UntilTheRestartRan();
        EXPECT_GE(waited, 990);
        EXPECT_LE(waited, 1010);
        EXPECT_EQ(module_->FlowState(), SprayFlowState::kPreparing);
        EXPECT_EQ(LogWith("scenario-restart").size() - restarts, order_has_next ? 0u : 1u);
        if (!order_has_next) {
            EXPECT_EQ(LogWith("scenario-restart: Loading random scenario").size(), 1u);
        }
    }
}

// Each end of a round and its delay; deaths the round does not fail on schedule nothing.
TEST_F(SprayResultsTest, EachDeathEndsTheRoundWithItsResultOrOnlyPreparesAgain) {
    const players::PlayerRef bob = JoinSpawned("Bob", false);
    const struct {
        const char* name;
        SprayFlowState flow;
        bool killAlice;  // else Bot0, or Bob when `bob`
        bool bob;
        const char* result;  // none: no end of the round
        SprayFlowState after;
    } cases[] = {
        {"a bot before the wave", SprayFlowState::kReady, false, false,
         "Failure: target state invalid", SprayFlowState::kRestartScheduled},
        {"Alice in the wave", SprayFlowState::kWaveActive, true, false, "Failure: player died",
         SprayFlowState::kRestartScheduled},
        {"Alice in the countdown", SprayFlowState::kCountdown, true, false, "Failure: player died",
         SprayFlowState::kRestartScheduled},
        {"Alice in Ready", SprayFlowState::kReady, true, false, "Failure: player died",
         SprayFlowState::kRestartScheduled},
        {"Alice while preparing", SprayFlowState::kPreparing, true, false, nullptr,
         SprayFlowState::kPreparing},
        // The round already ended: its restart finds her dead.
        {"Alice after the round", SprayFlowState::kRestartScheduled, true, false, nullptr,
         SprayFlowState::kRestartScheduled},
        {"Bob in the wave", SprayFlowState::kWaveActive, false, true, nullptr,
         SprayFlowState::kWaveActive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const players::PlayerRef& p : {alice_, bob, bots_[0]}) {
            if (!Alive(p)) {
                Spawn(p);
            }
        }
        SetFlow(c.flow);
        const std::uint64_t restarts = Status().restartsScheduled;
        const std::uint64_t kills = Status().killedBots;
        const std::size_t told =
            c.result != nullptr ? Progress(0, "[Spray] " + std::string(c.result)) : 0;
        Kill(c.killAlice ? alice_ : c.bob ? bob : bots_[0]);
        EXPECT_EQ(module_->FlowState(), c.after);
        EXPECT_EQ(Status().killedBots, kills);
        if (c.result == nullptr) {
            EXPECT_EQ(Status().restartsScheduled, restarts);
            continue;
        }
        EXPECT_EQ(Status().restartsScheduled, restarts + 1);
        EXPECT_EQ(Progress(0, "[Spray] " + std::string(c.result)), told + 1);
        // The restart 2 s later: a living Alice restarts at once, a dead one is respawned first.
        std::int64_t waited = 0;
        if (c.killAlice) {
            EXPECT_FALSE(SprayResultsAccess::PlayerPrepared(*module_));
            EXPECT_FALSE(Status().playerPawnPrepared);
            waited = WallUntil([this] { return Alive(alice_); });
        } else {
            waited = UntilTheRestartRan();
        }
        EXPECT_GE(waited, 1990);
        EXPECT_LE(waited, 2010);
        WallUntil([this] { return !Scheduled(); });
    }
}

// A fully prepared player keeps his preparation: the next step 32 ms later on the wall clock;
// otherwise the step runs on the next tick.
TEST_F(SprayResultsTest, TheRestartPreparesSoonForAPreparedPlayerElseOnTheNextTick) {
    for (const bool prepared : {true, false}) {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        Spawn(bots_[0]);
        SetFlow(SprayFlowState::kReady);
        Kill(bots_[0]);
        ASSERT_TRUE(Scheduled());
        Wall(1990);
        ASSERT_TRUE(Scheduled());
        SprayResultsAccess::SetPlayerPrepared(*module_, prepared);
        const std::size_t wall = module_->ResourceScope().WallTasks().LiveCount();
        const std::size_t tick = module_->ResourceScope().TickTasks().LiveCount();
        // Only the scheduler's pass, no tick: the restart task runs.
        for (int i = 0; i < 2 && Scheduled(); ++i) {
            sprayClock_.Advance(kSprayFrameMs * 1'000'000);
            registry_.mainScheduler.Run(sprayClock_.SteadyNanoseconds(), 128);
        }
        ASSERT_EQ(module_->FlowState(), SprayFlowState::kPreparing);
        // The restart task gone, the preparation's in its place on one clock or the other.
        EXPECT_EQ(module_->ResourceScope().WallTasks().LiveCount(), prepared ? wall : wall - 1);
        EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), prepared ? tick : tick + 1);
        EXPECT_EQ(Status().playerPawnPrepared, prepared);
        EXPECT_FALSE(SprayResultsAccess::PlayerPrepared(*module_));
        Wall(100);
    }
}

// A restart or advance of an older session does nothing when its time comes.
TEST_F(SprayResultsTest, TheTasksOfAnOlderSessionDoNothing) {
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "advance" : "restart");
        SprayResultsAccess::SetAutomaticScenarioOrder(*module_, automatic);
        SetFlow(SprayFlowState::kWaveActive);
        for (const players::PlayerRef& bot : bots_) {
            if (!Alive(bot)) {
                Spawn(bot);
            }
            Kill(bot);
        }
        ASSERT_TRUE(Scheduled());
        SprayResultsAccess::BeginSession(*module_, Status().sessionGeneration + 1,
                                         module_->AcceptedPayload());
        Wall(1500);
        EXPECT_TRUE(Scheduled());
        EXPECT_EQ(LogWith("scenario-restart").size(), 0u);
        // Back to the round for the next case.
        SetFlow(SprayFlowState::kWaveActive);
    }
    module_->Stop(training::TrainingStopReason::kMapChange);
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kIdle);
}

}  // namespace
}  // namespace vorelix::spray
