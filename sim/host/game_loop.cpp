#include "sim/host/game_loop.h"

#include <thread>
#include <utility>

namespace vorelix::sim::host {

GameLoop::GameLoop() = default;
GameLoop::~GameLoop() = default;

void GameLoop::SetFrameHandler(FrameHandler handler) {
    handler_ = std::move(handler);
}

void GameLoop::SetFrameGate(FrameHandler gate) {
    gate_ = std::move(gate);
}

void GameLoop::SetFrameThread(bool dedicated) {
    if (!dedicated) {
        frameThread_.reset();
    } else if (frameThread_ == nullptr) {
        frameThread_ = std::make_unique<FrameThread>();
    }
}

std::thread::id GameLoop::FrameThreadId() const noexcept {
    return frameThread_ != nullptr ? frameThread_->Id() : std::thread::id();
}

void GameLoop::Step() {
    if (gate_) {
        gate_();
    }
    ++frameCount_;
    ++tick_;
    if (virtualClock_ != nullptr) {
        virtualClock_->Advance(kFrameInterval.count());
    }
    if (!handler_) {
        return;
    }
    if (frameThread_ != nullptr) {
        frameThread_->Run(handler_);
    } else {
        handler_();
    }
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

}  // namespace vorelix::sim::host
