#pragma once
// Time as the rest of the system sees it: a steady clock in nanoseconds for delays and
// durations, and the wall clock in Unix milliseconds for stamps written to files and messages.
//
// One clock serves the whole process (the simulated server and the plug-in share it), so that
// virtual time set by the simulator or a test reaches every scheduler, timeout and stamp. The
// system clock is in force until a caller installs another; the installer keeps the installed
// clock alive until it puts the previous one back. Reading the process clock is safe from any
// thread; installing one is done while nothing else reads time (start-up, test set-up).

#include <atomic>
#include <cstdint>

#include "os/export.h"

namespace vorelix::os {

class VORELIX_OS_API Clock {
  public:
    virtual ~Clock() = default;
    // Nanoseconds on a clock that never goes backwards; its origin means nothing.
    virtual std::int64_t SteadyNanoseconds() const noexcept = 0;
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t WallUnixMilliseconds() const noexcept = 0;
};

// The operating system's clocks (CLOCK_MONOTONIC and CLOCK_REALTIME).
class VORELIX_OS_API SystemClock final : public Clock {
  public:
    std::int64_t SteadyNanoseconds() const noexcept override;
    std::int64_t WallUnixMilliseconds() const noexcept override;
};

// A clock that moves only when told to, by one thread at a time; any thread may read it and
// sees each reading whole. The steady reading never goes backwards (Advance refuses negative
// steps, SetSteady earlier values); the wall clock may be set anywhere, as a real one may.
class VORELIX_OS_API ManualClock final : public Clock {
  public:
    explicit ManualClock(std::int64_t steady_ns = 0, std::int64_t wall_ms = 0) noexcept;

    std::int64_t SteadyNanoseconds() const noexcept override;
    std::int64_t WallUnixMilliseconds() const noexcept override;

    // Moves both clocks forward by `ns` (the wall clock by whole milliseconds accumulated from
    // it); false, and nothing changed, when `ns` is negative or the steady reading would pass
    // the largest signed 64-bit value.
    bool Advance(std::int64_t ns) noexcept;
    // Sets the steady reading; false, and nothing changed, when `ns` is earlier than it.
    bool SetSteady(std::int64_t ns) noexcept;
    void SetWallUnixMilliseconds(std::int64_t ms) noexcept;

  private:
    std::atomic<std::int64_t> steadyNs_;
    std::atomic<std::int64_t> wallMs_;
    // Nanoseconds advanced but not yet carried into the wall clock; touched by the writer only.
    std::int64_t wallRemainderNs_ = 0;
};

// A Windows FILETIME (100-nanosecond intervals since 1601-01-01 00:00:00 UTC, as its high and
// low words) as milliseconds since 1970-01-01 00:00:00 UTC, truncated towards zero. Pure, so that
// the Windows wall clock's arithmetic runs on every platform.
constexpr std::int64_t UnixMillisecondsFromFileTime(std::uint32_t high,
                                                    std::uint32_t low) noexcept {
    // 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
    constexpr std::int64_t kUnixEpochInFileTime = 116'444'736'000'000'000;
    const auto intervals =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    return (intervals - kUnixEpochInFileTime) / 10'000;
}

// The clock in force for the process; the system clock unless another is installed.
VORELIX_OS_API const Clock& ProcessClock() noexcept;
// Installs `clock` (null puts the system clock back) and returns the clock that was in force.
VORELIX_OS_API const Clock* SetProcessClock(const Clock* clock) noexcept;

inline std::int64_t SteadyNowNs() noexcept {
    return ProcessClock().SteadyNanoseconds();
}
inline std::int64_t WallNowMs() noexcept {
    return ProcessClock().WallUnixMilliseconds();
}

// Installs a clock for its own lifetime and puts the previous one back when destroyed.
class ScopedClockOverride {
  public:
    explicit ScopedClockOverride(const Clock& clock) noexcept
        : previous_(SetProcessClock(&clock)) {}
    ~ScopedClockOverride() { SetProcessClock(previous_); }
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

  private:
    const Clock* previous_;
};

}  // namespace vorelix::os
