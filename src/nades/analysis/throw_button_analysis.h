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

// The reasons and conflicts of the button analysis: the evidence's `reasons`, or the `conflicts`
// of a release cycle (which become the evidence's conflicts when that cycle is chosen).
namespace button_reasons {
// reasons: no creation time or no samples; no timed sample close enough to the creation time
inline constexpr std::string_view kMissingCreationTimeOrSamples =
    "missing-creation-time-or-samples";
inline constexpr std::string_view kMissingCreationClock = "missing-creation-clock";
// conflicts: attack bits already held when the held state is (re)learnt from the button word
inline constexpr std::string_view kMissingPressBoundary = "missing-button-press-boundary";
// conflicts: an attack sub-tick move with a `when` outside [-0.125, 1.125] or not finite
inline constexpr std::string_view kInvalidSubtick = "invalid-button-subtick";
// conflicts: a release while nothing was known to be held
inline constexpr std::string_view kReleaseWithoutHeldState = "release-without-observed-held-state";
// conflicts: one attack bit pressed and released at the same moment
inline constexpr std::string_view kOpposingEdgesAtSameTime = "opposing-button-edges-at-same-time";
// conflicts: an attack bit pressed after the release began
inline constexpr std::string_view kPressedAfterReleaseStarted =
    "button-pressed-after-release-started";
// conflicts: both buttons released without two samples of the dual hold
inline constexpr std::string_view kDualHoldNotEstablished =
    "dual-button-hold-not-established-before-release";
// conflicts: the button word disagrees with the held state the edges left
inline constexpr std::string_view kAggregateSubtickConflict = "button-aggregate-subtick-conflict";
// conflicts: the pin was seen pulled during the dual hold and then not pulled before the release
inline constexpr std::string_view kPinEndedBeforeDualRelease =
    "grenade-pin-ended-before-dual-release";
// reasons: no cycle ended with nothing held
inline constexpr std::string_view kMissingCompleteRelease = "missing-complete-throw-button-release";
// conflicts: a gap in the input between the press and the creation
inline constexpr std::string_view kIncompleteInput = "incomplete-button-input";
// reasons: how the chosen cycle was held and released
inline constexpr std::string_view kBuiltInSequence = "initial-button-combination-built-in-sequence";
inline constexpr std::string_view kObservedDualRelease = "observed-held-dual-button-release";
inline constexpr std::string_view kStaggeredDualRelease = "staggered-dual-button-release";
// reasons: the press came before the history, but the held grenade was seen with the same bits
inline constexpr std::string_view kPressBeforeHistoryObserved =
    "press-before-history-observed-held-grenade-release";
// conflicts: no grenade throw time tells which cycle threw
inline constexpr std::string_view kLaterAttackWithoutAssociation =
    "later-attack-without-grenade-time-association";
inline constexpr std::string_view kMultipleReleasesWithoutAssociation =
    "multiple-releases-without-grenade-time-association";
// reasons: always added once a cycle is chosen
inline constexpr std::string_view kCombinationFromReleaseInput =
    "button-combination-from-observed-release-input";
inline constexpr std::string_view kWeaponIdentityNotRecorded =
    "active-weapon-identity-not-recorded";
// reasons: the chosen cycle's input is incomplete; no strength observation; what a strength is
inline constexpr std::string_view kNotAssociatedAcrossInputGap =
    "grenade-observation-not-associated-across-input-gap";
inline constexpr std::string_view kNoStrengthObservation =
    "no-associated-grenade-strength-observation";
inline constexpr std::string_view kStrengthIsObservation =
    "strength-is-a-phase-labelled-observation-not-a-button-proof";
}  // namespace button_reasons

// The button evidence's `source`.
namespace button_sources {
inline constexpr std::string_view kInputOnly = "input-only";
inline constexpr std::string_view kInputWithGrenadeTime = "input-with-raw-grenade-time";
inline constexpr std::string_view kInputWithHeldGrenade = "input-with-raw-held-grenade-observation";
}  // namespace button_sources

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
