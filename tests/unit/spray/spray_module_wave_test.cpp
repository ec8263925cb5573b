// The Spray wave on the simulated server, the process clock held and moved on in 10 ms frames (a
// scheduler pass and a game tick each): the input drain's latches (a movement key starts the
// countdown only in Ready, a released trigger fails only the running wave, a failed movement
// suppression restarts), the countdown that freezes the player and starts the wave 1 s later
// with the bots' shooting gate open, and is void after a wave reset; the peek order and the three
// peek styles on the driven clock (the chain going on past targets that cannot peek, the wave
// ended when the last cannot), the fixed target count, and a bot's arrival counted once.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/spray_scenario.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "os/clock.h"
#include "spray/spray_control_module.h"
#include "ui/hud_service.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayWaveAccess = SprayControlModuleAccess;

constexpr std::uint64_t kSprayWaveTestIdentity = 0x7f00'2000;
constexpr std::uint64_t kSprayWaveTestForward = 0x8;
constexpr std::string_view kSprayWaveTestUnavailable = "wave-target-unavailable";

// A scenario "wave" with `bots` point bots bot_0, bot_1, ...
content::SprayScenario SprayWaveTestScenario(std::size_t bots) {
    content::SprayScenario scenario;
    scenario.id = "wave";
    scenario.name = "Wave";
    for (std::size_t i = 0; i < bots; ++i) {
        content::SprayBotScenario bot;
        bot.id = "bot_" + std::to_string(i);
        scenario.bots.push_back(bot);
    }
    return scenario;
}

// A target whose session is not on the server: it can never peek.
players::PlayerRef SprayWaveTestGoneBot(std::uint64_t index) {
    return {static_cast<std::int32_t>(40 + index), 900 + index};
}

class SprayWaveTest : public SprayHeldClockSimTest {
  protected:
    void SetUp() override {
        SprayModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        ASSERT_TRUE(others_.localizer.StoreBundle(
            "en", ReadSprayPackFile("scripts/ai/_v/00/0000000000000101.jsonc"), error))
            << error;
    }

    // A session in `mode` training a scenario of `bots` bots, Ann its bound training player with
    // her commands known, the bots' shooting gate closed, the flow in `state`.
    void Begin(SprayMode mode, std::size_t bots, SprayFlowState state) {
        SprayWaveAccess::BeginSession(*module_, 3, Payload());
        SprayWaveAccess::SetMode(*module_, mode);
        SprayWaveAccess::SetScenarios(*module_, {SprayWaveTestScenario(bots)}, 0);
        ann_ = JoinSpawned("Ann", false);
        SprayWaveAccess::BindTrainingPlayer(*module_, players_.CurrentIdentity(ann_));
        SprayWaveAccess::SetTrainingIdentity(*module_, kSprayWaveTestIdentity);
        SprayWaveAccess::SetFlowState(*module_, state);
        ASSERT_TRUE(engineService_.SetConVarString("bot_dont_shoot", "1"));
    }
    // Prepared targets that cannot peek, for the scenario's bots `indices`, in that order.
    void AddGoneBots(const std::vector<std::uint64_t>& indices) {
        for (const std::uint64_t index : indices) {
            SprayWaveAccess::AddWaveBot(*module_, SprayWaveTestGoneBot(index), index);
        }
    }

    // One command of Ann holding `buttons`, as the user-command hook hands it over.
    void Command(std::uint64_t buttons) {
        movement::UserCmdSnapshot snapshot;
        snapshot.buttons = {buttons, 0, 0};
        if (module_->WantsUserCmdSnapshot(kSprayWaveTestIdentity)) {
            module_->ObserveUserCmdSnapshot(kSprayWaveTestIdentity, snapshot);
        }
    }

    const std::vector<SprayPeekOrderEntry>& Order() const {
        return SprayWaveAccess::PeekOrder(*module_);
    }
    bool Started(std::size_t i) const { return i < Order().size() && Order()[i].started; }
    std::vector<std::uint64_t> OrderIndices() const {
        std::vector<std::uint64_t> indices;
        for (const SprayPeekOrderEntry& entry : Order()) {
            indices.push_back(entry.scenarioBotIndex);
        }
        return indices;
    }
    SprayModuleStatus& Status() { return SprayWaveAccess::Status(*module_); }
    bool CentreTextShown(std::string_view text) const { return CentreTextShownTo(ann_.slot, text); }
    std::uint8_t AnnMoveType() {
        return GetField<std::uint8_t>(engine_->Server().Players().Entities(ann_.slot).pawn,
                                      "CBaseEntity", "m_MoveType");
    }

    players::PlayerRef ann_;
};

// Ann's first movement key in Ready freezes her, counts in "Shooting unlocks in 1 second", and
// 1 s later the wave runs: her Pawn walks again, the bots may fire, she is told to keep firing.
TEST_F(SprayWaveTest, TheMovementKeyInReadyCountsDownOneSecondThenStartsTheWave) {
    ASSERT_NO_FATAL_FAILURE(Begin(SprayMode::kTransfer, 3, SprayFlowState::kReady));
    AddGoneBots({0, 1, 2});
    Command(kSprayWaveTestForward);
    SprayWaveAccess::RunInputDrain(*module_);

    EXPECT_EQ(module_->FlowState(), SprayFlowState::kCountdown);
    EXPECT_EQ(Status().movementKeyStarts, 1u);
    EXPECT_EQ(Status().countdownsStarted, 1u);
    EXPECT_EQ(AnnMoveType(), 0);
    EXPECT_EQ(Progress(20, "[Spray] Shooting unlocks in 1 second."), 1u);
    EXPECT_TRUE(CentreTextShown("Shooting unlocks in 1 second"));
    // The key held on does not start a second countdown.
    Command(kSprayWaveTestForward);
    SprayWaveAccess::RunInputDrain(*module_);
    EXPECT_EQ(Status().countdownsStarted, 1u);

    Wall(990);
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kCountdown);
    EXPECT_EQ(ConVar("bot_dont_shoot"), "true");
    // Due 1 s after the scheduler's next pass.
    EXPECT_LE(WallUntil([this] { return module_->FlowState() == SprayFlowState::kWaveActive; }),
              2 * kSprayFrameMs);
    EXPECT_EQ(Status().wavesStarted, 1u);
    EXPECT_EQ(AnnMoveType(), 2);
    EXPECT_EQ(ConVar("bot_dont_shoot"), "false");
    EXPECT_TRUE(CentreTextShown("Keep firing and do not release Mouse1"));
    EXPECT_EQ(Progress(35, "[Spray] Keep firing."), 1u);
    EXPECT_EQ(OrderIndices(), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_TRUE(Started(0));
}

// A countdown whose wave was reset meanwhile does nothing when its second is up.
TEST_F(SprayWaveTest, ACountdownAfterAWaveResetDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(Begin(SprayMode::kTransfer, 3, SprayFlowState::kReady));
    AddGoneBots({0, 1, 2});
    Command(kSprayWaveTestForward);
    SprayWaveAccess::RunInputDrain(*module_);
    ASSERT_EQ(module_->FlowState(), SprayFlowState::kCountdown);
    SprayWaveAccess::ResetWave(*module_);
    Wall(2000);
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kCountdown);
    EXPECT_EQ(Status().wavesStarted, 0u);
    EXPECT_EQ(ConVar("bot_dont_shoot"), "true");
}

// The drain consumes every latch in every state: a movement key counts only in Ready, a released
// trigger only in the wave; anything else is dropped, not kept for later.
TEST_F(SprayWaveTest, TheDrainDropsKeysAndReleasesOutsideTheirState) {
    ASSERT_NO_FATAL_FAILURE(Begin(SprayMode::kTransfer, 3, SprayFlowState::kPreparing));
    AddGoneBots({0, 1, 2});
    SprayPlayerInput& input = SprayWaveAccess::PlayerInput(*module_);
    for (const SprayFlowState state :
         {SprayFlowState::kPreparing, SprayFlowState::kCountdown, SprayFlowState::kWaveActive,
          SprayFlowState::kRestartScheduled}) {
        SCOPED_TRACE(SprayFlowStateName(state));
        SprayWaveAccess::SetFlowState(*module_, state);
        input.movementKeyPressed.store(true);
        SprayWaveAccess::RunInputDrain(*module_);
        EXPECT_FALSE(input.movementKeyPressed.load());
        EXPECT_EQ(module_->FlowState(), state);
        EXPECT_EQ(Status().movementKeyStarts, 0u);
    }
    for (const SprayFlowState state :
         {SprayFlowState::kReady, SprayFlowState::kCountdown, SprayFlowState::kWaveActive}) {
        SCOPED_TRACE(SprayFlowStateName(state));
        SprayWaveAccess::SetFlowState(*module_, state);
        const std::uint64_t before = Status().fireInterruptions;
        input.attackReleased.store(true);
        SprayWaveAccess::RunInputDrain(*module_);
        EXPECT_FALSE(input.attackReleased.load());
        EXPECT_EQ(Status().fireInterruptions - before,
                  state == SprayFlowState::kWaveActive ? 1u : 0u);
    }
    EXPECT_EQ(Status().countdownsStarted, 0u);
}

// A failed movement suppression is reported and takes a movement key latched with it: no
// countdown starts even in Ready.
TEST_F(SprayWaveTest, AFailedMovementSuppressionIsReportedAndStartsNoCountdown) {
    ASSERT_NO_FATAL_FAILURE(Begin(SprayMode::kTransfer, 3, SprayFlowState::kReady));
    AddGoneBots({0, 1, 2});
    SprayPlayerInput& input = SprayWaveAccess::PlayerInput(*module_);
    input.movementSuppressionFailed.store(true);
    input.movementKeyPressed.store(true);
    SprayWaveAccess::RunInputDrain(*module_);
    EXPECT_EQ(Status().lastPlayerSetupError, "Spray player movement input suppression failed.");
    EXPECT_FALSE(input.movementSuppressionFailed.load());
    EXPECT_FALSE(input.movementKeyPressed.load());
    SprayWaveAccess::RunInputDrain(*module_);
    EXPECT_NE(module_->FlowState(), SprayFlowState::kCountdown);
    EXPECT_EQ(Status().countdownsStarted, 0u);
    EXPECT_EQ(Status().playerSetupFailures, 1u);
}

// All at once: every target starts with the wave, sorted by its scenario index in a fixed-count
// mode. The first two: two start, the third waits for a kill and never for a timer.
TEST_F(SprayWaveTest, AllAtOnceStartsEveryTargetWithTheWaveInScenarioOrder) {
    ASSERT_NO_FATAL_FAILURE(Begin(SprayMode::kNovice, 2, SprayFlowState::kWaveActive));
    AddGoneBots({1, 0});
    SprayWaveAccess::StartWave(*module_);
    EXPECT_EQ(OrderIndices(), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_TRUE(Started(0));
    EXPECT_TRUE(Started(1));
    EXPECT_EQ(Status().peeksScheduled, 0u);
}

TEST_F(SprayWaveTest, TheFirstTwoStartWithTheWaveAndTheThirdWaitsForAKillNotATimer) {
    ASSERT_NO_FATAL_FAILURE(Begin(SprayMode::kAdvanced, 3, SprayFlowState::kWaveActive));
    AddGoneBots({2, 0, 1});
    SprayWaveAccess::StartWave(*module_);
    EXPECT_EQ(OrderIndices(), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_TRUE(Started(0));
    EXPECT_TRUE(Started(1));
    Wall(5000);
    ASSERT_EQ(Order().size(), 3u);
    EXPECT_FALSE(Order()[2].started);
    EXPECT_TRUE(Order()[2].scheduled);
    EXPECT_TRUE(Order()[2].startOnKill);
    EXPECT_EQ(Order()[2].killStamp, 0u);
    EXPECT_EQ(Status().peeksScheduled, 1u);
    EXPECT_TRUE(LogWith(kSprayWaveTestUnavailable).empty());
}

// One after another, in the order the bots were prepared: the second target 200 to 500 ms after
// the first, the third 2 s after the second. None of them can peek, yet the chain goes on, and
// once the last cannot either the wave ends.
TEST_F(SprayWaveTest, OneAfterAnotherChainsPastTargetsThatCannotPeekAndEndsAfterTheLast) {
    ASSERT_NO_FATAL_FAILURE(Begin(SprayMode::kTransfer, 3, SprayFlowState::kWaveActive));
    AddGoneBots({2, 0, 1});
    SprayWaveAccess::StartWave(*module_);
    EXPECT_EQ(OrderIndices(), (std::vector<std::uint64_t>{2, 0, 1}));
    EXPECT_TRUE(Started(0));
    EXPECT_FALSE(Started(1));
    EXPECT_TRUE(Order()[1].scheduled);
    EXPECT_FALSE(Order()[1].startOnKill);

    const std::int64_t second = WallUntil([this] { return Started(1); });
    // Each delay counts from the scheduler's next pass, and is seen at the pass after it is due.
    EXPECT_GE(second, 200);
    EXPECT_LE(second, 500 + 2 * kSprayFrameMs);
    EXPECT_TRUE(Order()[2].scheduled);
    EXPECT_TRUE(Order()[2].startOnKill);
    EXPECT_TRUE(LogWith(kSprayWaveTestUnavailable).empty());

    const std::int64_t third = WallUntil([this] { return Started(2); });
    EXPECT_GE(third, 2000);
    EXPECT_LE(third, 2000 + 2 * kSprayFrameMs);
    EXPECT_EQ(Status().peeksScheduled, 2u);
    EXPECT_EQ(LogWith(kSprayWaveTestUnavailable).size(), 1u);
    Wall(3000);
    EXPECT_EQ(LogWith(kSprayWaveTestUnavailable).size(), 1u);
}

// A fixed-count mode whose prepared targets differ from its count fails the wave before any peek.
TEST_F(SprayWaveTest, AFixedCountModeWithTooFewTargetsFailsTheWave) {
    ASSERT_NO_FATAL_FAILURE(Begin(SprayMode::kExpert, 3, SprayFlowState::kWaveActive));
    AddGoneBots({0, 1});
    SprayWaveAccess::StartWave(*module_);
    EXPECT_EQ(Status().lastBotSetupError, "Spray fixed-mode target count is invalid.");
    EXPECT_EQ(Status().botSetupFailures, 1u);
    for (const SprayPeekOrderEntry& entry : Order()) {
        EXPECT_FALSE(entry.started);
        EXPECT_FALSE(entry.scheduled);
    }
    Wall(3000);
    EXPECT_EQ(Status().peeksScheduled, 0u);
}

// A second arrival at the same peek counts neither a reached peek nor an unlock again; the bot's
// row says bound, at its peek and free to fire. An arrival under another index counts nothing.
TEST_F(SprayWaveTest, ArrivingTwiceAtAPeekCountsOnceAndUnlocksTheBotsFire) {
    ASSERT_NO_FATAL_FAILURE(Begin(SprayMode::kTransfer, 3, SprayFlowState::kWaveActive));
    const int services = 0;
    const players::PlayerRef bot = SprayWaveTestGoneBot(1);
    SprayWaveAccess::AddWaveBot(*module_, bot, 1, &services);
    SprayWaveAccess::OnBotReachedPeek(*module_, bot, 0);
    EXPECT_EQ(Status().peeksReached, 0u);
    for (int arrival = 0; arrival < 2; ++arrival) {
        SprayWaveAccess::OnBotReachedPeek(*module_, bot, 1);
    }
    EXPECT_EQ(Status().peeksReached, 1u);
    EXPECT_EQ(Status().shootUnlocks, 1u);
    EXPECT_EQ(Status().botsAtPeek, 1u);
    EXPECT_EQ(Status().shootUnlocked, 1u);
    EXPECT_EQ(SprayWaveAccess::BotInputCode(*module_, bot.slot), 7);
    EXPECT_EQ(SprayWaveAccess::BotInputPawn(*module_, bot.slot),
              reinterpret_cast<std::uintptr_t>(&services));
    EXPECT_EQ(LogWith("bot-shoot-unlocked: bot_1").size(), 2u);
}

}  // namespace
}  // namespace vorelix::spray
