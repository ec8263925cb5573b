#pragma once
// The movement and action classification: whether the throw happened on the ground or in the
// air and why the player was airborne (a jump or a fall), the posture, and the motion pattern
// (standing still, a short directional tap of the forward key, a forward start into a jump, a
// walking or running ground run-up, or complex movement), with the timing evidence behind those
// labels. It runs the button analysis first and ends with the public action and preparation
// anchor checks.
//
// Pure; any thread. Only std::bad_alloc can leave it.

#include <span>
#include <string_view>

#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// The reasons of the movement classification (to `reasons`; those marked also go to
// `anchorReasons`).
namespace movement_reasons {
// No creation time or no samples; "missing-samples" goes to anchorReasons instead.
inline constexpr std::string_view kMissingCreationTimeOrSamples =
    "missing-creation-time-or-samples";
inline constexpr std::string_view kMissingSamples = "missing-samples";
// No usable step within half a tick of the creation time (also anchorReasons).
inline constexpr std::string_view kMissingCreationPose = "missing-creation-pose";
// No contiguous step before the creation step (also anchorReasons).
inline constexpr std::string_view kIncompleteHistory = "incomplete-history";
// The creation step's result carries no pawn flags (also anchorReasons).
inline constexpr std::string_view kMissingGroundState = "missing-ground-state";
// The release speed could not be measured.
inline constexpr std::string_view kInsufficientVelocityHistory = "insufficient-velocity-history";
// The walk back from an airborne creation found no ground step.
inline constexpr std::string_view kIncompleteAirborneHistory = "incomplete-airborne-history";
// Airborne, but neither a jump nor a fall is proven.
inline constexpr std::string_view kUnconfirmedAirborneCause = "unconfirmed-airborne-cause";
inline constexpr std::string_view kMissingJumpInput = "missing-jump-input";
inline constexpr std::string_view kMissingGroundHistory = "missing-ground-history";
// The motion starts in a forward window after the still stretch.
inline constexpr std::string_view kTerminalForwardWindow =
    "observed-terminal-forward-motion-window";
inline constexpr std::string_view kPriorMotionRetained =
    "prior-motion-outside-current-window-retained";
// Two results of the motion lie more than 128 units apart.
inline constexpr std::string_view kPositionDiscontinuity = "position-discontinuity";
inline constexpr std::string_view kInsufficientActionEvidence = "insufficient-action-evidence";
// The motion patterns' reasons.
inline constexpr std::string_view kComplexMovement = "complex-movement";
inline constexpr std::string_view kShortForwardPulse = "short-forward-pulse-envelope-v1";
inline constexpr std::string_view kShortWalkingStart =
    "short-walking-forward-start-without-complete-pulse";
inline constexpr std::string_view kLongForwardNearJump =
    "observed-long-forward-input-near-jump-without-ground-runup";
inline constexpr std::string_view kDominantForwardWithSideInput =
    "additional-direction-input-with-dominant-observed-forward-motion";
inline constexpr std::string_view kMixedSpeedInput = "mixed-speed-input";
inline constexpr std::string_view kStepCountNotObserved = "step-count-not-observed";
inline constexpr std::string_view kUncertainPosture = "uncertain-posture";
inline constexpr std::string_view kAmbiguousShortMovement = "ambiguous-short-movement";
}  // namespace movement_reasons

// ThrowCreationEvidence::poseAlignment and velocitySource.
inline constexpr std::string_view kPoseAlignmentPairedPrePose =
    "command-paired-with-next-contiguous-pre-pose";
inline constexpr std::string_view kPoseAlignmentInputAndPostPose = "input-and-post-pose";
inline constexpr std::string_view kVelocitySourceUnknown = "unknown";

// A fresh analysis of the analysis samples (in command order) against the creation time, with
// the button evidence, the movement labels, the creation evidence and the preparation anchor
// filled. `sampling` and `runup` keep their initial values.
ThrowTechniqueAnalysis ClassifyThrowMovement(std::span<const NadesThrowSample> samples,
                                             double creationTime,
                                             const ThrowAnalysisOptions& options);

}  // namespace vorelix::nades
