#include "os/clock.h"

#include <windows.h>

namespace vorelix::os {
namespace {

// Ticks per second of the performance counter: fixed at boot, so read once.
std::int64_t CounterFrequency() noexcept {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value{};
        ::QueryPerformanceFrequency(&value);
        return value.QuadPart > 0 ? value.QuadPart : 1;
    }();
    return frequency;
}

}  // namespace

std::int64_t SystemClock::SteadyNanoseconds() const noexcept {
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    const std::int64_t frequency = CounterFrequency();
    // Whole seconds and the remainder apart, so that the product cannot overflow.
    const std::int64_t seconds = counter.QuadPart / frequency;
    const std::int64_t rest = counter.QuadPart % frequency;
    return seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency;
}

std::int64_t SystemClock::WallUnixMilliseconds() const noexcept {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    return UnixMillisecondsFromFileTime(now.dwHighDateTime, now.dwLowDateTime);
}

}  // namespace vorelix::os
