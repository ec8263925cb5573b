#pragma once
// GameLoop: the simulated server's frames. Tests step one frame at a time; the demo runs
// frames in real time at the server's 64 ticks a second. Each frame advances the frame count
// and the loop's tick by one, moves the virtual clock (when one is set) forward by one frame
// interval and then runs the frame handler (the server's GameFrame), either on the thread that
// steps the loop or, when asked, on one dedicated frame thread that the step hands the frame to
// and waits for.
//
// The loop knows nothing of the engine: whoever owns both sets the handler. Every call belongs
// to the thread that steps the loop (the game thread); the handler runs on the frame thread
// only while that thread waits for it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "os/clock.h"
#include "sim/host/frame_thread.h"

namespace vorelix::sim::host {

class GameLoop {
  public:
    static constexpr std::uint32_t kTicksPerSecond = 64;
    static constexpr std::chrono::nanoseconds kFrameInterval{1'000'000'000 / kTicksPerSecond};

    using Clock = std::chrono::steady_clock;
    // Blocks until the given time; the real-time runner's only contact with the clock.
    using WaitUntil = std::function<void(Clock::time_point)>;
    using FrameHandler = std::function<void()>;

    GameLoop();
    ~GameLoop();
    GameLoop(const GameLoop&) = delete;
    GameLoop& operator=(const GameLoop&) = delete;

    // What each frame runs; empty: frames only count.
    void SetFrameHandler(FrameHandler handler);
    // Called before each frame begins, on the stepping thread: a gate that may hold the frame
    // back until something outside the game is ready (the script runner's desk waits there for
    // the link to carry what is on its way). Empty: frames follow each other at once.
    void SetFrameGate(FrameHandler gate);
    // The process clock when the simulation owns it (tests, fast runs): each frame moves it
    // forward by one frame interval before the handler runs, so 64 frames span one second of
    // the process's time. Null (the default) leaves time to the system clock. The clock must
    // outlive the loop or be unset first.
    void SetVirtualClock(os::ManualClock* clock) noexcept { virtualClock_ = clock; }
    // The clock that SetVirtualClock set, or null.
    os::ManualClock* VirtualClock() const noexcept { return virtualClock_; }
    // True: later frames run on a dedicated frame thread, started now; false: on the stepping
    // thread again, the frame thread joined. Setting the current mode changes nothing.
    void SetFrameThread(bool dedicated);
    bool HasFrameThread() const noexcept { return frameThread_ != nullptr; }
    // The frame thread's id; the default id when frames run on the stepping thread.
    std::thread::id FrameThreadId() const noexcept;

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
    FrameHandler handler_;
    FrameHandler gate_;
    os::ManualClock* virtualClock_ = nullptr;
    std::unique_ptr<FrameThread> frameThread_;
};

}  // namespace vorelix::sim::host
