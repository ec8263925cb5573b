// Frames of the simulated server, with the real-time runner's clock replaced.

#include <gtest/gtest.h>

#include <vector>

#include "sim/host/game_loop.h"

namespace vorelix::sim::host {
namespace {

TEST(GameLoop, RealtimeFramesStartOnTheSixtyFourHertzGrid) {
    GameLoop loop;
    loop.Step();
    const GameLoop::Clock::time_point start{std::chrono::seconds(100)};
    std::vector<GameLoop::Clock::time_point> deadlines;
    loop.RunRealtime(129, start,
                     [&](GameLoop::Clock::time_point deadline) { deadlines.push_back(deadline); });
    ASSERT_EQ(deadlines.size(), 129u);
    EXPECT_EQ(deadlines.front(), start);
    EXPECT_EQ(deadlines[1] - start, std::chrono::microseconds(15625));
    // Two seconds of game time land exactly on the grid, with no drift.
    EXPECT_EQ(deadlines[128] - start, std::chrono::seconds(2));
    EXPECT_EQ(loop.FrameCount(), 130u);
    EXPECT_EQ(loop.Tick(), 130u);

    loop.Run(5);
    EXPECT_EQ(loop.Tick(), 135u);
}

}  // namespace
}  // namespace vorelix::sim::host
