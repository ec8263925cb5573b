/*
 * Places a runner on a path of points, given the index of the point it heads for and the distance
 * left to it. One function sums the leg lengths and takes that distance as given; the other
 * measures it from a position and hands over to the first, so both share one calculation and no
 * state.
 */
#include "training/services/bot_path_progress.h"

#include <algorithm>
#include <cmath>

namespace vorelix::training {

float HorizontalDistance(const players::PlayerVector& a, const players::PlayerVector& b) noexcept {
    return std::hypot(b[0] - a[0], b[1] - a[1]);
}

BotPathProgress ComputeBotPathProgress(std::span<const players::PlayerVector> points,
                                       std::uint64_t target_index, float remaining) noexcept {
    BotPathProgress progress;
    const std::uint64_t count = points.size();
    progress.pointCount = count;
    if (count == 0) {
        return progress;
    }
    const std::uint64_t segment = std::min(target_index, count - 1);
    // With segment 0 both ends are point 0, so the current length and the covered part are 0
    // whatever remains.
    const std::uint64_t previous = segment == 0 ? 0 : segment - 1;
    progress.segment = segment;
    progress.targetNumber = segment + 1;
    for (std::uint64_t i = 1; i < count; ++i) {
        const float length = HorizontalDistance(points[i - 1], points[i]);
        progress.total += length;
        // Points at 0, 10 and 20 with target index 2 and 4 remaining: completed 10, covered 6,
        // traveled 16 of 20, 80 percent.
        if (i < segment) {
            progress.completed += length;
        }
    }
    progress.currentLength = HorizontalDistance(points[previous], points[segment]);
    progress.remaining = remaining;
    const float covered =
        std::clamp(progress.currentLength - remaining, 0.0F, progress.currentLength);
    progress.traveled = std::clamp(progress.completed + covered, 0.0F, progress.total);
    if (progress.total > 0.001F) {
        progress.percent = progress.traveled / progress.total * 100.0F;
    }
    return progress;
}

BotPathProgress ComputeBotPathProgressAt(std::span<const players::PlayerVector> points,
                                         std::uint64_t target_index,
                                         const players::PlayerVector& position) noexcept {
    // Without this guard, size() - 1 would wrap around and index past the span.
    if (points.empty()) {
        return ComputeBotPathProgress(points, target_index, 0.0F);
    }
    const std::uint64_t segment = std::min<std::uint64_t>(target_index, points.size() - 1);
    return ComputeBotPathProgress(points, target_index,
                                  HorizontalDistance(position, points[segment]));
}

}  // namespace vorelix::training
