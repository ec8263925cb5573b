#pragma once
// NadesDebugPointSelection: the interaction of one throw or one lineup, as the throw analysis
// finds it and as the lineup data carry it: the point on the ground from which the throw is made,
// the pose near which that point is searched while it is not known (written as "groundProbe" in
// documents), the reference time of the throw and the reasons that explain the outcome.
//
// A plain value: copies are deep, moves go member by member. Pure; any thread.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/analysis/throw_sample.h"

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

}  // namespace vorelix::nades
