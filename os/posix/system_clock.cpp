#include "os/clock.h"

#include <ctime>

namespace vorelix::os {
namespace {

std::int64_t Read(clockid_t id, std::int64_t divisor) noexcept {
    timespec now{};
    ::clock_gettime(id, &now);
    return (static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec) / divisor;
}

}  // namespace

std::int64_t SystemClock::SteadyNanoseconds() const noexcept {
    return Read(CLOCK_MONOTONIC, 1);
}

std::int64_t SystemClock::WallUnixMilliseconds() const noexcept {
    return Read(CLOCK_REALTIME, 1'000'000);
}

}  // namespace vorelix::os
