// The kill progress: rounded to the nearest percent, halves up, capped at 95, 0 without
// targets, and exact (no overflow) for counts near the 64-bit limit.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "spray/spray_kill_progress.h"

namespace vorelix::spray {
namespace {

TEST(SprayKillProgressTest, RoundsToTheNearestPercentAndStopsAt95) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t kills;
        std::uint64_t targets;
        std::uint32_t progress;
    } rows[] = {
        {0, 0, 0},
        {5, 0, 0},
        {0, 3, 0},
        {1, 2, 50},
        {2, 2, 95},
        {1, 3, 33},
        {2, 3, 67},
        {3, 3, 95},
        {4, 3, 95},
        {1, 8, 13},   // 12.5 rounds up
        {1, 200, 1},  // 0.5 rounds up
        {1, 201, 0},  // just under a half
        {19, 20, 95},
        {39, 40, 95},  // 97.5, capped
        {1, 100, 1},
        {kMax - 1, kMax, 95},
        {kMax / 3, kMax, 33},
        {kMax / 2, kMax, 50},
        {kMax, kMax, 95},
        {kMax, 1, 95},
        {1, kMax, 0},
        // 100 * kills overflows 64 bits: 0.4 of the targets is exactly 40.
        {(kMax / 5) * 2, kMax, 40},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SprayKillProgress(row.kills, row.targets), row.progress)
            << row.kills << "/" << row.targets;
    }
}

}  // namespace
}  // namespace vorelix::spray
