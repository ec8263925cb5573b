#pragma once
// SeededRandomSource: a random source whose bytes follow from a 64-bit seed alone (SplitMix64,
// eight bytes a step, little-endian), so that a run installed with it draws the same ids,
// orders and picks as every other run with that seed. For the simulated server and tests: its
// bytes are predictable, never fit for a secret.
//
// One state word moves by a fixed step per eight bytes, taken with one atomic add: draws from
// several threads each get a run of the stream of their own (which thread gets which depends on
// their order), and Reseed may run while others draw, a draw then reading either stream.

#include <atomic>
#include <cstdint>
#include <span>

#include "os/export.h"
#include "os/random_source.h"

namespace vorelix::os {

class VORELIX_OS_API SeededRandomSource final : public RandomSource {
  public:
    explicit SeededRandomSource(std::uint64_t seed) noexcept : state_(seed) {}

    // Always true: the stream never fails.
    bool Fill(std::span<std::uint8_t> bytes) noexcept override;
    // Starts the stream of `seed` from its beginning.
    void Reseed(std::uint64_t seed) noexcept { state_.store(seed, std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> state_;
};

}  // namespace vorelix::os
