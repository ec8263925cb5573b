// The Sniper round's start on the simulated server in the test process, with the process clock
// held: the freeze (every living human held, "2" then "1" a second apart, the ready title and
// hint at 2 s with progress 40, everyone released), the ready round without a freeze, the
// movement countdown from a movement key ("Enemy incoming", progress 50) and the target's start
// after exactly the drawn delay, the checks of the player and the bot at both ends of the
// countdown, and the tasks of an earlier round doing nothing once a new round began.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/usercmd/user_cmd_snapshot.h"
#include "os/clock.h"
#include "sniper/sniper_target_start_delay.h"
#include "ui/hud_service.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using Access = SniperModuleAccess;

constexpr std::uint8_t kRoundTestFrozenMoveType = 6;
constexpr std::uint8_t kRoundTestWalkMoveType = 2;
// SetUp seeds the module's engine with this value and NextDelayMs builds its own engine from it,
// so the two draw the same delays only while both use this constant.
constexpr std::uint64_t kRoundTestSeed = 77;
constexpr std::string_view kRoundTestPressHint = "Press any movement key to start";
constexpr std::string_view kRoundTestIncoming = "Enemy incoming";
constexpr std::string_view kRoundTestNoPathText = "Sniper movement countdown has no active path.";

// Each test starts from a running "Apps" session with one human and one bot joined, both resolved
// by the module to the slots held here, and the round in kPreparing. The tests then drive the
// round through Access calls, the held clock and ticks.
class SniperRoundTest : public SniperHeldClockSimTest {
  protected:
    void SetUp() override {
        SniperModuleSimTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be
        // looked up here before module_ is used. The same check follows helper calls throughout
        // the tests.
        if (HasFatalFailure()) {
            return;
        }
        training::StartTrainingPayload payload = Payload();
        payload.targetId = "Apps";
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 5, error)) << error;
        // The entry and the ready probes stay out of the way: the round is driven here.
        Access::SetEntryGates(*module_, false, true, false);
        player_ = JoinSpawned("Alice", false);
        bot_ = JoinSpawned("Target", true, 2);
        players::PlayerIdentity bound;
        ASSERT_TRUE(Access::ResolveTrainingPlayer(*module_, bound, error)) << error;
        // The tests pass player_ and bot_ to the module themselves, while the module also resolves
        // its own pair. Comparing the slots makes sure both mean the same two.
        ASSERT_EQ(bound.slot, player_.slot);
        ASSERT_TRUE(Access::ResolveTrainingBot(*module_, bound, error)) << error;
        ASSERT_EQ(bound.slot, bot_.slot);
        // A live bot is not enough for the countdown: with this flag cleared the round is held
        // with "Sniper managed bot is not ready.", which a later case relies on.
        Access::SetManagedBotReady(*module_, true);
        // Seeding in SetUp makes the first countdown of every test take the first draw of the
        // sequence, which is what NextDelayMs() returns by default.
        Access::SeedDrawEngine(*module_, kRoundTestSeed);
        ASSERT_EQ(module_->State().roundState, SniperRoundState::kPreparing);
        Pass();
    }

    using SniperModuleSimTest::Progress;
    // Counts events by percentage alone, whatever their text. The comma closes the number, so 40
    // does not match 400. The using declaration above is needed because this overload would
    // otherwise hide the base one that also takes the text.
    std::size_t Progress(std::int32_t percent) const {
        return EventsWith(R"("progress":)" + std::to_string(percent) + ",").size();
    }

    // Reads the move type from the pawn's own field, so a hold is checked by its effect on the
    // entity. The lookup uses EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    std::uint8_t MoveType(const players::PlayerRef& player) {
        std::int32_t pawn = -1;
        std::string error;
        EXPECT_TRUE(players_.GetPawnHandle(player, pawn, error)) << error;
        return GetField<std::uint8_t>(static_cast<std::uint32_t>(pawn), "CBaseEntity",
                                      "m_MoveType");
    }
    // A failure here ends only this helper, so callers that depend on the death check
    // HasFatalFailure afterwards.
    void Kill(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    SniperRoundState Round() const { return module_->State().roundState; }

    // The title of a ready round of the "Apps" scenario's active (cross) path.
    static std::string Title() { return "Cross - Apps"; }
    std::string PathName() const { return Access::ActivePath(*module_).name; }

    // The delay the module's engine draws next, from a copy seeded alike.
    static std::uint32_t NextDelayMs(int draws_before = 0) {
        std::mt19937_64 engine(kRoundTestSeed);
        for (int i = 0; i < draws_before; ++i) {
            static_cast<void>(DrawTargetStartDelayMs(engine));
        }
        return DrawTargetStartDelayMs(engine);
    }

    // A frozen round brought to ready: the freeze and its two seconds.
    void FreezeThenReady() {
        ASSERT_TRUE(Access::StartRoundFreeze(*module_, player_, bot_));
        Pass();
        // One step of 2000 ms covers both the "1" due at 1000 ms and the release due at 2000 ms.
        Wall(2000);
        ASSERT_EQ(Round(), SniperRoundState::kReady);
    }

    players::PlayerRef player_;
    players::PlayerRef bot_;
};

TEST_F(SniperRoundTest, AFreezeHoldsTheHumansCountsTwoOneThenWaitsForAMovementKey) {
    // Joined before the freeze, so the hold is shown to cover humans other than the training
    // player.
    const players::PlayerRef second = JoinSpawned("Bob", false);
    const std::uint64_t round = Access::RoundNumber(*module_);
    ASSERT_TRUE(Access::StartRoundFreeze(*module_, player_, bot_));
    EXPECT_EQ(Round(), SniperRoundState::kFrozen);
    EXPECT_EQ(Access::RoundNumber(*module_), round + 1);
    // A nonzero task id means the glow ticker is scheduled, and zero means there is none.
    EXPECT_NE(Access::GlowRefreshTask(*module_), 0u);
    // The "2" is expected before any time passes, so the freeze call itself sends it rather than a
    // task.
    EXPECT_EQ(CentreTexts(player_.slot), SniperSimLines{"2"});
    EXPECT_EQ(MoveType(player_), kRoundTestFrozenMoveType);
    EXPECT_EQ(MoveType(second), kRoundTestFrozenMoveType);
    EXPECT_NE(MoveType(bot_), kRoundTestFrozenMoveType);
    // A human joining during the freeze is not held.
    const players::PlayerRef late = JoinSpawned("Carol", false);

    Pass();
    // Stopping at 999 ms and then adding 1 ms pins the "1" to exactly 1000 ms. The release is
    // pinned the same way at 1999 and 2000 ms.
    Wall(999);
    EXPECT_EQ(CentreTexts(player_.slot), SniperSimLines{"2"});
    Wall(1);
    EXPECT_EQ(CentreTexts(player_.slot), (SniperSimLines{"2", "1"}));
    // These ticks must not count towards the freeze: the 999 ms and 1 ms that follow are still
    // expected to land just before and exactly on its end.
    Ticks(3);
    EXPECT_NE(Access::GlowRefreshTask(*module_), 0u) << "the glow is refreshed while frozen";
    Wall(999);
    EXPECT_EQ(Round(), SniperRoundState::kFrozen);
    EXPECT_EQ(Progress(40), 0u);

    Wall(1);
    EXPECT_EQ(Round(), SniperRoundState::kReady);
    // The whole list is compared, so an extra or repeated text fails too. The title and the hint
    // travel as one text, split by the paragraph separator U+2029.
    EXPECT_EQ(CentreTexts(player_.slot),
              (SniperSimLines{"2", "1", Title() + "\u2029" + std::string(kRoundTestPressHint)}));
    EXPECT_EQ(Progress(40, "[Sniper] Target ready: Apps / " + PathName() +
                               ". Press any movement key to start."),
              1u);
    // The late joiner was never held, but is included to show that the release leaves such a human
    // walking as well.
    for (const players::PlayerRef& human : {player_, second, late}) {
        EXPECT_EQ(MoveType(human), kRoundTestWalkMoveType) << human.slot;
    }
    // The first tick that finds the round no longer frozen ends the glow ticker.
    EXPECT_NE(Access::GlowRefreshTask(*module_), 0u);
    Ticks(1);
    EXPECT_EQ(Access::GlowRefreshTask(*module_), 0u);

    // A movement key: the input drain starts the countdown.
    std::string error;
    // The snapshot below is reported against a movement services address, not a slot, so the
    // player's input is bound and that address fetched first.
    ASSERT_TRUE(Access::BindTrainingPlayerInput(*module_, player_, error)) << error;
    void* services = nullptr;
    ASSERT_TRUE(players_.GetMovementServices(player_, services, error)) << error;
    ASSERT_TRUE(Access::MovementArmed(*module_));
    movement::UserCmdSnapshot snapshot;
    snapshot.buttons[0] = 0x8;
    // Passing the snapshot in is only half of the step: the round is expected in kCountdown after
    // the ticks that drain the input.
    module_->ObserveUserCmdSnapshot(reinterpret_cast<std::uint64_t>(services), snapshot);
    Ticks(2);
    EXPECT_EQ(Round(), SniperRoundState::kCountdown);
    // The freeze took one number and the countdown the other, so going from frozen to ready keeps
    // the number. A round that skips the freeze also moves on by two, one for the ready and one
    // for the countdown.
    EXPECT_EQ(Access::RoundNumber(*module_), round + 2);
    EXPECT_EQ(CentreTexts(player_.slot).back(),
              Title() + "\u2029" + std::string(kRoundTestIncoming));
    EXPECT_EQ(Progress(50, "[Sniper] Training started, enemy incoming."), 1u);
}

TEST_F(SniperRoundTest, ThePreparationFreezesTheFirstRoundOfAScenarioOnly) {
    // The staged preparation of a path, run pass by pass to its freeze stage.
    const auto prepare = [this](std::uint64_t path) {
        std::string error;
        ASSERT_TRUE(Access::QueueActivePathPreparation(*module_, players::IdentityOf(player_),
                                                       "manual-restart", path, error))
            << error;
        // The preparation runs in stages, so the clock is moved in small steps until the queue is
        // empty. The limit of 16 turns a stuck queue into a failed assertion below instead of an
        // endless loop.
        for (int i = 0; i < 16 && Access::PreparationQueue(*module_).PendingCount() != 0; ++i) {
            Wall(2);
        }
        ASSERT_EQ(Access::PreparationQueue(*module_).PendingCount(), 0u);
    };
    // First path of the scenario: the preparation ends in a freeze, and the round then waits in
    // kReady for a key.
    prepare(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Round(), SniperRoundState::kFrozen) << module_->State().lastError;
    Pass();
    Wall(2000);
    ASSERT_EQ(Round(), SniperRoundState::kReady);
    EXPECT_EQ(Progress(40), 1u);

    // The next round of the same scenario (the round reset to preparing as its reset leaves it)
    // is ready at once and counts down.
    Access::SetRoundState(*module_, SniperRoundState::kPreparing);
    prepare(1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Round(), SniperRoundState::kCountdown) << module_->State().lastError;
    // The text tells the two ready messages apart: the first round asked for a movement key, while
    // this one names path p1 and says it starts automatically.
    EXPECT_EQ(Progress(40, "[Sniper] Target ready: Apps / p1. Starting automatically."), 1u);
    EXPECT_EQ(Progress(50), 1u);
}

TEST_F(SniperRoundTest, ARoundWithoutFreezeIsReadyAndCountsDownAtOnce) {
    const std::uint64_t round = Access::RoundNumber(*module_);
    ASSERT_TRUE(Access::MakeRoundReady(*module_, player_, bot_));
    EXPECT_EQ(Round(), SniperRoundState::kCountdown);
    EXPECT_EQ(Access::RoundNumber(*module_), round + 2) << "the ready and the countdown";
    EXPECT_EQ(
        Progress(40, "[Sniper] Target ready: Apps / " + PathName() + ". Starting automatically."),
        1u);
    EXPECT_EQ(Progress(50, "[Sniper] Training started, enemy incoming."), 1u);
    // The list holds a single text, so the ready step sends no centre text of its own here and the
    // player sees only the countdown's.
    EXPECT_EQ(CentreTexts(player_.slot),
              SniperSimLines{Title() + "\u2029" + std::string(kRoundTestIncoming)})
        << "no hint when nobody has to press";
    EXPECT_EQ(MoveType(player_), kRoundTestWalkMoveType);
    EXPECT_EQ(Access::GlowRefreshTask(*module_), 0u);
}

TEST_F(SniperRoundTest, AReadyRoundAskedToBeReadyCountsDownWithoutASecondReadyMessage) {
    FreezeThenReady();
    ASSERT_FALSE(HasFatalFailure());
    // Called on a round already in kReady, this goes straight to the countdown. The single
    // progress 40 event counted below is the one left by the freeze.
    ASSERT_TRUE(Access::MakeRoundReady(*module_, player_, bot_));
    EXPECT_EQ(Round(), SniperRoundState::kCountdown);
    EXPECT_EQ(Progress(40), 1u);
    EXPECT_EQ(Progress(50), 1u);
}

// Two kinds of refusal are kept apart. A round already past preparing answers true and is left as
// it is, while a missing session or an unfit player or bot answers false, the latter with a text
// in lastBotError.
TEST_F(SniperRoundTest, TheRoundStartsOnlyFromPreparingWithALivePlayerAndBot) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool freeze;
        bool answer;
        SniperRoundState state;  // afterwards
        std::string botError;
    };
    // The lambdas capture the fixture, not the player references, so they act on the player and
    // bot of the latest SetUp even though the table is built once.
    const std::vector<Case> cases = {
        {"freeze while ready",
         [this] { Access::SetRoundState(*module_, SniperRoundState::kReady); }, true, true,
         SniperRoundState::kReady, ""},
        {"ready while active",
         [this] { Access::SetRoundState(*module_, SniperRoundState::kActive); }, false, true,
         SniperRoundState::kActive, ""},
        {"freeze without a session",
         [this] { module_->Stop(training::TrainingStopReason::kAppRequested); }, true, false,
         SniperRoundState::kIdle, ""},
        {"freeze with a dead bot", [this] { Kill(bot_); }, true, false,
         SniperRoundState::kPreparing, "Sniper round freeze requires a live player and bot."},
        {"ready with a dead player", [this] { Kill(player_); }, false, false,
         SniperRoundState::kPreparing, "Sniper round ready requires a live player and bot."},
        {"freeze with the bot as the player", [] {}, true, false, SniperRoundState::kPreparing,
         "Sniper round freeze requires a live player and bot."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest sets the fixture up once per test, so each case rebuilds it by hand to start with
        // a fresh session, no centre texts and the round in preparing.
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        c.arrange();
        ASSERT_FALSE(HasFatalFailure());
        // Read after arrange, so that only a change made by the call under test can show up in the
        // comparison below.
        const std::uint64_t round = Access::RoundNumber(*module_);
        // The case is picked by the end of its name: "freeze with the bot as the player" passes
        // the bot in both roles. Renaming that case would quietly turn it into an ordinary freeze.
        const players::PlayerRef player =
            std::string_view(c.name).ends_with("as the player") ? bot_ : player_;
        EXPECT_EQ(c.freeze ? Access::StartRoundFreeze(*module_, player, bot_)
                           : Access::MakeRoundReady(*module_, player, bot_),
                  c.answer);
        EXPECT_EQ(Round(), c.state);
        EXPECT_EQ(Access::RoundNumber(*module_), round);
        EXPECT_EQ(module_->State().lastBotError, c.botError);
        EXPECT_TRUE(CentreTexts(player_.slot).empty());
        EXPECT_EQ(Access::GlowRefreshTask(*module_), 0u);
    }
}

// Counted from the first freeze, its "1" is due at 1000 ms and its end at 2000 ms. The second
// freeze begins at 500 ms, so its own are due at 1500 and 2500 ms. The checks fall on those four
// moments in turn.
TEST_F(SniperRoundTest, TheTasksOfAnEarlierFreezeDoNothingInTheNextRound) {
    ASSERT_TRUE(Access::StartRoundFreeze(*module_, player_, bot_));
    Pass();
    Wall(500);
    // The round is reset and frozen again half a second later.
    Access::SetRoundState(*module_, SniperRoundState::kPreparing);
    const std::uint64_t stale_glow = Access::GlowRefreshTask(*module_);
    Ticks(1);
    EXPECT_EQ(Access::GlowRefreshTask(*module_), 0u) << "the glow ends on the next tick";
    // Shows that a glow task did exist before the tick; without it, the zero expected above would
    // prove nothing.
    ASSERT_NE(stale_glow, 0u);
    ASSERT_TRUE(Access::StartRoundFreeze(*module_, player_, bot_));
    Pass();
    Wall(500);
    EXPECT_EQ(CentreTexts(player_.slot), (SniperSimLines{"2", "2"}))
        << "the first freeze's 1 is dropped";
    Wall(500);
    EXPECT_EQ(CentreTexts(player_.slot), (SniperSimLines{"2", "2", "1"}));
    Wall(500);
    EXPECT_EQ(Round(), SniperRoundState::kFrozen) << "the first freeze's end is dropped";
    EXPECT_EQ(MoveType(player_), kRoundTestFrozenMoveType);
    Wall(500);
    EXPECT_EQ(Round(), SniperRoundState::kReady);
    // Two freezes were begun but only the second reached ready, so the message appears once.
    EXPECT_EQ(Progress(40), 1u);
}

TEST_F(SniperRoundTest, TheTargetStartsExactlyAfterTheDrawnDelayOrTheRoundWaits) {
    struct Case {
        const char* name;
        std::function<void()> during;  // between the countdown and the target's start
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"the path start refused: the round fails, nothing else changes", [] {},
         [this] {
             EXPECT_EQ(module_->State().lastError, "");
             EXPECT_EQ(module_->State().lastBotError, "");
             // The pair is player first, then bot. A dead bot arms only the bot's probe, while a
             // dead player arms both.
             EXPECT_EQ(Access::ReadyProbesPending(*module_), std::make_pair(false, false));
         }},
        {"the path gone", [this] { Access::DropActivePath(*module_); },
         [this] { EXPECT_EQ(module_->State().lastError, kRoundTestNoPathText); }},
        {"the bot died", [this] { Kill(bot_); },
         [this] {
             EXPECT_EQ(module_->State().lastBotError, "Sniper managed bot is not ready.");
             EXPECT_EQ(Access::ReadyProbesPending(*module_), std::make_pair(false, true));
         }},
        {"the player died", [this] { Kill(player_); },
         [this] { EXPECT_EQ(Access::ReadyProbesPending(*module_), std::make_pair(true, true)); }},
    };
    // Computed once for all cases, because every SetUp seeds the engine again and the countdown
    // takes its first draw.
    const std::uint32_t delay = NextDelayMs();
    ASSERT_GE(delay, 1000u);
    ASSERT_LE(delay, 2500u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(Access::MakeRoundReady(*module_, player_, bot_));
        ASSERT_EQ(Round(), SniperRoundState::kCountdown);
        Pass();
        // Clears whatever was pending from the setup, so a probe seen later was armed by the end
        // of the delay.
        Access::ForgetReadyProbes(*module_);
        c.during();
        ASSERT_FALSE(HasFatalFailure());
        // Taken after the case's change, so the check at delay - 1 shows that the change alone
        // causes no reaction before the delay is up.
        const std::string last_error = module_->State().lastError;
        const auto probes = Access::ReadyProbesPending(*module_);
        Wall(delay - 1);
        EXPECT_EQ(module_->State().lastError, last_error) << "one millisecond early";
        EXPECT_EQ(Access::ReadyProbesPending(*module_), probes);
        Wall(1);
        c.check();
    }

    // A countdown whose round was reset before the delay ends does nothing.
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Access::MakeRoundReady(*module_, player_, bot_));
    Pass();
    // With the path gone, a target start that still ran would leave the "no active path" text in
    // lastError, as in the case above. An empty lastError therefore shows that the old task did
    // nothing.
    Access::DropActivePath(*module_);
    Access::SetRoundState(*module_, SniperRoundState::kPreparing);
    // The longest delay allowed by the bounds above, so the countdown's end has passed whatever
    // was drawn.
    Wall(2500);
    EXPECT_EQ(module_->State().lastError, "");
}

TEST_F(SniperRoundTest, AMissingPlayerOrBotHoldsTheCountdownAndArmsTheProbes) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::pair<bool, bool> probes;  // player, bot
        std::string botError;
        std::string error;
        // Only the missing path sets this to false: that round stays in kReady under the same
        // number, while a missing player or bot sends it back to kPreparing with a new one.
        bool reset = true;  // the round reset to preparing (a round number on) to wait
    };
    const std::vector<Case> cases = {
        {"movement-countdown-wait-player", [this] { Kill(player_); }, {true, true}, "", ""},
        {"movement-countdown-wait-bot",
         [this] { Kill(bot_); },
         {false, true},
         "Sniper managed bot is not ready.",
         ""},
        {"movement-countdown-wait-bot, bot not prepared",
         [this] { Access::SetManagedBotReady(*module_, false); },
         {false, true},
         "Sniper managed bot is not ready.",
         ""},
        {"movement-countdown-missing-path",
         [this] { Access::DropActivePath(*module_); },
         {false, false},
         "",
         std::string(kRoundTestNoPathText),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        FreezeThenReady();
        ASSERT_FALSE(HasFatalFailure());
        const std::uint64_t round = Access::RoundNumber(*module_);
        // The freeze has already sent its texts, so the check compares against this count instead
        // of expecting an empty list.
        const std::size_t texts = CentreTexts(player_.slot).size();
        c.arrange();
        ASSERT_FALSE(HasFatalFailure());
        Access::ForgetReadyProbes(*module_);
        // The answer is true even though the countdown is held, so the outcome has to be read from
        // the round state, the probes and the error texts.
        ASSERT_TRUE(Access::MakeRoundReady(*module_, player_, bot_));
        EXPECT_EQ(Round(), c.reset ? SniperRoundState::kPreparing : SniperRoundState::kReady);
        EXPECT_EQ(Access::RoundNumber(*module_), round + (c.reset ? 1 : 0));
        EXPECT_EQ(CentreTexts(player_.slot).size(), texts);
        EXPECT_EQ(Progress(50), 0u);
        EXPECT_EQ(Access::ReadyProbesPending(*module_), c.probes);
        EXPECT_EQ(module_->State().lastBotError, c.botError);
        EXPECT_EQ(module_->State().lastError, c.error);
    }
}

}  // namespace
}  // namespace vorelix::sniper
