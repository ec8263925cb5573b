// The Prefire bot refresh's rules without a game: the pass's set-up and removal budgets, what
// becomes of a bot the module does not manage yet, how a pass finishes, and the roster's
// identity rules and slot index.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "preaim/preaim_bot_refresh_rules.h"
#include "preaim/preaim_bot_roster.h"

namespace vorelix::preaim {
namespace {

TEST(PreAimBotRefreshRulesTest, APassSetsUpAtMostTheActiveCountAndRemovesAtMostTwo) {
    PreAimRefreshBudget budget{.setupBudget = 3};
    int setups = 0;
    for (int i = 0; i < 5; ++i) {
        setups += budget.TakeSetup() ? 1 : 0;
    }
    int removals = 0;
    for (int i = 0; i < 4; ++i) {
        removals += budget.TakeRemoval() ? 1 : 0;
    }
    EXPECT_EQ(setups, 3);
    EXPECT_EQ(removals, 2);
    EXPECT_EQ(budget.deferredSetups, 2U);
    EXPECT_EQ(budget.deferredRemovals, 2U);
    EXPECT_EQ(budget.FollowUpDelayMs(), 100);

    PreAimRefreshBudget idle{.setupBudget = 3};
    EXPECT_TRUE(idle.TakeSetup());
    EXPECT_TRUE(idle.TakeRemoval());
    EXPECT_FALSE(idle.Deferred());
    EXPECT_EQ(idle.FollowUpDelayMs(), 64);
}

TEST(PreAimBotRefreshRulesTest, AnUnmanagedBotIsLeftCorrectedRemovedOrAdoptedInThatOrder) {
    using Action = PreAimUnmanagedBotAction;
    constexpr std::uint8_t kT = 2;
    constexpr std::uint8_t kCT = 3;
    const struct {
        const char* name;
        PreAimUnmanagedBotFacts facts;
        Action action;
    } cases[] = {
        {"its correction runs", {true, true, kCT, kT, true}, Action::kCorrectionRunning},
        {"count reached, even on the wrong team", {false, true, kCT, kT, false}, Action::kSurplus},
        {"team unreadable", {false, false, std::nullopt, kT, false}, Action::kUnreadableTeam},
        {"wrong team", {false, false, kCT, kT, true}, Action::kCorrectTeam},
        {"right team, bindings full", {false, false, kT, kT, true}, Action::kSurplus},
        {"right team, room left", {false, false, kT, kT, false}, Action::kAdopt},
        {"on CT against a player on T", {false, false, kCT, kCT, false}, Action::kAdopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassifyUnmanagedBot(c.facts), c.action);
    }
}

TEST(PreAimBotRefreshRulesTest, APassFinishesByTheFirstCaseThatHolds) {
    const struct {
        const char* name;
        PreAimRefreshPassFacts facts;
        std::string_view reason;
        std::string_view waitingEvent;
        std::optional<std::int64_t> delay;
        std::string_view missing;
        bool sync;
    } cases[] = {
        {"surplus left",
         {true, true, true, true, false, 500},
         "stale-cleanup",
         "stale-cleanup",
         64,
         "",
         false},
        {"surplus left, work deferred",
         {true, false, false, false, true, 64},
         "stale-cleanup",
         "stale-cleanup",
         100,
         "",
         false},
        {"correction runs",
         {false, true, true, false, false, 64},
         "team-correction",
         "team-correction",
         64,
         "",
         false},
        {"new bot, nothing pending",
         {false, true, false, false, false, 64},
         "new-bot-settle",
         "new-bot-settle",
         64,
         "new-bot-settle-missing-bots",
         false},
        {"new bot adopted",
         {false, true, false, true, true, 64},
         "new-bot-settle",
         "new-bot-settle",
         100,
         "",
         false},
        {"a bot waits 250 ms",
         {false, false, false, true, false, 250},
         "pending-setup",
         "",
         250,
         "",
         false},
        {"a set-up deferred",
         {false, false, false, true, true, 64},
         "pending-setup",
         "",
         100,
         "",
         false},
        {"everything in place",
         {false, false, false, false, false, 64},
         "complete",
         "",
         std::nullopt,
         "refresh-missing-bots",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PreAimRefreshFinish finish = ChooseRefreshFinish(c.facts);
        EXPECT_EQ(finish.reason, c.reason);
        EXPECT_EQ(finish.waitingEvent, c.waitingEvent);
        EXPECT_EQ(finish.refreshDelayMs, c.delay);
        EXPECT_EQ(finish.missingBotsReason, c.missing);
        EXPECT_EQ(finish.syncWhenComplete, c.sync);
    }
}

TEST(PreAimBotRefreshRulesTest, BotsAreTheSameBySlotAndSessionAndFoundInTheSlotIndex) {
    using players::PlayerIdentity;
    EXPECT_TRUE(IsSameBot({4, 104, 1004}, {4, -1, 1004})) << "the user id is not compared";
    EXPECT_FALSE(IsSameBot({4, -1, 1004}, {4, -1, 1005}));
    EXPECT_FALSE(IsSameBot({4, -1, 0}, {4, -1, 0})) << "no session, no bot";
    EXPECT_FALSE(IsSameBot({64, -1, 7}, {64, -1, 7}));
    EXPECT_TRUE(IsUsableBotIdentity({-1, 0, 0}));
    EXPECT_TRUE(IsUsableBotIdentity({63, -1, 0}));
    EXPECT_FALSE(IsUsableBotIdentity({-1, 65535, 9}));
    EXPECT_EQ(StoredBotIdentity({5, 105, 1005}).userId, -1);

    const std::vector<players::PlayerRef> listed = {{3, 10}, {70, 11}, {3, 12}, {9, 13}};
    const PlayerSlotIndex index = IndexPlayersBySlot(listed);
    ASSERT_TRUE(index[3].has_value());
    EXPECT_EQ(index[3]->sessionId, 12U) << "a later entry of a slot wins";
    EXPECT_TRUE(ListedBot(index, PlayerIdentity{9, -1, 13}).has_value());
    EXPECT_FALSE(ListedBot(index, PlayerIdentity{3, -1, 10}).has_value()) << "an old session";
    EXPECT_FALSE(ListedBot(index, PlayerIdentity{4, -1, 13}).has_value());
    EXPECT_FALSE(ListedBot(index, PlayerIdentity{-1, 5, 13}).has_value());
}

}  // namespace
}  // namespace vorelix::preaim
