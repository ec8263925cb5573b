#include "nades/tools/cluster_proximity.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "runtime/world_position.h"

namespace vorelix::nades {
namespace {

// A lineup's origin is taken at eye height, the player's position at his feet: the spot point
// lies this far below the origin.
constexpr double kProximityEyeHeight = 64.0;
// How far above or below a cluster point the player may stand to be at that spot.
constexpr float kProximityMaxHeightDelta = 72.0F;
// The nearest-spot radius (48 units), squared.
constexpr float kProximityNearestRadiusSquared = 48.0F * 48.0F;
// How far the player may drift from the lineup he was put on: 80 units in height, 128 across.
constexpr float kLineupStandMaxHeightDelta = 80.0F;
constexpr float kLineupStandRadiusSquared = 128.0F * 128.0F;

// Squared horizontal distance between two points, in 32-bit floats.
float HorizontalDistanceSquared(const NadesFloatVector3& a, const NadesFloatVector3& b) noexcept {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool IsWorldPoint(const NadesFloatVector3& point) noexcept {
    return runtime::IsFiniteWorldPosition(point.x, point.y, point.z);
}

}  // namespace

NadesFloatVector3 ClusterProximityPoint(const NadesCluster& cluster) noexcept {
    NadesVector3 base = cluster.center;
    if (base.x == 0.0 && base.y == 0.0 && base.z == 0.0 && !cluster.items.empty()) {
        base = cluster.items.front().origin;
    }
    return {static_cast<float>(base.x), static_cast<float>(base.y),
            static_cast<float>(base.z - kProximityEyeHeight)};
}

NadesClusterSelection ChooseActiveCluster(std::span<const NadesCluster> clusters,
                                          std::vector<std::uint64_t>& touched, bool cluster_active,
                                          const NadesFloatVector3& position) noexcept {
    NadesClusterSelection choice;
    if (!touched.empty()) {
        // A touched trigger holds the player at its spot at any horizontal distance; only the
        // height must still match, so a trigger touched from another floor does not count.
        float best = std::numeric_limits<float>::max();
        for (const std::uint64_t index : touched) {
            if (index >= clusters.size()) {
                continue;
            }
            const NadesFloatVector3 point =
                ClusterProximityPoint(clusters[static_cast<std::size_t>(index)]);
            if (!IsWorldPoint(point) ||
                !(std::fabs(position.z - point.z) <= kProximityMaxHeightDelta)) {
                continue;
            }
            const float d2 = HorizontalDistanceSquared(position, point);
            if (d2 < best) {
                best = d2;
                choice = {index, true};
            }
        }
        if (!choice.valid) {
            touched.clear();
        }
        return choice;
    }
    if (cluster_active) {
        // The player left every trigger of the spot he was at.
        return choice;
    }
    float best = 0.0F;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const NadesFloatVector3 point = ClusterProximityPoint(clusters[i]);
        if (!IsWorldPoint(point) ||
            !(std::fabs(position.z - point.z) <= kProximityMaxHeightDelta)) {
            continue;
        }
        const float d2 = HorizontalDistanceSquared(position, point);
        if (d2 <= kProximityNearestRadiusSquared && (!choice.valid || d2 < best)) {
            best = d2;
            choice = {static_cast<std::uint64_t>(i), true};
        }
    }
    return choice;
}

bool IsOnLineupPosition(const NadesFloatVector3& lineup,
                        const NadesFloatVector3& position) noexcept {
    return IsWorldPoint(position) &&
           std::fabs(position.z - lineup.z) <= kLineupStandMaxHeightDelta &&
           HorizontalDistanceSquared(position, lineup) <= kLineupStandRadiusSquared;
}

}  // namespace vorelix::nades
