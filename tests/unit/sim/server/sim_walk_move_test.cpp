// How the simulated game walks a pawn through one tick: the input turned into world axes by the
// view yaw at 250 units a second, ground friction with its stop speed when there is none, the
// origin moved by the new velocity × the tick, and the ticks that move nothing.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "sim/server/sim_walk_move.h"

namespace vorelix::sim::server {
namespace {

using WalkVector = std::array<float, 3>;

constexpr float kWalkTick = 1.0F / 64.0F;
constexpr float kWalkTolerance = 1e-3F;

void ExpectWalkNear(const WalkVector& actual, const WalkVector& expected) {
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], kWalkTolerance) << "component " << i;
    }
}

TEST(SimWalkMoveTest, TheInputTurnedByTheViewYawSetsTheHorizontalVelocity) {
    const float diagonal = 250.0F * std::sqrt(2.0F);
    struct Case {
        const char* name;
        SimWalkInput input;
        WalkVector velocity;  // what the pawn moved with before
        WalkVector expected;  // its velocity after; the origin moves by it × the tick
    };
    const Case cases[] = {
        {"forward along +x", {1.0F, 0.0F, 0.0F}, {}, {250.0F, 0.0F, 0.0F}},
        {"forward at yaw 90 along +y", {1.0F, 0.0F, 90.0F}, {}, {0.0F, 250.0F, 0.0F}},
        {"back at yaw 180 along +x", {-1.0F, 0.0F, 180.0F}, {}, {250.0F, 0.0F, 0.0F}},
        {"left at yaw 0 along +y", {0.0F, 1.0F, 0.0F}, {}, {0.0F, 250.0F, 0.0F}},
        {"right at yaw 90 along +x", {0.0F, -1.0F, 90.0F}, {}, {250.0F, 0.0F, 0.0F}},
        {"forward and left at yaw 45", {1.0F, 1.0F, 45.0F}, {}, {0.0F, diagonal, 0.0F}},
        {"forward at yaw -90 along -y", {1.0F, 0.0F, -90.0F}, {}, {0.0F, -250.0F, 0.0F}},
        // The input replaces whatever the pawn moved with; the vertical part is kept.
        {"input over a running velocity",
         {1.0F, 0.0F, 0.0F},
         {-400.0F, 90.0F, 30.0F},
         {250.0F, 0.0F, 30.0F}},
        // A trimmed input scales the speed with it.
        {"a part of the input", {0.5F, 0.0F, 0.0F}, {}, {125.0F, 0.0F, 0.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimWalkMotion before{{10.0F, -20.0F, 64.0F}, c.velocity};
        const SimWalkMotion after = SimWalkMove::Step(before, c.input, kWalkTick);
        ExpectWalkNear(after.velocity, c.expected);
        // The origin moves horizontally only: the floor holds it.
        ExpectWalkNear(after.origin, {10.0F + c.expected[0] * kWalkTick,
                                      -20.0F + c.expected[1] * kWalkTick, 64.0F});
    }
}

TEST(SimWalkMoveTest, FrictionSlowsAPawnWithoutInputToRestWithItsStopSpeed) {
    struct Case {
        const char* name;
        WalkVector velocity;
        float seconds;
        WalkVector expected;
    };
    const Case cases[] = {
        // Above the stop speed the speed drops by speed × 5.2 × the tick.
        {"250 along +x", {250.0F, 0.0F, 0.0F}, kWalkTick, {229.6875F, 0.0F, 0.0F}},
        {"the direction is kept", {-150.0F, 200.0F, 0.0F}, kWalkTick, {-137.8125F, 183.75F, 0.0F}},
        // Below it, by 80 × 5.2 × the tick: 6.5 a tick at 64 ticks a second.
        {"40 below the stop speed", {0.0F, -40.0F, 0.0F}, kWalkTick, {0.0F, -33.5F, 0.0F}},
        {"the stop speed itself", {80.0F, 0.0F, 0.0F}, kWalkTick, {73.5F, 0.0F, 0.0F}},
        // Never past rest.
        {"5 comes to rest", {3.0F, 4.0F, 0.0F}, kWalkTick, {0.0F, 0.0F, 0.0F}},
        {"at rest stays", {0.0F, 0.0F, 0.0F}, kWalkTick, {0.0F, 0.0F, 0.0F}},
        // The vertical part is neither slowed nor moves the pawn.
        {"vertical untouched", {250.0F, 0.0F, -12.0F}, kWalkTick, {229.6875F, 0.0F, -12.0F}},
        // The tick's length scales the drop: a tenth of a second takes 130 of 250.
        {"a 0.1 s tick", {250.0F, 0.0F, 0.0F}, 0.1F, {120.0F, 0.0F, 0.0F}},
        {"a 0.1 s tick below the stop speed", {30.0F, 0.0F, 0.0F}, 0.1F, {0.0F, 0.0F, 0.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimWalkMotion before{{0.0F, 0.0F, 8.0F}, c.velocity};
        const SimWalkMotion after = SimWalkMove::Step(before, {}, c.seconds);
        ExpectWalkNear(after.velocity, c.expected);
        ExpectWalkNear(after.origin, {c.expected[0] * c.seconds, c.expected[1] * c.seconds, 8.0F});
    }
    // Rest from a motion toward -x and -y is plain zero, not a signed one.
    const SimWalkMotion rest = SimWalkMove::Step({{}, {-3.0F, -4.0F, 0.0F}}, {}, kWalkTick);
    EXPECT_FALSE(std::signbit(rest.velocity[0]));
    EXPECT_FALSE(std::signbit(rest.velocity[1]));
}

TEST(SimWalkMoveTest, AWalkingPawnLetGoComesToRestAndStaysThere) {
    SimWalkMotion motion{{}, {250.0F, 0.0F, 0.0F}};
    float speed = motion.velocity[0];
    int ticks = 0;
    while (motion.velocity[0] > 0.0F && ticks < 64) {
        motion = SimWalkMove::Step(motion, {}, kWalkTick);
        EXPECT_LT(motion.velocity[0], speed);
        EXPECT_GE(motion.velocity[0], 0.0F);
        speed = motion.velocity[0];
        ++ticks;
    }
    // 14 ticks from 250 down below the stop speed, then 6.5 a tick: 37.1 units in all.
    EXPECT_EQ(ticks, 26);
    const WalkVector rest = motion.origin;
    EXPECT_NEAR(rest[0], 37.10F, 0.01F);
    motion = SimWalkMove::Step(motion, {}, kWalkTick);
    EXPECT_EQ(motion.origin, rest);
    EXPECT_EQ(motion.velocity, (WalkVector{0.0F, 0.0F, 0.0F}));
}

TEST(SimWalkMoveTest, ATickThatIsNoLengthOrAnInputThatIsNoNumberMovesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const SimWalkMotion before{{1.0F, 2.0F, 3.0F}, {100.0F, 0.0F, 0.0F}};
    struct Case {
        const char* name;
        SimWalkInput input;
        float seconds;
    };
    const Case cases[] = {
        {"zero tick", {1.0F, 0.0F, 0.0F}, 0.0F},
        {"negative tick", {}, -kWalkTick},
        {"NaN tick", {1.0F, 0.0F, 0.0F}, nan},
        {"infinite tick", {}, infinity},
        {"NaN forward", {nan, 0.0F, 0.0F}, kWalkTick},
        {"infinite yaw", {1.0F, 0.0F, infinity}, kWalkTick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimWalkMotion after = SimWalkMove::Step(before, c.input, c.seconds);
        EXPECT_EQ(after.origin, before.origin);
        EXPECT_EQ(after.velocity, before.velocity);
    }
}

}  // namespace
}  // namespace vorelix::sim::server
