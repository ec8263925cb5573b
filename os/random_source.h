#pragma once
// Random bytes from the operating system's nondeterministic generator: getrandom on Linux,
// BCryptGenRandom with the system-preferred generator on Windows. Ids and seeds that must differ
// between runs are drawn here.
//
// As with the clock, one source serves the whole process, so that a test or the simulated server
// can install a source of its own (a fixed sequence, or one that fails) and reach every caller.
// The system source is in force until a caller installs another; the installer keeps it alive
// until it puts the previous one back. Drawing is safe from any thread as far as the source in
// force is (the system source is); installing one is done while nothing else draws.

#include <atomic>
#include <cstdint>
#include <span>

#include "os/export.h"

namespace vorelix::os {

class VORELIX_OS_API RandomSource {
  public:
    virtual ~RandomSource() = default;
    // Fills every byte of `bytes`; false when the generator failed, and then the bytes are not
    // to be used (some may have been written).
    virtual bool Fill(std::span<std::uint8_t> bytes) noexcept = 0;
};

// The operating system's generator.
class VORELIX_OS_API SystemRandomSource final : public RandomSource {
  public:
    bool Fill(std::span<std::uint8_t> bytes) noexcept override;
};

// The source in force for the process; the system source unless another is installed.
VORELIX_OS_API RandomSource& ProcessRandomSource() noexcept;
// Installs `source` (null puts the system source back) and returns the source that was in force.
VORELIX_OS_API RandomSource* SetProcessRandomSource(RandomSource* source) noexcept;

inline bool FillRandomBytes(std::span<std::uint8_t> bytes) noexcept {
    return ProcessRandomSource().Fill(bytes);
}

// Installs a source for its own lifetime and puts the previous one back when destroyed.
class ScopedRandomOverride {
  public:
    explicit ScopedRandomOverride(RandomSource& source) noexcept
        : previous_(SetProcessRandomSource(&source)) {}
    ~ScopedRandomOverride() { SetProcessRandomSource(previous_); }
    ScopedRandomOverride(const ScopedRandomOverride&) = delete;
    ScopedRandomOverride& operator=(const ScopedRandomOverride&) = delete;

  private:
    RandomSource* previous_;
};

}  // namespace vorelix::os
