#pragma once
// The interaction of a lineup: the point on the ground from which its throw is made
// (NadesInteractionPoint), where to search for that point while it is not known yet
// (NadesGroundProbe), and the record that holds both with their version, reference time and
// reasons (NadesDebugPointSelection). Plain values: copies are deep, moves go member by member.
// The lineup data fill them as received; nothing here checks their ranges.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nades/tools/nades_vector3.h"

namespace vorelix::nades {

// A standing pose from which a lineup is thrown.
struct NadesInteractionPoint {
    NadesVector3 feetPosition;
    NadesAngles viewAngles;
    // The pose is the throw's reference pose.
    bool reference = true;
    std::optional<bool> crouching;
    // 0 (standing) to 1 (fully ducked).
    std::optional<double> duckAmount;
    // The sample the point was taken from: its server time, tick, user command number and its
    // index in its recording.
    std::optional<double> sourceTime;
    std::optional<std::int64_t> sourceTick;
    std::optional<std::uint32_t> sourceCommandNumber;
    std::optional<std::uint64_t> sourceSampleIndex;
    // The entity handle of the ground under the feet.
    std::optional<std::uint32_t> groundEntityHandle;
    // What the point was derived from ("published-result") and how it was chosen
    // ("canonical-interaction-pose").
    std::string sourceKind = "raw-sample";
    std::string method;

    bool operator==(const NadesInteractionPoint&) const = default;
};

// The pose near which ground is searched when the point is not known yet; its members mean what
// the point's do.
struct NadesGroundProbe {
    NadesVector3 nearPosition;
    NadesAngles viewAngles;
    std::optional<bool> crouching;
    std::optional<double> duckAmount;
    std::optional<double> sourceTime;
    std::optional<std::int64_t> sourceTick;
    std::optional<std::uint32_t> sourceCommandNumber;
    std::optional<std::uint64_t> sourceSampleIndex;
    std::string sourceKind = "raw-sample";

    bool operator==(const NadesGroundProbe&) const = default;
};

struct NadesDebugPointSelection {
    std::string version = "single-interaction-point-v3";
    std::optional<NadesInteractionPoint> point;
    std::optional<NadesGroundProbe> groundProbe;
    // The time the point refers to, and what that time was taken from.
    std::optional<double> referenceTime;
    std::string referenceTimeSource = "unknown";
    // Kebab-case words explaining the point, in the order they were added.
    std::vector<std::string> reasons;

    bool operator==(const NadesDebugPointSelection&) const = default;
};

}  // namespace vorelix::nades
