// The kill progress, exact for every kill and target count: below the target count the
// quotient (100 * kills + targets / 2) / targets is worked out bit by bit with a remainder kept
// below `targets`, so no intermediate value leaves 64 bits.

#include "spray/spray_kill_progress.h"

#include <algorithm>
#include <cstdint>

namespace vorelix::spray {
namespace {

// q * targets + rem, rem < targets, moved on by adding `add` (< targets) to the dividend.
void SprayKillProgressAdd(std::uint64_t& q, std::uint64_t& rem, std::uint64_t add,
                          std::uint64_t targets) noexcept {
    if (rem >= targets - add) {
        rem -= targets - add;
        ++q;
    } else {
        rem += add;
    }
}

}  // namespace

std::uint32_t SprayKillProgress(std::uint64_t kills, std::uint64_t targets) noexcept {
    if (targets == 0) {
        return 0;
    }
    if (kills >= targets) {
        return kSprayKillProgressCap;
    }
    // 100 = 0b1100100: the dividend starts as kills (q 0, rem kills) and is doubled for every
    // later bit, with kills added where the bit is set.
    constexpr std::uint64_t kHundred = 100;
    std::uint64_t q = 0;
    std::uint64_t rem = kills;
    for (int bit = 5; bit >= 0; --bit) {
        q *= 2;
        SprayKillProgressAdd(q, rem, rem, targets);
        if (((kHundred >> bit) & 1U) != 0) {
            SprayKillProgressAdd(q, rem, kills, targets);
        }
    }
    SprayKillProgressAdd(q, rem, targets / 2, targets);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(q, kSprayKillProgressCap));
}

}  // namespace vorelix::spray
