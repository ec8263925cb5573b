// The target bot's crouch input without a server: the mask each of the bot's commands gets by
// its command number (0 first, the duck button after, a repeated command its first mask again),
// the one start for the bot it was armed for, and the hold through a round transition.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "players/player_identity.h"
#include "sniper/sniper_point_crouch_input.h"

namespace vorelix::sniper {
namespace {

// Arms a plain state object for one bot, starts it, then feeds it command numbers and checks the
// masks that come back. The order of calls is the heart of it: arm, start, ask for a mask, record
// that write, ask again, since each answer depends on what was recorded before it. Arming again
// wipes that progress, and holding carries a started state over to a new round number.
constexpr players::PlayerIdentity kCrouchBot{5, 17, 2001};

// Hands back a state that is already armed and started, with no command recorded yet, so the first
// mask asked of it is 0.
PointCrouchInputState StartedPointCrouch() {
    PointCrouchInputState state;
    ArmPointCrouchInput(state, kCrouchBot, 300, 0xABC0, 9, 4);
    EXPECT_TRUE(TryStartPointCrouch(state, kCrouchBot));
    return state;
}

TEST(SniperPointCrouchInputTest, EachCommandGetsTheMaskOfItsNumber) {
    struct Step {
        std::int32_t command;
        std::uint64_t mask;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;  // each written in turn
    };
    // In the second row 10 gets 0 and is recorded, 10 again gets 0 from that record, and 11 is new
    // and gets 4. In the fourth row 10 comes back after 11, so only the latest number counts as a
    // repeat and it gets 4.
    const Row rows[] = {
        {"first newly pressed, then held", {{10, 0}, {11, 4}, {12, 4}}},
        {"a command run again keeps its first mask", {{10, 0}, {10, 0}, {11, 4}, {11, 4}}},
        {"number 0 is never a repeat", {{0, 0}, {0, 4}, {0, 4}}},
        {"an older number is a new command", {{10, 0}, {11, 4}, {10, 4}}},
        {"a negative number repeats like any other", {{-3, 0}, {-3, 0}, {-2, 4}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PointCrouchInputState state = StartedPointCrouch();
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.command);
            const std::uint64_t mask = PointCrouchMaskFor(state, step.command);
            EXPECT_EQ(mask, step.mask);
            RecordPointCrouchWrite(state, mask, step.command);
            EXPECT_TRUE(state.applied);
            // Holds after a repeat and after a write of mask 0 too: the button is what the next
            // new command will get.
            EXPECT_EQ(state.nextButtons, kPointCrouchButton);
        }
    }
}

TEST(SniperPointCrouchInputTest, ArmingStartsAfreshAndOnlyItsBotStartsItOnce) {
    PointCrouchInputState state = StartedPointCrouch();
    RecordPointCrouchWrite(state, 0, 10);
    state.failed = true;
    state.held = true;
    ArmPointCrouchInput(state, kCrouchBot, 301, 0xDEF0, 10, 6);
    EXPECT_TRUE(state.armed);
    EXPECT_FALSE(state.started || state.applied || state.failed || state.held);
    EXPECT_EQ(state.nextButtons, 0u);
    EXPECT_EQ(PointCrouchMaskFor(state, 10), 0u) << "the last path's command is forgotten";
    EXPECT_EQ(state.pawnHandle, 301);
    EXPECT_EQ(state.commandKey, 0xDEF0u);
    EXPECT_EQ(state.sessionId, 10u);
    EXPECT_EQ(state.roundNumber, 6u);

    struct Row {
        const char* name;
        players::PlayerIdentity bot;
        bool armed;
        bool start;
    };
    // Slot and session decide the match, not the user id: 18 in place of 17 still starts.
    const Row rows[] = {
        {"its bot", kCrouchBot, true, true},
        {"its bot under another user id", {5, 18, 2001}, true, true},
        {"another slot", {6, 17, 2001}, true, false},
        {"another session", {5, 17, 2002}, true, false},
        {"no session", {5, 17, 0}, true, false},
        {"slot 64", {64, 17, 2001}, true, false},
        {"not armed", kCrouchBot, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PointCrouchInputState fresh;
        ArmPointCrouchInput(fresh, kCrouchBot, 300, 0xABC0, 9, 4);
        // Set after arming, so in the last row the flag alone can cause the refusal.
        fresh.armed = row.armed;
        EXPECT_EQ(TryStartPointCrouch(fresh, row.bot), row.start);
        EXPECT_EQ(fresh.started, row.start);
        EXPECT_FALSE(TryStartPointCrouch(fresh, row.bot)) << "once only";
    }
}

TEST(SniperPointCrouchInputTest, OnlyAStartedUnfailedCrouchIsHeldIntoTheNextRound) {
    struct Row {
        const char* name;
        bool started;
        bool failed;
        bool held;
    };
    const Row rows[] = {
        {"started", true, false, true},
        {"armed, not started", false, false, false},
        {"failed", true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PointCrouchInputState state;
        ArmPointCrouchInput(state, kCrouchBot, 300, 0xABC0, 9, 4);
        state.started = row.started;
        state.failed = row.failed;
        EXPECT_EQ(HoldPointCrouchInput(state, 7), row.held);
        EXPECT_EQ(state.held, row.held);
        EXPECT_EQ(state.armed, row.held);
        // Round 7 is taken over only when the hold succeeds; otherwise the state is disarmed and
        // keeps round 4 from arming.
        EXPECT_EQ(state.roundNumber, row.held ? 7u : 4u);
    }
}

}  // namespace
}  // namespace vorelix::sniper
