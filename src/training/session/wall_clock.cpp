/*
 * Builds the stamp from two successive reads of the process clock, wall time first, then steady
 * time.
 */
#include "training/session/wall_clock.h"

#include "os/clock.h"

namespace vorelix::training {

WallClockStamp WallClock::NowMs() noexcept {
    const os::Clock& clock = os::ProcessClock();
    const std::int64_t unix_ms = clock.WallUnixMilliseconds();
    return WallClockStamp{clock.SteadyNanoseconds(), unix_ms > 0 ? unix_ms : 0};
}

}  // namespace vorelix::training
