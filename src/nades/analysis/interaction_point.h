#pragma once
// NadesDebugPointSelection: the interaction of one throw or one lineup, as the throw analysis
// finds it and as the lineup data carry it: the point on the ground from which the throw is made,
// the pose near which that point is searched while it is not known (written as "groundProbe" in
// documents), the reference time of the throw and the reasons that explain the outcome.
//
// ResolveThrowInteractionPoint finds the point of a finished throw from its samples and analysis;
// QueryNearThrowGround finds it on the ground under the near pose through traces it is handed.
//
// Plain values: copies are deep, moves go member by member. Pure; any thread.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

struct NadesDebugPointSelection {
    std::string version = "single-interaction-point-v3";
    std::optional<NadesInteractionPoint> point;
    std::optional<NadesNearThrowPose> nearPose;
    // The server time of the throw the point refers to, and what that time was taken from
    // ("projectile-creation-time", "throw-event-observation-time").
    std::optional<double> referenceTime;
    std::string referenceTimeSource = "unknown";
    // Kebab-case reason codes in the order they were added.
    std::vector<std::string> reasons;

    // Appends `reason` unless the list already holds it.
    void AddReason(std::string_view reason) {
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) {
            reasons.emplace_back(reason);
        }
    }

    bool operator==(const NadesDebugPointSelection&) const = default;
};

// The limits of the point search, with the values live throws use.
struct NadesInteractionOptions {
    std::optional<double> previousCreationTime;
    std::optional<double> nextCreationTime;
    double takeoffMaxAgeSeconds = 1.25;
    double takeoffMaxHorizontalDistance = 160.0;
    double maxVerticalDistance = 96.0;
    double nearPoseMaxAgeSeconds = 0.125;
    double anchorMaxAgeSeconds = 3.0;
    double anchorMaxHorizontalDistance = 256.0;
};

// The ground probe's reach, with the values the module uses.
struct NadesGroundProbeOptions {
    double downDistance = 96.0;
    double upOffset = 2.0;
    double searchRadius = 32.0;
    double minGroundNormalZ = 0.7;
    double standingClearance = 0.5;
};

// What one trace of the probe found.
struct NadesGroundTraceResult {
    bool hit = false;
    bool startSolid = false;
    double fraction = 1.0;
    NadesVector3 end;
    NadesVector3 normal;
    // No entity was hit, or the world (a known handle, not 0xFFFFFFFF, of entity index 0).
    bool isStatic = false;
    std::optional<std::uint32_t> hitEntityHandle;
};

// One trace from `start` to `end`: the player box swept when `box`, else a line. False (with a
// sentence in `error`) when the trace could not run.
using NadesGroundTrace =
    std::function<bool(const NadesVector3& start, const NadesVector3& end, bool box,
                       NadesGroundTraceResult& result, std::string& error)>;

// True when x, y and z are finite and each at most 1048576 in magnitude.
bool IsBoundedWorldPosition(const NadesVector3& position) noexcept;

// The interaction of a finished throw from its raw samples and analysis, referred to the
// projectile's creation time or else the throw event's time. Never fails: every outcome is told
// by the selection's reasons.
NadesDebugPointSelection ResolveThrowInteractionPoint(std::span<const NadesThrowSample> raw,
                                                      const ThrowTechniqueAnalysis& analysis,
                                                      std::optional<double> creation_time,
                                                      std::optional<double> event_time,
                                                      const NadesInteractionOptions& options);

// Fills selection.point from static ground with standing room under or beside
// selection.nearPose; true when the selection has a point afterwards.
bool QueryNearThrowGround(NadesDebugPointSelection& selection, const NadesGroundTrace& trace,
                          std::string& error, const NadesGroundProbeOptions& options);

}  // namespace vorelix::nades
