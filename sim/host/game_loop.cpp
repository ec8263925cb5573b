#include "sim/host/game_loop.h"

#include <thread>

namespace vorelix::sim {

void GameLoop::Step() {
    ++frameCount_;
    ++tick_;
}

void GameLoop::Run(std::uint64_t frames) {
    for (std::uint64_t i = 0; i < frames; ++i) {
        Step();
    }
}

void GameLoop::RunRealtime(std::uint64_t frames, Clock::time_point start,
                           const WaitUntil& wait_until) {
    for (std::uint64_t i = 0; i < frames; ++i) {
        // Deadlines come from the start time, not from the previous frame, so that rounding
        // and wake-up latency do not add up over a long run.
        wait_until(start + kFrameInterval * static_cast<std::int64_t>(i));
        Step();
    }
}

void GameLoop::RunRealtime(std::uint64_t frames) {
    RunRealtime(frames, Clock::now(),
                [](Clock::time_point deadline) { std::this_thread::sleep_until(deadline); });
}

}  // namespace vorelix::sim
