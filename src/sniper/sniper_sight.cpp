/*
 * Decides by plain vector arithmetic whether one point is near enough to another and inside a view
 * cone, and computes the yaw that faces a point. The cone test builds its view vector with
 * SightViewDirection, while the distance and yaw functions stand alone. No state is kept, so the
 * calls can come in any order.
 */
#include "sniper/sniper_sight.h"

#include <cmath>

namespace vorelix::sniper {

bool IsWithinSightDistance(const players::PlayerVector& a,
                           const players::PlayerVector& b) noexcept {
    double squared = 0.0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Widened before subtracting, so finite floats cannot overflow the sum. Offsets 3072, 4096
        // and 0 give 26214400, exactly 5120 squared, which still counts as within.
        const double d = static_cast<double>(b[axis]) - static_cast<double>(a[axis]);
        squared += d * d;
    }
    // A NaN anywhere fails the comparison; an infinity makes the sum infinite or NaN.
    return std::isfinite(squared) && squared <= kSightDistance * kSightDistance;
}

// The result has unit length, which lets TestSightCone divide by the distance alone. Positive
// pitch looks down: pitch 90 gives z = -1.
players::PlayerVector SightViewDirection(const players::PlayerVector& angles) noexcept {
    const float pitch = angles[0] * kSightDegreesToRadians;
    const float yaw = angles[1] * kSightDegreesToRadians;
    return {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
}

SightConeResult TestSightCone(const players::PlayerVector& start,
                              const players::PlayerVector& target,
                              const players::PlayerVector& angles) noexcept {
    const players::PlayerVector d = {target[0] - start[0], target[1] - start[1],
                                     target[2] - start[2]};
    const float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Must precede the division below, which would be 0/0 for equal points. NaN fails this
    // comparison and falls through to the finite check.
    if (squared <= kSightDegenerateDistanceSquared) {
        return SightConeResult::kSkipped;
    }
    if (!std::isfinite(squared)) {
        return SightConeResult::kOutside;
    }
    const players::PlayerVector view = SightViewDirection(angles);
    const float dot = (view[0] * d[0] + view[1] * d[1] + view[2] * d[2]) / std::sqrt(squared);
    // A view that is not finite gives NaN, which is outside as well.
    return dot >= kSightConeCosine ? SightConeResult::kInside : SightConeResult::kOutside;
}

// The result lies in -180..180; a target straight along +y gives 90. Height is ignored.
float YawTowards(const players::PlayerVector& from, const players::PlayerVector& to) noexcept {
    constexpr float kDegreesPerRadian = 57.29578F;
    return std::atan2(to[1] - from[1], to[0] - from[0]) * kDegreesPerRadian;
}

}  // namespace vorelix::sniper
