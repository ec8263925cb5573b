#pragma once
// The public action and the preparation anchor, the last two steps of the movement
// classification. ClassifyPublicAction withdraws the public movement label when the action is a
// fall or a duck after the jump, or when the posture does not fit the motion pattern.
// CheckPreparationBeforeAction looks for the last stable ground pose before the action began,
// held long enough and still connected to the action's onset.
//
// The four predicates after them tell the interaction point search whether the preparation
// anchor can serve as the throw's interaction point.
//
// Pure; any thread. Only std::bad_alloc can leave these functions.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "nades/analysis/command_steps.h"
#include "nades/analysis/throw_button_analysis.h"
#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// The reasons of the public action (to `reasons`) and of the preparation anchor (to
// `anchorReasons`).
namespace anchor_reasons {
// The action is a fall or a duck after the jump.
inline constexpr std::string_view kUnsupportedPublicAction = "unsupported-public-action";
// A tap, forward start or ground run-up in a posture other than standing.
inline constexpr std::string_view kCombinedPostureAndMovement =
    "combined-or-unknown-posture-and-movement";
// Ducked before the jump but no longer fully ducked at the creation.
inline constexpr std::string_view kPostureChangedAfterTakeoff = "posture-changed-after-takeoff";
// The history, input or ground history is incomplete, or no still ground stretch was found.
inline constexpr std::string_view kNoReliableHistory = "no-reliable-preparation-history";
// The motion held a jump of more than 128 units between two results.
inline constexpr std::string_view kPositionDiscontinuity = "position-discontinuity";
// No release of an attack bit inside the history.
inline constexpr std::string_view kMissingReleaseBoundary = "missing-throw-release-boundary";
// No still ground pose held long enough before the action's onset.
inline constexpr std::string_view kNoStablePreparation =
    "no-stable-ground-preparation-before-action";
// The still pose does not run on unbroken up to the onset.
inline constexpr std::string_view kPreparationDisconnected = "preparation-disconnected-from-action";
// The onset's pose does not fit the still pose.
inline constexpr std::string_view kIncompatibleOnsetPose =
    "preparation-incompatible-with-onset-pose";
}  // namespace anchor_reasons

// PreparationAnchor::method.
inline constexpr std::string_view kPreparationAnchorMethod = "stable-ground-before-action";

// May set movement to "other" and append reasons.
void ClassifyPublicAction(ThrowTechniqueAnalysis& analysis);

// Sets the analysis' preparationAnchor or appends to its anchorReasons. `steps` are the command
// steps of `samples` (same index), `edges` the button edges of the inspected range; history start
// h, motion start g and creation step c are step indices.
void CheckPreparationBeforeAction(ThrowTechniqueAnalysis& analysis,
                                  std::span<const NadesThrowSample> samples,
                                  std::span<const CommandStep> steps,
                                  std::span<const ButtonEdge> edges, std::int32_t historyStart,
                                  std::int32_t motionStart, std::int32_t creationStep,
                                  const ThrowAnalysisOptions& options);

// A still, timed, complete ground sample on static ground in a clean posture, within the
// options' speed limits and, unless `ignoreInput`, without movement input.
bool IsAnchorCandidateSample(const NadesThrowSample& sample, const ThrowAnalysisOptions& options,
                             bool ignoreInput) noexcept;

// `sample` lies within the options' position, height and duck tolerances of `anchor`, on the
// same ground entity when both carry one.
bool IsWithinAnchorTolerance(const NadesThrowSample& sample, const NadesThrowSample& anchor,
                             const ThrowAnalysisOptions& options) noexcept;

// The onset sample (following `previous`) still fits the anchor's pose.
bool IsActionOnsetCompatible(const NadesThrowSample& anchor, const NadesThrowSample& previous,
                             const NadesThrowSample& onset,
                             const ThrowAnalysisOptions& options) noexcept;

// movement "w" with a forward-jump start, a shift forward-jump start or a shift directional tap.
bool IsForwardKeyStartAction(const ThrowTechniqueAnalysis& analysis) noexcept;

// The analysis names an action the lineups know: stationary, a directional tap, a forward-key
// start, or a one- or two-step ground run-up decided firmly enough.
bool IsRecognisedAction(const ThrowTechniqueAnalysis& analysis) noexcept;

// A complete, still, input-free sample on static ground in a clean posture (fixed limits 1.0).
bool IsStableGroundSample(const NadesThrowSample& sample) noexcept;

// The sample at `index` ends a stable ground hold of at least 0.125 s inside `window`, and the
// anchor was held at least 125 ms.
bool HasStableGroundHold(std::span<const NadesThrowSample> samples, std::size_t index,
                         const PreparationAnchor& anchor, const NadesSampleWindow& window) noexcept;

}  // namespace vorelix::nades
