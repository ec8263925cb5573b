#pragma once
// The progress a kill reports in a Spray wave: the share of the round's targets down, rounded to
// the nearest percent (halves up), and never more than 95 so that only the round's result ends
// it.

#include <cstdint>

namespace vorelix::spray {

inline constexpr std::uint32_t kSprayKillProgressCap = 95;

// min(floor((100 * kills + floor(targets / 2)) / targets), 95) in exact integer arithmetic for
// every value (no overflow); 0 without targets, 95 once every target is down.
std::uint32_t SprayKillProgress(std::uint64_t kills, std::uint64_t targets) noexcept;

}  // namespace vorelix::spray
