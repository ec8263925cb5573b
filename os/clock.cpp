#include "os/clock.h"

#include <limits>

namespace vorelix::os {
namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

constinit const SystemClock g_system_clock;
// Null means the system clock; kept separate so that no static-initialisation order matters.
std::atomic<const Clock*> g_process_clock{nullptr};

}  // namespace

ManualClock::ManualClock(std::int64_t steady_ns, std::int64_t wall_ms) noexcept
    : steadyNs_(steady_ns), wallMs_(wall_ms) {}

std::int64_t ManualClock::SteadyNanoseconds() const noexcept {
    return steadyNs_.load(std::memory_order_acquire);
}

std::int64_t ManualClock::WallUnixMilliseconds() const noexcept {
    return wallMs_.load(std::memory_order_acquire);
}

bool ManualClock::Advance(std::int64_t ns) noexcept {
    const std::int64_t steady = steadyNs_.load(std::memory_order_relaxed);
    if (ns < 0 || steady > std::numeric_limits<std::int64_t>::max() - ns) {
        return false;
    }
    steadyNs_.store(steady + ns, std::memory_order_release);
    // Carrying the remainder keeps many small steps from losing wall time.
    wallRemainderNs_ += ns % kNsPerMs;
    const std::int64_t carried = wallRemainderNs_ / kNsPerMs;
    wallRemainderNs_ %= kNsPerMs;
    wallMs_.fetch_add(ns / kNsPerMs + carried, std::memory_order_acq_rel);
    return true;
}

bool ManualClock::SetSteady(std::int64_t ns) noexcept {
    if (ns < steadyNs_.load(std::memory_order_relaxed)) {
        return false;
    }
    steadyNs_.store(ns, std::memory_order_release);
    return true;
}

void ManualClock::SetWallUnixMilliseconds(std::int64_t ms) noexcept {
    wallMs_.store(ms, std::memory_order_release);
}

const Clock& ProcessClock() noexcept {
    const Clock* clock = g_process_clock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : g_system_clock;
}

const Clock* SetProcessClock(const Clock* clock) noexcept {
    const Clock* previous = g_process_clock.exchange(clock, std::memory_order_acq_rel);
    return previous != nullptr ? previous : &g_system_clock;
}

}  // namespace vorelix::os
