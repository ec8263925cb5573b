// The pure parts of bot path movement: the time limit, the progress of a bot along its path, the
// horizontal direction, the moves and buttons of a steering command and the outcome names.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_path_progress.h"

namespace vorelix::training {
namespace {

using players::PlayerVector;

// Feeds fixed inputs to the free functions behind bot path movement and compares the results, with
// no server, clock or service object. Each test but the last walks a table whose rows can be
// worked out by hand. Lengths, progress and directions are horizontal throughout, so several rows
// add height just to show that it changes nothing.
TEST(BotPathMovementTest, TimeoutIsTheLengthAtTheTimingSpeedWithItsMargins) {
    // The seconds are the length over the speed plus 2, plus 1 more for a third point, and at
    // least 4. Three points: 600 + 400 units at 250 is 4, and 4 + 2 + 1 = 7. Commands: 700 at 200
    // is 3.5, plus 2 is 5.5. The first row gives 0.4 + 2 = 2.4 and is raised to 4.
    const struct {
        const char* label;
        std::vector<PlayerVector> points;
        bool userCmd;
        float speed;
        float expected;
    } cases[] = {
        {"short path raised to four seconds", {{0, 0, 0}, {100, 0, 0}}, false, 250, 4.0F},
        {"three points add a second", {{0, 0, 0}, {600, 0, 0}, {600, 400, 50}}, false, 250, 7.0F},
        {"commands time at 200 whatever the speed", {{0, 0, 0}, {0, 700, 0}}, true, 0, 5.5F},
        {"commands ignore a fast speed", {{0, 0, 0}, {0, 700, 0}}, true, 5000, 5.5F},
        {"height is not length", {{0, 0, 0}, {0, 0, 5000}}, false, 250, 4.0F},
        {"a slow speed counts as 1", {{0, 0, 0}, {30, 0, 0}}, false, 0.25F, 32.0F},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(ComputeBotPathTimeout(c.points, c.userCmd, c.speed), c.expected) << c.label;
    }
}

TEST(BotPathMovementTest, ProgressCountsCompletedSegmentsAndTheCoveredPartOfTheCurrentOne) {
    // Two segments of 100 units, so the total is 200 and the percentage is half the distance
    // traveled.
    const std::vector<PlayerVector> corner = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
    // The covered part is the current segment's length less the straight distance to the target,
    // never below 0. On the landing leg 60 remain, so 100 + (100 - 60) = 140 is traveled, or 70
    // percent. Behind the start 150 remain of 100, which counts as 0. A path without horizontal
    // length reports 0 percent.
    const struct {
        const char* label;
        std::vector<PlayerVector> points;
        std::uint64_t target;
        PlayerVector position;
        float total, completed, current, remaining, traveled, percent;
        // Counted from 1 for display, so index 2 is shown as 3; 0 means there is no point at all.
        std::uint64_t targetNumber;
    } cases[] = {
        {"landing leg", corner, 2, {100, 40, 0}, 200, 100, 100, 60, 140, 70, 3},
        {"past the take-off point", corner, 1, {130, 0, 0}, 200, 0, 100, 30, 70, 35, 2},
        {"behind the start keeps 0", corner, 1, {-50, 0, 0}, 200, 0, 100, 150, 0, 0, 2},
        {"a target beyond the last point", corner, 7, {100, 100, 0}, 200, 100, 100, 0, 200, 100, 3},
        {"height is ignored", {{0, 0, 0}, {0, 0, 900}}, 1, {0, 0, 450}, 0, 0, 0, 0, 0, 0, 2},
        {"no points", {}, 1, {5, 5, 5}, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const BotPathProgress progress = ComputeBotPathProgressAt(c.points, c.target, c.position);
        EXPECT_FLOAT_EQ(progress.total, c.total);
        EXPECT_FLOAT_EQ(progress.completed, c.completed);
        EXPECT_FLOAT_EQ(progress.currentLength, c.current);
        EXPECT_FLOAT_EQ(progress.remaining, c.remaining);
        EXPECT_FLOAT_EQ(progress.traveled, c.traveled);
        EXPECT_FLOAT_EQ(progress.percent, c.percent);
        EXPECT_EQ(progress.targetNumber, c.targetNumber);
        EXPECT_EQ(progress.pointCount, c.points.size());
    }
    // A remaining distance given outright (the last sample's) is used as it is.
    EXPECT_FLOAT_EQ(ComputeBotPathProgress(corner, 2, 25.0F).traveled, 175.0F);
}

TEST(BotPathMovementTest, DirectionIsHorizontalAndZeroWithinAThousandth) {
    // The first row has length 5 over x and y, giving 3/5 and 4/5. A gap of 0.0005 is too short to
    // give a direction, while 0.01 already gives a full unit vector.
    const struct {
        PlayerVector from, to, expected;
    } cases[] = {
        {{0, 0, 0}, {3, 4, 90}, {0.6F, 0.8F, 0}},
        {{10, 10, 0}, {10, 10.0005F, 0}, {0, 0, 0}},
        {{10, 10, 0}, {10, 10.01F, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 50}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const PlayerVector direction = ComputeHorizontalDirection(c.from, c.to);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(direction[i], c.expected[i], 1e-4F) << c.to[0] << " " << c.to[1];
        }
    }
}

TEST(BotPathMovementTest, SteeringTurnsTheDirectionIntoTheViewAndPressesItsButtons) {
    // Yaw 0 looks along +x and yaw 90 along +y, so a target on +y is straight ahead at 90 and to
    // the left at 0. The rows show 0x8 for forward, 0x10 for back, 0x200 for left and 0x400 for
    // right. Moves of 0.04 are kept but press nothing.
    const struct {
        PlayerVector direction;
        float yaw;
        float forward, left;
        std::uint64_t buttons;
    } cases[] = {
        {{1, 0, 0}, 0, 1, 0, 0x8},
        {{0, 1, 0}, 90, 1, 0, 0x8},
        {{0, 1, 0}, 0, 0, 1, 0x200},
        {{0, 1, 0}, 180, 0, -1, 0x400},
        {{0, 1, 0}, -90, -1, 0, 0x10},
        {{0.6F, 0.8F, 0}, 0, 0.6F, 0.8F, 0x208},
        {{0.04F, -0.04F, 0}, 0, 0.04F, -0.04F, 0},
        {{0, 0, 0}, 45, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.direction[0] << "," << c.direction[1] << " yaw " << c.yaw);
        const BotPathUserCmdSteering steering = SteerBotPathUserCmd(c.direction, c.yaw);
        // The sine and cosine of a right angle are not exact in floating point, hence the
        // tolerance.
        EXPECT_NEAR(steering.forwardMove, c.forward, 1e-5F);
        EXPECT_NEAR(steering.leftMove, c.left, 1e-5F);
        EXPECT_EQ(steering.buttons, c.buttons);
    }
}

TEST(BotPathMovementTest, OutcomeNames) {
    EXPECT_EQ(BotPathMovementOutcomeName(kBotPathOutcomeReachedDestination), "reached-destination");
    EXPECT_EQ(BotPathMovementOutcomeName(kBotPathOutcomeTimedOut), "timed-out");
    // A value that is neither outcome still gets a printable name.
    EXPECT_EQ(BotPathMovementOutcomeName(2), "unknown");
}

}  // namespace
}  // namespace vorelix::training
