#pragma once
// The run-up of a throw: for a standing ground run-up (motion pattern "ground-runup" while
// "running" or "walking") the ground speed curve of the run is rebuilt from the analysis
// samples, its duration, path, speeds and plateaus are measured and scored against the
// calibrated run-up templates, and the run is decided to be a one-step, two-step or continuous
// run-up, "matched" or only a "candidate". For any other throw the evidence only records why the
// examination stopped.
//
// Units: positions and distances in game units, speeds in game units per second, times in
// server seconds, every member ending in Ms in milliseconds. Sample indices are signed 32-bit
// indices into the span of analysis samples, which is in command order.
//
// Pure functions over records in memory; any thread. Only the allocation of the evidence's
// texts and step lists can fail, and then std::bad_alloc leaves MatchObservedRunupTemplate and
// MeasureGroundRunup.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "nades/analysis/runup_envelopes.h"
#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// The reasons of the run-up evidence, in the order the examination can append them.
namespace runup_matching_reasons {
// Every result starts with these two.
inline constexpr std::string_view kFootstepCountNotObserved =
    "development-action-template-not-observed-footstep-count";
inline constexpr std::string_view kOnsetIndependentOfAnchor =
    "motion-onset-independent-of-interaction-anchor";
inline constexpr std::string_view kMissingCreationTimeOrSamples =
    "missing-creation-time-or-samples";
inline constexpr std::string_view kCreationEvidenceMismatch =
    "creation-evidence-does-not-match-input-time";
inline constexpr std::string_view kNotStandingGroundRunup = "not-a-supported-standing-ground-runup";
inline constexpr std::string_view kMixedWalkingAndRunning = "mixed-walking-and-running-history";
inline constexpr std::string_view kIncompleteActionHistory = "incomplete-current-action-history";
inline constexpr std::string_view kComplexDirectionHistory = "complex-direction-history";
inline constexpr std::string_view kInvalidMotionWindow = "invalid-current-motion-window";
inline constexpr std::string_view kMotionWindowNotObserved = "current-motion-window-not-observed";
inline constexpr std::string_view kForwardEdgeNotFound = "forward-edge-source-command-not-found";
inline constexpr std::string_view kPressPrecedesMotionWindow =
    "forward-press-precedes-current-motion-window";
inline constexpr std::string_view kMissingJumpBoundary = "missing-current-ground-to-jump-boundary";
inline constexpr std::string_view kMissingEndCoverage = "missing-ground-action-end-coverage";
inline constexpr std::string_view kNoGroundBeforeAirborne =
    "insufficient-ground-action-before-airborne-boundary";
inline constexpr std::string_view kPressPrecedesObservedWindow =
    "forward-press-precedes-observed-motion-window";
inline constexpr std::string_view kLeadingUnobservedTrimmed =
    "leading-unobserved-velocity-trimmed-to-continuous-window";
inline constexpr std::string_view kUnconfirmedJumpEnd = "unconfirmed-ground-to-jump-end-coverage";
inline constexpr std::string_view kIncompleteGroundHistory =
    "incomplete-ground-velocity-or-command-history";
inline constexpr std::string_view kUnknownOrMixedPosture =
    "standing-template-has-unknown-or-mixed-ground-posture";
inline constexpr std::string_view kUnsupportedSupport =
    "unsupported-airborne-or-moving-support-during-runup";
inline constexpr std::string_view kInsufficientSpeedCurve = "insufficient-ground-speed-curve";
inline constexpr std::string_view kCausalVelocityEstimates =
    "motion-velocity-includes-causal-position-estimates";
inline constexpr std::string_view kGroundStaticityUnconfirmed =
    "motion-ground-support-staticity-unconfirmed";
inline constexpr std::string_view kIncompleteRunupWindow =
    "observed-motion-window-is-not-a-complete-runup";
inline constexpr std::string_view kMissingDurationOrPath =
    "missing-observed-ground-motion-duration-or-path";
inline constexpr std::string_view kContinuousOnlyProof =
    "continuous-only-proof-retains-completed-lateral-corrections";
inline constexpr std::string_view kUnobservedOnsetNeedsTail =
    "unobserved-onset-requires-established-continuous-tail";
inline constexpr std::string_view kOutsideTemplates = "outside-calibrated-runup-templates";
inline constexpr std::string_view kContinuousTailEstablished =
    "continuous-terminal-steady-state-established-beyond-short-actions";
inline constexpr std::string_view kMatchesEnvelope = "matches-development-runup-envelope";
inline constexpr std::string_view kJointFeatureSeparation =
    "joint-feature-separation-from-alternative-template";
inline constexpr std::string_view kOverlappingScores = "overlapping-development-template-scores";
inline constexpr std::string_view kNearEnvelope = "near-development-envelope-needs-confirmation";
inline constexpr std::string_view kBrakingRetained = "ground-braking-retained-in-whole-runup-curve";
}  // namespace runup_matching_reasons

// The run-up evidence of the throw whose projectile was created at `referenceTime`, from the
// analysis samples and the analysis as movement classification left it. Every result starts with
// the reasons "development-action-template-not-observed-footstep-count" and
// "motion-onset-independent-of-interaction-anchor"; a failed check appends its reason and
// returns the evidence as far as it was filled, with pattern and confidence "unknown".
RunupEvidence MatchObservedRunupTemplate(std::span<const NadesThrowSample> samples,
                                         double referenceTime,
                                         const ThrowTechniqueAnalysis& analysis);

// True when the player stood still on static ground, standing, with no movement key and no
// analog move, over the four steps before the forward press at `pressIndex`: consecutive steps,
// each no earlier than `lowerTimeBound` (when given) less 1e-6, at most 1.0 of speed, vertical
// speed, base velocity and vertical base velocity, and within 0.25 horizontally and vertically
// of the last of them.
bool IsStationaryBeforePress(std::span<const NadesThrowSample> samples, std::int32_t pressIndex,
                             std::optional<double> lowerTimeBound) noexcept;

// True when the step at `index` moves forward along the view with the forward key held (the walk
// key exactly when `walking`), on static, known ground, standing and with a still base: no back
// key and no back or walk key in a sub-tick move, forward changes only as presses, sub-tick
// fractions within [-0.125, 1.125], and lateral input (a lateral key, lateral sub-tick moves or
// lateral analog moves) only before the motion window at `motionWindowStart`. On success fills
// `step` and sets `lateral` when the step used a lateral key or lateral sub-tick move; otherwise
// leaves both alone.
bool IsContinuousForwardStep(std::span<const NadesThrowSample> samples, std::int32_t index,
                             std::int32_t motionWindowStart, bool walking,
                             RunupStepObservation& step, bool& lateral) noexcept;

// The proof that the run-up observed in `observation` from `start` to `end` is the end of a
// continuous forward run that began before the start, corrected its direction with lateral input
// before the motion window at `motionWindowStart` and ends, at `referenceTime`, in an established
// continuous tail. Absent unless the analysis has a motion window and a complex direction before
// it and the observation's onset was not observed.
std::optional<ContinuousRunupProof> MeasureGroundRunup(std::span<const NadesThrowSample> samples,
                                                       const ThrowTechniqueAnalysis& analysis,
                                                       const GroundObservation& observation,
                                                       std::int32_t start,
                                                       std::int32_t motionWindowStart,
                                                       std::int32_t end, double referenceTime);

}  // namespace vorelix::nades
