/*
 * Checks two rules: when a player counts as present, and what activity follows from the
 * coordinator state, the training module and that presence. Player facts come from a fake lookup
 * that can count its calls, and module status from a fake that counts its reads and can be told to
 * throw. The tests therefore cover the returned value and also who was asked on the way to it.
 */
#include "plugin/usage/usage_activity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "unit/plugin/usage/player_status_module.h"
namespace vorelix::plugin {
namespace {

using training::TrainingCoordinatorState;

using testing::PlayerStatusModule;

// The first value is the slot and the last the session id; the refused identities further down
// alter one of these or leave all of them empty.
constexpr players::PlayerIdentity kPlayer{3, 12, 1001};

// A current, valid human on team T.
constexpr UsagePlayerFacts kOnT{true, true, true, true, 2};

// The facts are copied into the closure, but `asked` stays a pointer, so the counter must outlive
// the lookup. An incomplete identity that reaches the lookup fails the test here, even when the
// final answer is right.
UsagePlayerLookup LookupOf(UsagePlayerFacts facts, int* asked = nullptr) {
    return [facts, asked](const players::PlayerIdentity& player) {
        if (asked != nullptr) {
            ++*asked;
        }
        EXPECT_TRUE(player.IsComplete());
        return facts;
    };
}

// The last three rows pair a bad identity with the good facts of kOnT, so the refusal can only
// come from the identity. Slots run from 0 to 63, which is why 64 is the first one refused.
TEST(UsageActivityTest, PresentOnlyForACurrentValidHumanOnTOrCt) {
    struct Case {
        const char* name;
        players::PlayerIdentity player;
        UsagePlayerFacts facts;
        bool present;
    };
    // Each copy changes a single field of kOnT, so a failing row points at one condition. Teams 2
    // and 3 count as playing; 0 and 1 do not.
    UsagePlayerFacts on_ct = kOnT;
    on_ct.team = 3;
    UsagePlayerFacts spectator = kOnT;
    spectator.team = 1;
    UsagePlayerFacts unassigned = kOnT;
    unassigned.team = 0;
    UsagePlayerFacts bot = kOnT;
    bot.human = false;
    UsagePlayerFacts stale = kOnT;
    stale.current = false;
    UsagePlayerFacts invalid = kOnT;
    invalid.valid = false;
    UsagePlayerFacts no_team = kOnT;
    no_team.teamKnown = false;
    const Case cases[] = {
        // A dead player keeps his team: what is read is the same as for a living one.
        {"a human on T, alive or dead", kPlayer, kOnT, true},
        {"a human on CT", kPlayer, on_ct, true},
        {"slot 0 and slot 63 are player slots", {0, 1, 5}, kOnT, true},
        {"", {63, 1, 5}, kOnT, true},
        {"a spectator", kPlayer, spectator, false},
        {"unassigned", kPlayer, unassigned, false},
        {"a bot", kPlayer, bot, false},
        {"a stale session", kPlayer, stale, false},
        {"an invalid player", kPlayer, invalid, false},
        {"a team that cannot be read", kPlayer, no_team, false},
        {"no player (the empty status)", {}, kOnT, false},
        {"slot 64", {64, 1, 5}, kOnT, false},
        {"session id 0", {3, 12, 0}, kOnT, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsagePlayerPresent(c.player, LookupOf(c.facts)), c.present) << c.name;
    }
}

// The first expected flag is true when the module is engaged, or when a restart is pending and a
// period already runs. With engaged false and a restart pending, periodRunning alone decides
// between {true, true} and {false, true}. The second flag stays true because the lookup reports
// kOnT in every row.
TEST(UsageActivityTest, EngagedFollowsTheModuleAndARestartKeepsOnlyARunningPeriod) {
    struct Case {
        const char* name;
        bool engaged;
        bool restartPending;
        bool periodRunning;
        UsageActivity expected;
    };
    const Case cases[] = {
        {"engaged", true, false, false, {true, true}},
        {"engaged while a period runs", true, false, true, {true, true}},
        {"not engaged", false, false, true, {false, true}},
        {"a pending restart keeps a running period", false, true, true, {true, true}},
        {"a pending restart opens no period", false, true, false, {false, true}},
    };
    for (const Case& c : cases) {
        PlayerStatusModule module;
        module.status = {kPlayer, c.engaged, c.restartPending};
        EXPECT_EQ(DecideUsageActivity(c.periodRunning, TrainingCoordinatorState::kActive, &module,
                                      LookupOf(kOnT)),
                  c.expected)
            << c.name;
    }
}

TEST(UsageActivityTest, WithoutAnActiveSessionNothingRunsAndNoOneIsAsked) {
    const TrainingCoordinatorState not_active[] = {
        TrainingCoordinatorState::kIdle,          TrainingCoordinatorState::kStarting,
        TrainingCoordinatorState::kReconfiguring, TrainingCoordinatorState::kStopping,
        TrainingCoordinatorState::kFailed,
    };
    PlayerStatusModule module;
    // Engaged, pending restart and a running period would together give activity in the active
    // state, so an empty result below can only come from the coordinator state.
    module.status = {kPlayer, true, true};
    int asked = 0;
    for (const TrainingCoordinatorState state : not_active) {
        EXPECT_EQ(DecideUsageActivity(true, state, &module, LookupOf(kOnT, &asked)),
                  UsageActivity{})
            << training::TrainingCoordinatorStateName(state);
    }
    // Here the state is active and the module is null: the answer is again the default activity,
    // reached without a player lookup.
    EXPECT_EQ(DecideUsageActivity(true, TrainingCoordinatorState::kActive, nullptr,
                                  LookupOf(kOnT, &asked)),
              UsageActivity{});
    // Both counters are checked after all the calls, so one read or lookup in any of the states
    // fails the test.
    EXPECT_EQ(module.reads, 0);
    EXPECT_EQ(asked, 0);
}

// The exception must not be turned into "not engaged", which would look like a normal answer.
// EXPECT_THROW also fails if a different type arrives.
TEST(UsageActivityTest, AModuleThatThrowsPassesItsExceptionToTheCaller) {
    PlayerStatusModule module;
    module.throws = true;
    EXPECT_THROW(
        DecideUsageActivity(true, TrainingCoordinatorState::kActive, &module, LookupOf(kOnT)),
        std::runtime_error);
}

}  // namespace
}  // namespace vorelix::plugin
