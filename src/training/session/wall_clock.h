#pragma once
// The time every usage operation takes: the steady clock, which measures durations, with the
// Unix wall clock, which dates them. Both come from the process clock (os/clock.h), so a test or
// the simulated server that installs a clock of its own moves them. Any thread.

#include <cstdint>

namespace vorelix::training {

struct WallClockStamp {
    std::int64_t steadyNs = 0;  // the process's steady clock, nanoseconds
    std::int64_t unixMs = 0;    // Unix milliseconds, never negative

    friend bool operator==(const WallClockStamp&, const WallClockStamp&) = default;
};

class WallClock {
  public:
    // The process clock now; a wall clock before 1970 reads as 0.
    static WallClockStamp NowMs() noexcept;
};

}  // namespace vorelix::training
