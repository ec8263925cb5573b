// How the game walks a pawn through one tick: the input turned into world axes by the view yaw
// at 250 units a second, ground friction with its stop speed when there is none, the origin
// moved by the new velocity × the tick; a jump or a vertical velocity lifting the pawn into an
// arc under gravity that lands at the height it left from; and the ticks that move nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/walk/walk_move.h"

namespace vorelix::movement {
namespace {

using WalkVector = std::array<float, 3>;

constexpr float kWalkTick = 1.0F / 64.0F;
constexpr float kWalkTolerance = 1e-3F;

void ExpectWalkNear(const WalkVector& actual, const WalkVector& expected) {
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], kWalkTolerance) << "component " << i;
    }
}

TEST(WalkMoveTest, TheInputTurnedByTheViewYawSetsTheHorizontalVelocity) {
    const float diagonal = 250.0F * std::sqrt(2.0F);
    struct Case {
        const char* name;
        WalkInput input;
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
        // The input replaces whatever the pawn moved with.
        {"input over a running velocity",
         {1.0F, 0.0F, 0.0F},
         {-400.0F, 90.0F, 0.0F},
         {250.0F, 0.0F, 0.0F}},
        // A trimmed input scales the speed with it.
        {"a part of the input", {0.5F, 0.0F, 0.0F}, {}, {125.0F, 0.0F, 0.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WalkMotion before{{10.0F, -20.0F, 64.0F}, c.velocity, {}};
        const WalkMotion after = WalkMove::Step(before, c.input, kWalkTick);
        ExpectWalkNear(after.velocity, c.expected);
        // The origin moves horizontally only: the floor holds it.
        ExpectWalkNear(after.origin, {10.0F + c.expected[0] * kWalkTick,
                                      -20.0F + c.expected[1] * kWalkTick, 64.0F});
    }
}

TEST(WalkMoveTest, FrictionSlowsAPawnWithoutInputToRestWithItsStopSpeed) {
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
        // The tick's length scales the drop: a tenth of a second takes 130 of 250.
        {"a 0.1 s tick", {250.0F, 0.0F, 0.0F}, 0.1F, {120.0F, 0.0F, 0.0F}},
        {"a 0.1 s tick below the stop speed", {30.0F, 0.0F, 0.0F}, 0.1F, {0.0F, 0.0F, 0.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WalkMotion before{{0.0F, 0.0F, 8.0F}, c.velocity, {}};
        const WalkMotion after = WalkMove::Step(before, {}, c.seconds);
        ExpectWalkNear(after.velocity, c.expected);
        ExpectWalkNear(after.origin, {c.expected[0] * c.seconds, c.expected[1] * c.seconds, 8.0F});
    }
    // Rest from a motion toward -x and -y is plain zero, not a signed one.
    const WalkMotion rest = WalkMove::Step({{}, {-3.0F, -4.0F, 0.0F}, {}}, {}, kWalkTick);
    EXPECT_FALSE(std::signbit(rest.velocity[0]));
    EXPECT_FALSE(std::signbit(rest.velocity[1]));
}

TEST(WalkMoveTest, AWalkingPawnLetGoComesToRestAndStaysThere) {
    WalkMotion motion{{}, {250.0F, 0.0F, 0.0F}, {}};
    float speed = motion.velocity[0];
    int ticks = 0;
    while (motion.velocity[0] > 0.0F && ticks < 64) {
        motion = WalkMove::Step(motion, {}, kWalkTick);
        EXPECT_LT(motion.velocity[0], speed);
        EXPECT_GE(motion.velocity[0], 0.0F);
        speed = motion.velocity[0];
        ++ticks;
    }
    // 14 ticks from 250 down below the stop speed, then 6.5 a tick: 37.1 units in all.
    EXPECT_EQ(ticks, 26);
    const WalkVector rest = motion.origin;
    EXPECT_NEAR(rest[0], 37.10F, 0.01F);
    motion = WalkMove::Step(motion, {}, kWalkTick);
    EXPECT_EQ(motion.origin, rest);
    EXPECT_EQ(motion.velocity, (WalkVector{0.0F, 0.0F, 0.0F}));
}

// A flight from `motion` under `input` on every tick: its highest point, the tick it lands on
// (0: not within two seconds) and where it ends.
struct Flight {
    float apex = 0.0F;
    int landing = 0;
    WalkMotion end;
};

Flight Fly(WalkMotion motion, const WalkInput& input) {
    Flight flight{motion.origin[2], 0, motion};
    for (int tick = 1; tick <= 128 && flight.landing == 0; ++tick) {
        motion = WalkMove::Step(motion, input, kWalkTick);
        flight.apex = std::max(flight.apex, motion.origin[2]);
        flight.landing = motion.takeOffHeight ? 0 : tick;
    }
    flight.end = motion;
    return flight;
}

TEST(WalkMoveTest, AJumpOrAVerticalVelocityArcsUnderGravityBackToItsTakeOffHeight) {
    struct Case {
        const char* name;
        WalkMotion start;
        WalkInput input;  // every tick
        float apex;       // above the height it left from, sampled at the ticks
        int landing;
    };
    const Case cases[] = {
        // 301²/1600 = 56.63 at 0.376 s; tick 24 (0.375 s) is 56.625; down after 0.7525 s.
        {"a jump from the floor", {{0.0F, 0.0F, 64.0F}, {}, {}}, {0, 0, 0, true}, 56.625F, 49},
        // The move input steers in the air as on the floor; the arc is the same.
        {"a running jump", {{0.0F, 0.0F, 64.0F}, {}, {}}, {1, 0, 0, true}, 56.625F, 49},
        // A vertical velocity written into a pawn on the floor lifts it the same way:
        // 100²/1600 = 6.25, down after 0.25 s.
        {"a written lift", {{0.0F, 0.0F, 64.0F}, {0.0F, 0.0F, 100.0F}, {}}, {}, 6.25F, 16},
        // Downward from the floor it is back at once.
        {"a written fall", {{0.0F, 0.0F, 64.0F}, {0.0F, 0.0F, -50.0F}, {}}, {}, 0.0F, 1},
        // In the air already: it falls to where it left from; a jump there does nothing.
        {"falling from 10 up", {{0.0F, 0.0F, 74.0F}, {}, 64.0F}, {0, 0, 0, true}, 10.0F, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Flight flight = Fly(c.start, c.input);
        EXPECT_NEAR(flight.apex - 64.0F, c.apex, 1e-3F);
        EXPECT_EQ(flight.landing, c.landing);
        EXPECT_EQ(flight.end.origin[2], 64.0F);
        EXPECT_EQ(flight.end.velocity[2], 0.0F);
        EXPECT_FALSE(flight.end.takeOffHeight.has_value());
    }

    // In the air the take-off height rides along; a jump held on landing leaves again at once.
    WalkMotion motion = WalkMove::Step({{0.0F, 0.0F, 64.0F}, {}, {}}, {0, 0, 0, true}, kWalkTick);
    EXPECT_EQ(motion.takeOffHeight, 64.0F);
    EXPECT_FLOAT_EQ(motion.velocity[2], 301.0F - 800.0F * kWalkTick);
    const Flight held = Fly(motion, {0, 0, 0, true});
    EXPECT_EQ(WalkMove::Step(held.end, {0, 0, 0, true}, kWalkTick).takeOffHeight, 64.0F);
}

TEST(WalkMoveTest, APawnAtRestNeverFalls) {
    WalkMotion motion{{5.0F, 6.0F, 300.0F}, {}, {}};
    for (int tick = 0; tick < 64; ++tick) {
        motion = WalkMove::Step(motion, {}, kWalkTick);
    }
    EXPECT_EQ(motion, (WalkMotion{{5.0F, 6.0F, 300.0F}, {}, {}}));
}

TEST(WalkMoveTest, ATickThatIsNoLengthOrAnInputThatIsNoNumberMovesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const WalkMotion before{{1.0F, 2.0F, 3.0F}, {100.0F, 0.0F, 0.0F}, {}};
    struct Case {
        const char* name;
        WalkInput input;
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
        const WalkMotion after = WalkMove::Step(before, c.input, c.seconds);
        EXPECT_EQ(after.origin, before.origin);
        EXPECT_EQ(after.velocity, before.velocity);
    }
}

}  // namespace
}  // namespace vorelix::movement
