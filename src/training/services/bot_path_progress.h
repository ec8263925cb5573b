#pragma once
// BotPathProgress: how far a bot has come along a short path, as the path movement's developer
// lines print it. Every length is horizontal (x and y only).
//
// With n points, the segment the bot runs is s = min(target index, n - 1) (0 without points),
// from point s - 1 (point 0 when s is 0) to point s. The total is the sum of all segments, the
// completed part the sum of the segments before s; the bot has travelled the completed part
// plus what it covered of the current segment (its length less the remaining distance, kept
// within the segment), the sum kept within the total. The percent is of the total, 0 for a
// total of at most 0.001. The target number is s + 1, or 0 without points.
//
// Pure; any thread.

#include <cstdint>
#include <span>

#include "players/player_view.h"

namespace vorelix::training {

struct BotPathProgress {
    std::uint64_t segment = 0;
    std::uint64_t targetNumber = 0;
    std::uint64_t pointCount = 0;
    float total = 0.0F;
    float completed = 0.0F;
    float currentLength = 0.0F;
    float remaining = 0.0F;
    float traveled = 0.0F;
    float percent = 0.0F;
};

// The horizontal distance between `a` and `b`.
float HorizontalDistance(const players::PlayerVector& a, const players::PlayerVector& b) noexcept;

// The progress of a bot `remaining` units short of the point its segment ends at.
BotPathProgress ComputeBotPathProgress(std::span<const players::PlayerVector> points,
                                       std::uint64_t target_index, float remaining) noexcept;

// The same, the remaining distance measured from `position` to the segment's end (0 without
// points).
BotPathProgress ComputeBotPathProgressAt(std::span<const players::PlayerVector> points,
                                         std::uint64_t target_index,
                                         const players::PlayerVector& position) noexcept;

}  // namespace vorelix::training
