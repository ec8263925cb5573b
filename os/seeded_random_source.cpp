#include "os/seeded_random_source.h"

#include <cstddef>

namespace vorelix::os {
namespace {

// SplitMix64's step (the golden ratio's fraction) and its output mix.
constexpr std::uint64_t kSplitMixStep = 0x9E3779B97F4A7C15ULL;

constexpr std::uint64_t SplitMixOutput(std::uint64_t state) noexcept {
    state = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9ULL;
    state = (state ^ (state >> 27)) * 0x94D049BB133111EBULL;
    return state ^ (state >> 31);
}

}  // namespace

bool SeededRandomSource::Fill(std::span<std::uint8_t> bytes) noexcept {
    const std::uint64_t steps = (bytes.size() + 7) / 8;
    std::uint64_t state = state_.fetch_add(steps * kSplitMixStep, std::memory_order_relaxed);
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        state += kSplitMixStep;
        std::uint64_t word = SplitMixOutput(state);
        // Little-endian whatever the machine, so that a seed means the same bytes everywhere.
        for (std::size_t i = at; i < bytes.size() && i < at + 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(word);
            word >>= 8;
        }
    }
    return true;
}

}  // namespace vorelix::os
