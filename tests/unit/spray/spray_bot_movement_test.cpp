// A Spray bot's walk to its peek by velocity writes: the velocity toward a point, the distance
// checks, one tick of each phase, and whole walks of a bot that moves as told or stands stuck.

#include "spray/spray_bot_movement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace vorelix::spray {
namespace {

using players::PlayerVector;
using Phase = SprayBotMovementPhase;

// Checks the movement from its parts up to whole walks: first the velocity and distance helpers,
// then single steps from a hand-made record, then a small simulation that feeds each step back
// into the next. A step takes a record and a position and returns the velocity to write, the next
// phase with its tick count, and flags for events on that tick. The caller has to copy the phase,
// the count and the crouch flag back into the record. Phases run from approach to settle, with
// braking between them unless the bot is already at its peek.
constexpr float kSprayMoveTestNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSprayMoveTestInf = std::numeric_limits<float>::infinity();

// A record walking at `speed` toward (0, 0, 0).
SprayBotMovement SprayMoveTestRecord(float speed, Phase phase = Phase::kApproach,
                                     std::int32_t phase_ticks = 0, bool crouch = false) {
    // The target and the brake and settle tick limits stay as the struct sets them. The step tests
    // rely on a target at the origin, so the position they pass is also the offset from the peek.
    SprayBotMovement movement;
    movement.bot = {.slot = 3, .sessionId = 11};
    movement.speed = speed;
    movement.phase = phase;
    movement.phaseTicks = phase_ticks;
    movement.crouchAtPeek = crouch;
    return movement;
}

float SprayMoveTestSpeedOf(const SprayBotMovementStep& step) {
    return std::hypot(step.velocityX, step.velocityY);
}

// Only x and y set the direction, and the z component stays 0: for (30, 40) at speed 100 the
// length is 50, giving 100 x 30 / 50 = 60 and 100 x 40 / 50 = 80. The distance never scales the
// speed down, and unusable input gives a zero velocity rather than NaN.
TEST(SprayBotMovementVelocityTest, ScalesTheHorizontalDirectionToTheSpeed) {
    const struct {
        const char* name;
        PlayerVector start;
        PlayerVector target;
        float speed;
        PlayerVector velocity;
    } rows[] = {
        {"along x", {0, 0, 0}, {100, 0, 0}, 250, {250, 0, 0}},
        {"3-4-5", {0, 0, 0}, {30, 40, 0}, 100, {60, 80, 0}},
        {"backwards from elsewhere", {10, 10, 5}, {-20, -30, 5}, 50, {-30, -40, 0}},
        {"a height difference does not tilt it", {0, 0, 0}, {0, 10, 500}, 215, {0, 215, 0}},
        {"a short step keeps the full speed", {0, 0, 0}, {0, -0.002F, 0}, 250, {0, -250, 0}},
        {"straight above: no direction", {5, 5, 0}, {5, 5, 64}, 250, {0, 0, 0}},
        {"at 0.001: too close", {0, 0, 0}, {0.001F, 0, 0}, 250, {0, 0, 0}},
        {"speed 0", {0, 0, 0}, {100, 0, 0}, 0, {0, 0, 0}},
        {"a negative speed", {0, 0, 0}, {100, 0, 0}, -250, {0, 0, 0}},
        {"a NaN speed", {0, 0, 0}, {100, 0, 0}, kSprayMoveTestNaN, {0, 0, 0}},
        {"an infinite speed", {0, 0, 0}, {100, 0, 0}, kSprayMoveTestInf, {0, 0, 0}},
        {"a NaN start", {kSprayMoveTestNaN, 0, 0}, {100, 0, 0}, 250, {0, 0, 0}},
        {"an infinite target", {0, 0, 0}, {kSprayMoveTestInf, 0, 0}, 250, {0, 0, 0}},
        {"a NaN height only", {0, 0, kSprayMoveTestNaN}, {100, 0, 0}, 250, {250, 0, 0}},
    };
    for (const auto& row : rows) {
        const PlayerVector velocity = HorizontalVelocityToward(row.start, row.target, row.speed);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(velocity[i], row.velocity[i], 1e-3F) << row.name << " component " << i;
        }
    }
}

// Both limits are inclusive, 3 units for the peek and 96 for the hide position, and both measure
// across the ground only. A NaN or infinite coordinate counts as not there, so a bad position
// cannot end a walk.
TEST(SprayBotMovementDistanceTest, PeekHideAndCrouchDistances) {
    EXPECT_TRUE(IsSprayBotAtPeek({3, 0, 0}, {0, 0, 0}));
    EXPECT_TRUE(IsSprayBotAtPeek({0, 0, 90}, {0, 0, 0})) << "height does not count";
    EXPECT_FALSE(IsSprayBotAtPeek({3.01F, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(IsSprayBotAtPeek({kSprayMoveTestNaN, 0, 0}, {0, 0, 0}));
    EXPECT_TRUE(IsSprayBotNearHidePosition({100, 72, 0}, {100, -24, 0}));
    EXPECT_TRUE(IsSprayBotNearHidePosition({57.6F, 76.8F, -300}, {0, 0, 0}));  // 96 across
    EXPECT_FALSE(IsSprayBotNearHidePosition({96.5F, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(IsSprayBotNearHidePosition({kSprayMoveTestInf, 0, 0}, {0, 0, 0}));

    // The rows fit speed x 0.18 held to 32..64: 200 gives 36 and 250 gives 45, while 150 would
    // give 27 and is raised to 32, and 400 would give 72 and is cut to 64.
    const struct {
        float speed;
        float distance;
    } crouch[] = {{250, 45}, {150, 32}, {400, 64}, {0, 32}, {200, 36}};
    for (const auto& row : crouch) {
        EXPECT_NEAR(SprayCrouchInputDistance(row.speed), row.distance, 1e-4F) << row.speed;
    }
}

// The press is reported for one tick only, and the started flag carried in the record is what
// stops a second one. At speed 250 the reach is 45 units, inclusive.
TEST(SprayBotMovementStepTest, CrouchInputStartsOnceForACrouchingBotInReach) {
    const struct {
        const char* name;
        bool crouch;
        bool started;
        float distance;
        bool starts;
    } rows[] = {
        {"in reach", true, false, 45, true},
        {"just outside", true, false, 45.5F, false},
        {"already pressed", true, true, 20, false},
        {"a standing bot", false, false, 20, false},
    };
    for (const auto& row : rows) {
        SprayBotMovement movement = SprayMoveTestRecord(250, Phase::kApproach, 0, row.crouch);
        movement.crouchInputStarted = row.started;
        const SprayBotMovementStep step = StepSprayBotMovement(movement, {row.distance, 0, 0});
        EXPECT_EQ(step.startCrouchInput, row.starts) << row.name;
        // The flag has to stay set on later ticks too, since the caller copies it back into the
        // record.
        EXPECT_EQ(step.crouchInputStarted, row.started || row.starts) << row.name;
    }
    // Pressed on the very tick it arrives, and never while settling.
    const SprayBotMovementStep arriving =
        StepSprayBotMovement(SprayMoveTestRecord(250, Phase::kApproach, 0, true), {2, 0, 0});
    // The press depends on the phase the record had when the tick began, so a bot that goes
    // straight from approach to settle still crouches.
    EXPECT_TRUE(arriving.startCrouchInput);
    EXPECT_TRUE(arriving.settling);
    EXPECT_FALSE(StepSprayBotMovement(SprayMoveTestRecord(250, Phase::kSettle, 0, true), {2, 0, 0})
                     .startCrouchInput);
}

// One tick from a given phase and count at a given distance (speed 250: braking distance
// 6 x 250 / 64 / 2 + 3 = 14.71875).
TEST(SprayBotMovementStepTest, OneTickOfEachPhase) {
    // The ticks column is the count before the step, and k in the row notes is the count after it.
    // The brake speed is the larger of a = speed x (6 - k) / 6, a straight fall to zero, and b =
    // (distance - 3) / (ticks left / 64), what is still needed to arrive in time, capped at the
    // record's speed. Ticks left are 7 - k, but at least 1.
    const struct {
        const char* name;
        Phase phase;
        std::int32_t ticks;
        float distance;
        Phase nextPhase;
        std::int32_t nextTicks;
        float speed;  // of the velocity written
        bool settling;
    } rows[] = {
        {"far: full speed", Phase::kApproach, 0, 500, Phase::kApproach, 0, 250, false},
        {"outside the braking distance", Phase::kApproach, 0, 14.75F, Phase::kApproach, 0, 250,
         false},
        // a = 5/6 x 250, b = 11.5 / (6/64) = 122.67.
        {"inside: brakes this tick", Phase::kApproach, 0, 14.5F, Phase::kBrake, 1, 208.333F, false},
        // k = 5: a = 41.67, b = 7 / (2/64) = 224.
        {"brake: still far enough to need speed", Phase::kBrake, 4, 10, Phase::kBrake, 5, 224,
         false},
        // k = 3: a = 125, b = 2 / (4/64) = 32.
        {"brake: falling off", Phase::kBrake, 2, 5, Phase::kBrake, 3, 125, false},
        // k = 7: a = 0, b = 17 x 64, capped at the speed.
        {"brake ticks run out beyond 16", Phase::kBrake, 6, 20, Phase::kBrake, 7, 250, false},
        {"brake ticks run out within 16", Phase::kBrake, 6, 16, Phase::kSettle, 0, 0, true},
        // k = 6: b = 13 x 64, capped at the speed.
        {"16 before the brake ticks ran", Phase::kBrake, 5, 16, Phase::kBrake, 6, 250, false},
        {"within 3 while approaching", Phase::kApproach, 0, 3, Phase::kSettle, 0, 0, true},
        {"within 3 while braking", Phase::kBrake, 1, 2.5F, Phase::kSettle, 0, 0, true},
        {"settling", Phase::kSettle, 0, 0, Phase::kSettle, 1, 0, false},
        {"settling, far away", Phase::kSettle, 6, 300, Phase::kSettle, 7, 0, false},
    };
    for (const auto& row : rows) {
        const SprayBotMovementStep step = StepSprayBotMovement(
            SprayMoveTestRecord(250, row.phase, row.ticks), {0, row.distance, 0});
        EXPECT_EQ(step.phase, row.nextPhase) << row.name;
        EXPECT_EQ(step.phaseTicks, row.nextTicks) << row.name;
        EXPECT_NEAR(SprayMoveTestSpeedOf(step), row.speed, 1e-2F) << row.name;
        // The bot stands on the positive y axis with the peek at the origin, so the right
        // direction is negative y with no sideways part.
        if (row.speed > 0) {
            EXPECT_LT(step.velocityY, 0.0F) << row.name << ": toward the peek";
            EXPECT_EQ(step.velocityX, 0.0F) << row.name;
        }
        // The flag marks only the tick that enters the settle phase; rows that start in that phase
        // expect it false.
        EXPECT_EQ(step.settling, row.settling) << row.name;
        EXPECT_FALSE(step.completed) << row.name;
    }
}

// The bot stands 40 units off its peek throughout, which shows that settling runs on its count
// alone and does not go back to walking.
TEST(SprayBotMovementStepTest, SettleCompletesOnItsLastTick) {
    for (std::int32_t ticks = 0; ticks < kSprayBotSettleTicks; ++ticks) {
        const SprayBotMovementStep step =
            StepSprayBotMovement(SprayMoveTestRecord(250, Phase::kSettle, ticks), {40, 0, 0});
        EXPECT_EQ(step.phaseTicks, ticks + 1);
        EXPECT_EQ(step.completed, ticks + 1 == kSprayBotSettleTicks) << ticks;
        EXPECT_EQ(step.velocityX, 0.0F);
        EXPECT_EQ(step.velocityY, 0.0F);
    }
}

// Of the angles only the yaw of 135 is kept, with pitch and roll zeroed. Crouching is remembered
// for later but not pressed yet, and the two generations, 4 for the session and 9 for the wave,
// must not be swapped.
TEST(SprayBotMovementStepTest, ANewRecordStartsApproachingTheStandingPeekPose) {
    content::SprayBotScenario entry;
    entry.peek_position.position = {120, -40, 16};
    entry.peek_position.angles = {10, 135, 5};
    entry.crouching = true;
    const SprayBotMovement movement =
        MakeSprayBotMovement({.slot = 7, .sessionId = 21}, 2, entry, 250, 4, 9);
    EXPECT_EQ(movement.bot.slot, 7);
    EXPECT_EQ(movement.bot.sessionId, 21U);
    EXPECT_EQ(movement.scenarioBotIndex, 2U);
    EXPECT_EQ(movement.target, (PlayerVector{120, -40, 16}));
    EXPECT_EQ(movement.targetAngles, (PlayerVector{0, 135, 0}));
    EXPECT_TRUE(movement.crouchAtPeek);
    EXPECT_FALSE(movement.crouchInputStarted);
    EXPECT_FALSE(movement.userCommandDriven);
    EXPECT_EQ(movement.speed, 250.0F);
    EXPECT_EQ(movement.brakeTicks, 6);
    EXPECT_EQ(movement.settleTicks, 8);
    EXPECT_EQ(movement.phaseTicks, 0);
    EXPECT_EQ(movement.phase, Phase::kApproach);
    EXPECT_EQ(movement.sessionGeneration, 4U);
    EXPECT_EQ(movement.waveGeneration, 9U);
}

// What a walk did, tick by tick, with the bot moved by each velocity for one tick (or not at
// all when it is stuck).
struct SprayMoveTestWalk {
    // The tick fields hold -1 until their event happens, so -1 at the end means it never did.
    int settledTick = -1;
    int completedTick = -1;
    int crouchTick = -1;
    int crouchPresses = 0;
    int brakeTicks = 0;
    float crouchDistance = 0;
    float settledDistance = 0;
    float fastest = 0;
    float farthest = 0;
};

// Ends at completion or at the tick limit, whichever comes first. The record and position are
// copies, so a caller can reuse its record for another walk.
SprayMoveTestWalk SprayMoveTestRun(SprayBotMovement movement, PlayerVector position, bool moves,
                                   int tick_limit = 1000) {
    SprayMoveTestWalk walk;
    for (int tick = 0; tick < tick_limit; ++tick) {
        // Measured before the move, so the crouch and settle distances tell where the bot stood
        // when the step decided.
        const float distance =
            std::hypot(position[0] - movement.target[0], position[1] - movement.target[1]);
        walk.farthest = std::max(walk.farthest, distance);
        const SprayBotMovementStep step = StepSprayBotMovement(movement, position);
        // Without these three copies each tick would start again from the first phase and the
        // crouch would be pressed over and over.
        movement.phase = step.phase;
        movement.phaseTicks = step.phaseTicks;
        movement.crouchInputStarted = step.crouchInputStarted;
        walk.fastest = std::max(walk.fastest, SprayMoveTestSpeedOf(step));
        walk.brakeTicks += step.phase == Phase::kBrake ? 1 : 0;
        if (step.startCrouchInput) {
            ++walk.crouchPresses;
            walk.crouchTick = tick;
            walk.crouchDistance = distance;
        }
        if (step.settling) {
            walk.settledTick = tick;
            walk.settledDistance = distance;
        }
        if (step.completed) {
            walk.completedTick = tick;
            return walk;
        }
        if (moves) {
            position[0] += step.velocityX * kSprayBotTickSeconds;
            position[1] += step.velocityY * kSprayBotTickSeconds;
        }
    }
    return walk;
}

// A bot that moves as told never passes its speed, brakes for at most the brake ticks, ends
// within 3 units of its peek and is at its peek exactly the settle ticks after it arrived.
TEST(SprayBotMovementWalkTest, AFreeBotStopsAtItsPeek) {
    // The last three starts are inside or close to the braking distance. From 10 units at speed
    // 250 the bot brakes at once, moving to about 6.7, 4.1 and 2.2 units, so it settles on tick 3
    // and completes on tick 11.
    const struct {
        float speed;
        PlayerVector start;
    } rows[] = {
        {250, {-500, 0, 30}}, {150, {300, 400, 0}}, {400, {-0.5F, 900, 0}},
        {215, {17, -13, 0}},  {250, {10, 0, 0}},    {400, {0, 21, 0}},
    };
    for (const auto& row : rows) {
        SprayBotMovement movement = SprayMoveTestRecord(row.speed, Phase::kApproach, 0, true);
        movement.target = {0, 0, 0};
        const SprayMoveTestWalk walk = SprayMoveTestRun(movement, row.start, true);
        const auto context = ::testing::Message() << "speed " << row.speed << " from "
                                                  << row.start[0] << "," << row.start[1];
        ASSERT_GE(walk.settledTick, 0) << context;
        EXPECT_EQ(walk.completedTick - walk.settledTick, kSprayBotSettleTicks) << context;
        EXPECT_LE(walk.settledDistance, kSprayBotArrivalDistance + 1e-3F) << context;
        EXPECT_LE(walk.brakeTicks, kSprayBotBrakeTicks) << context;
        // The small margin covers float rounding when a direction is scaled to the speed.
        EXPECT_LE(walk.fastest, row.speed * (1 + 1e-5F)) << context;
        // The start must remain the farthest point, so a bot that overshot its peek by more than
        // that distance would fail here.
        EXPECT_LE(walk.farthest, std::hypot(row.start[0], row.start[1]) + 1e-3F) << context;
        EXPECT_EQ(walk.crouchPresses, 1) << context;
        EXPECT_LE(walk.crouchDistance, SprayCrouchInputDistance(row.speed)) << context;
        EXPECT_LE(walk.crouchTick, walk.settledTick) << context;
    }
}

// A bot that does not move: stuck within 16 units it settles once the braking has run its ticks;
// stuck farther out it keeps pushing and never settles.
TEST(SprayBotMovementWalkTest, AStuckBotSettlesOnlyWithin16AfterBraking) {
    // Starting 10 units out is inside the braking distance of 14.72 but beyond the arrival
    // distance of 3, so only running out of brake ticks can settle this bot.
    SprayBotMovement movement = SprayMoveTestRecord(250);
    const SprayMoveTestWalk near = SprayMoveTestRun(movement, {10, 0, 0}, false);
    EXPECT_EQ(near.settledTick, kSprayBotBrakeTicks) << "6 brake ticks, settled on the 7th";
    EXPECT_EQ(near.completedTick, kSprayBotBrakeTicks + kSprayBotSettleTicks);
    EXPECT_NEAR(near.settledDistance, 10, 1e-4F);

    // At 250 a bot 20 units out would never start braking. At 400 it does, and 20 is still beyond
    // the 16 within which running out of brake ticks settles it.
    movement.speed = 400;  // braking distance 21.75
    const SprayMoveTestWalk far = SprayMoveTestRun(movement, {20, 0, 0}, false, 200);
    EXPECT_EQ(far.settledTick, -1);
    EXPECT_EQ(far.completedTick, -1);
    // The bot brakes from the first tick to the limit of 200, so the count goes far past the brake
    // ticks and the speed stays capped at 400.
    EXPECT_EQ(far.brakeTicks, 200);
    EXPECT_NEAR(far.fastest, 400, 1e-2F);
}

}  // namespace
}  // namespace vorelix::spray
