#pragma once
// GameLoop: the simulated server's frames. Tests step one frame at a time; the demo runs
// frames in real time at the server's 64 ticks a second. Each frame advances the frame count
// and the server tick by one. Game thread only.

#include <chrono>
#include <cstdint>
#include <functional>

namespace vorelix::sim {

class GameLoop {
  public:
    static constexpr std::uint32_t kTicksPerSecond = 64;
    static constexpr std::chrono::nanoseconds kFrameInterval{1'000'000'000 / kTicksPerSecond};

    using Clock = std::chrono::steady_clock;
    // Blocks until the given time; the real-time runner's only contact with the clock.
    using WaitUntil = std::function<void(Clock::time_point)>;

    void Step();
    // Runs `frames` frames back to back.
    void Run(std::uint64_t frames);
    // Runs `frames` frames, frame k (from 0) starting at `start` + k frame intervals; a late
    // frame is not made up by skipping, the next one simply starts at once.
    void RunRealtime(std::uint64_t frames, Clock::time_point start, const WaitUntil& wait_until);
    // The same on the steady clock, starting now.
    void RunRealtime(std::uint64_t frames);

    std::uint64_t FrameCount() const noexcept { return frameCount_; }
    std::uint64_t Tick() const noexcept { return tick_; }

  private:
    std::uint64_t frameCount_ = 0;
    std::uint64_t tick_ = 0;
};

}  // namespace vorelix::sim
