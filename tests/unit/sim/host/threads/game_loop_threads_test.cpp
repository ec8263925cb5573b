// Frames handed to the dedicated frame thread: each runs there, one at a time, while the
// stepping thread waits, so state that both sides touch needs no lock of its own.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "os/clock.h"
#include "sim/host/game_loop.h"

namespace vorelix::sim::host {
namespace {

TEST(GameLoopFrameThread, FramesRunThereInTurnWithTheSteppingThread) {
    os::ManualClock clock;
    GameLoop loop;
    loop.SetVirtualClock(&clock);
    // Plain values written by both threads: the sanitizer sees any missing hand-off.
    std::vector<std::thread::id> threads;
    std::vector<std::int64_t> times;
    int shared = 0;
    loop.SetFrameHandler([&] {
        threads.push_back(std::this_thread::get_id());
        times.push_back(clock.SteadyNanoseconds());
        ++shared;
    });

    loop.Step();
    loop.SetFrameThread(true);
    ASSERT_TRUE(loop.HasFrameThread());
    const std::thread::id frameThread = loop.FrameThreadId();
    EXPECT_NE(frameThread, std::this_thread::get_id());
    for (int i = 0; i < 100; ++i) {
        loop.Step();
        ++shared;
    }
    EXPECT_EQ(shared, 201);
    // Switching on again keeps the same thread.
    loop.SetFrameThread(true);
    EXPECT_EQ(loop.FrameThreadId(), frameThread);
    loop.Run(3);
    loop.SetFrameThread(false);
    EXPECT_FALSE(loop.HasFrameThread());
    loop.Step();

    ASSERT_EQ(threads.size(), 105u);
    EXPECT_EQ(threads.front(), std::this_thread::get_id());
    for (std::size_t i = 1; i < 104; ++i) {
        EXPECT_EQ(threads[i], frameThread) << i;
    }
    EXPECT_EQ(threads.back(), std::this_thread::get_id());
    // Each frame saw the clock already moved one interval further, on either thread.
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(times[i], static_cast<std::int64_t>(i + 1) * 15'625'000) << i;
    }
    EXPECT_EQ(loop.FrameCount(), 105u);
}

TEST(GameLoopFrameThread, AFrameThatThrowsFailsTheStepAndTheThreadGoesOn) {
    GameLoop loop;
    loop.SetFrameThread(true);
    int frames = 0;
    loop.SetFrameHandler([&] {
        if (++frames == 2) {
            throw std::runtime_error("frame failed");
        }
    });
    loop.Step();
    EXPECT_THROW(loop.Step(), std::runtime_error);
    loop.Step();
    EXPECT_EQ(frames, 3);
}

}  // namespace
}  // namespace vorelix::sim::host
