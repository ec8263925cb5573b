#pragma once
// The button and sub-tick analysis: a grenade is thrown by pressing and holding attack (0x1),
// attack2 (0x800) or both and releasing them. AnalyzeThrowButtons rebuilds the press, hold and
// release cycles of the two attack buttons up to the projectile's creation from the analysis
// samples alone, with sub-tick precision where the commands carry sub-tick moves, decides which
// cycle threw the grenade and fills the analysis' button evidence, mouseButton and throwStrength.
//
// ButtonEdge is one observed press or release; the command steps and the preparation anchor use
// it too.
//
// Pure; any thread. Only std::bad_alloc can leave these functions.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// One observed press or release of one button.
struct ButtonEdge {
    double time = 0;
    // The tick of the sample that carried the edge.
    std::optional<std::int64_t> tick;
    // The sub-tick move's when, 0 for an edge seen as a changed button word.
    double fraction = 0;
    // (time - reference time) x 1000.
    double relativeMs = 0;
    // "subtick" or "tick".
    std::string precision;
    std::uint64_t button = 0;  // one bit
    bool pressed = false;
    // Index of the sample (step) that carried the edge.
    std::int32_t stepIndex = -1;

    // The edge's moment as a present ObservedTimePoint.
    ObservedTimePoint TimePoint() const {
        return ObservedTimePoint{time, tick, fraction, relativeMs, precision, true};
    }

    bool operator==(const ButtonEdge&) const = default;
};

// Fills the analysis' buttonEvidence from the samples up to the creation time and, when the
// chosen release is complete and free of conflicts, its mouseButton and throwStrength. Uses
// maxHistorySeconds and previousCreationTime of the options.
void AnalyzeThrowButtons(ThrowTechniqueAnalysis& analysis,
                         std::span<const NadesThrowSample> samples, double creationTime,
                         const ThrowAnalysisOptions& options);

// "left" for attack alone, "right" for attack2 alone, "both" for both, "unknown" otherwise; only
// the attack bits are looked at.
std::string_view DescribeMouseButton(std::uint64_t bits) noexcept;

// Appends `text` unless `list` already holds it.
inline void AddUniqueReason(std::vector<std::string>& list, std::string_view text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) {
        list.emplace_back(text);
    }
}

// Stable sort by time, ascending: equal times keep their order of collection.
inline void SortButtonEdges(std::vector<ButtonEdge>& edges) {
    std::stable_sort(edges.begin(), edges.end(),
                     [](const ButtonEdge& a, const ButtonEdge& b) { return a.time < b.time; });
}

}  // namespace vorelix::nades
