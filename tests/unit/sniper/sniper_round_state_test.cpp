// The round state names and the two rules the round state sets: the movement latch armed only
// in ready with a session and bound input, the crouch input kept only in the active round or
// held across a scheduled restart.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "sniper/sniper_round_state.h"

namespace vorelix::sniper {
namespace {

// Checks three small pure functions of the round state by feeding them raw bytes or small tables,
// with no session or server behind them. Values 0 to 7 have a name, and 8, 9 and 255 stand for
// bytes outside that range, which must still give a printable text. The two rule tests then vary
// the state together with the flags each rule takes.
TEST(SniperRoundStateTest, NamesEachStateAndUnknownOutside) {
    const struct {
        std::uint8_t value;
        std::string_view name;
    } rows[] = {
        {0, "idle"},
        {1, "preparing"},
        {2, "frozen"},
        {3, "ready"},
        {4, "countdown"},
        {5, "active"},
        {6, "restart_scheduled"},
        {7, "completed"},
        {8, "unknown"},
        {9, "unknown"},
        {255, "unknown"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SniperRoundStateName(static_cast<SniperRoundState>(row.value)), row.name)
            << int{row.value};
    }
}

TEST(SniperRoundStateTest, OnlyReadyWithSessionAndBoundInputArmsTheMovementLatch) {
    // Goes one past the last named state, 7, so an unknown value must not arm the latch either.
    for (std::uint8_t value = 0; value <= 8; ++value) {
        const auto state = static_cast<SniperRoundState>(value);
        const bool ready = state == SniperRoundState::kReady;
        // The int conversion matters for the message: a std::uint8_t would be streamed as a
        // character, not a number.
        EXPECT_EQ(SniperRoundArmsMovementLatch(true, true, state), ready) << int{value};
        EXPECT_FALSE(SniperRoundArmsMovementLatch(false, true, state)) << int{value};
        EXPECT_FALSE(SniperRoundArmsMovementLatch(true, false, state)) << int{value};
    }
}

TEST(SniperRoundStateTest, CrouchInputStaysArmedInTheActiveRoundOrHeldAcrossARestart) {
    // The active round keeps the input whatever the flags say. A scheduled restart needs armed and
    // held together, so losing either one drops it, and in the other states listed even both flags
    // do not help.
    const struct {
        SniperRoundState state;
        bool armed;
        bool held;
        bool kept;
    } rows[] = {
        {SniperRoundState::kActive, false, false, true},
        {SniperRoundState::kActive, true, false, true},
        {SniperRoundState::kRestartScheduled, true, true, true},
        {SniperRoundState::kRestartScheduled, true, false, false},
        {SniperRoundState::kRestartScheduled, false, true, false},
        {SniperRoundState::kReady, true, true, false},
        {SniperRoundState::kCountdown, true, true, false},
        {SniperRoundState::kCompleted, true, true, false},
        {SniperRoundState::kIdle, true, true, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SniperRoundKeepsCrouchInputArmed(row.state, row.armed, row.held), row.kept)
            << SniperRoundStateName(row.state) << " armed " << row.armed << " held " << row.held;
    }
}

}  // namespace
}  // namespace vorelix::sniper
