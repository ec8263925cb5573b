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

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116'444'736'000'000'000;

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
    const std::int64_t intervals =
        (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (intervals - kUnixEpochInFileTime) / 10'000;
}

}  // namespace vorelix::os
