#pragma once
// The pose records of a throw's interaction point: the standing pose from which a lineup is
// thrown (NadesInteractionPoint) and the pose observed closest to the throw, from which the
// ground under it is searched while no point is known (NadesNearThrowPose).
//
// Plain values: copies are deep, moves go member by member. Nothing here checks ranges; whoever
// fills a record (the throw analysis, the lineup data reader) bounds its values. Pure; any thread.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "nades/analysis/nades_vector3.h"

namespace vorelix::nades {

// A standing pose from which a lineup is thrown.
struct NadesInteractionPoint {
    NadesVector3 feetPosition;
    NadesAngles viewAngles;
    // The pose is the throw's reference pose; false for a point taken from the stable
    // preparation before a short action.
    bool reference = true;
    std::optional<bool> crouching;
    // 0 (standing) to 1 (fully ducked).
    std::optional<double> duckAmount;
    // The observation the point came from: its server time and tick, its user command number and
    // its index in the throw's raw samples.
    std::optional<double> sourceTime;
    std::optional<std::int64_t> sourceTick;
    std::optional<std::uint32_t> sourceCommandNumber;
    std::optional<std::uint64_t> sourceSampleIndex;
    // The entity handle of the ground under the feet.
    std::optional<std::uint32_t> groundEntityHandle;
    // What kind of observation the point came from ("raw-sample", "published-result") and how it
    // was chosen ("ground-near-throw", "canonical-interaction-pose").
    std::string sourceKind = "raw-sample";
    std::string method;

    // True when the six numbers of feetPosition and viewAngles are all finite.
    bool HasFinitePose() const noexcept {
        return std::isfinite(feetPosition.x) && std::isfinite(feetPosition.y) &&
               std::isfinite(feetPosition.z) && std::isfinite(viewAngles.pitch) &&
               std::isfinite(viewAngles.yaw) && std::isfinite(viewAngles.roll);
    }

    bool operator==(const NadesInteractionPoint&) const = default;
};

// The pose of the player observed closest to the throw; the ground probe starts from it. Its
// members mean what the point's do. sourceKind tells where it was taken: "raw-sample" from a
// sample, "grenade-event-observation" from the pawn when the throw event was handled,
// "published-ground-probe" from lineup data.
struct NadesNearThrowPose {
    NadesVector3 nearPosition;
    NadesAngles viewAngles;
    std::optional<bool> crouching;
    std::optional<double> duckAmount;
    std::optional<double> sourceTime;
    std::optional<std::int64_t> sourceTick;
    std::optional<std::uint32_t> sourceCommandNumber;
    std::optional<std::uint64_t> sourceSampleIndex;
    std::string sourceKind;

    bool operator==(const NadesNearThrowPose&) const = default;
};

}  // namespace vorelix::nades
