#pragma once
// ThrowTechniqueAnalysis: how one grenade was thrown, explained only from what was observed: the
// throwing player's user-command samples and the server time at which the projectile was created.
// Which attack buttons were held and released, whether the player stood, walked, ran, tapped a
// direction key or jumped, in which posture, with which run-up, and from which stable ground pose
// the action started. Every label is backed by evidence records and kebab-case reasons; a label
// the observations do not prove keeps its neutral value and a reason says why.
//
// AnalyzeThrowTechnique is the entry: it derives the analysis samples (engine tick batches),
// classifies the movement (which runs the button analysis and the preparation anchor search),
// matches the run-up against the calibrated templates and marks the time points that a
// same-clock batch makes uncertain.
//
// Units: positions and distances in game units, speeds in game units per second, times in server
// seconds, members ending in Ms in milliseconds. Button masks use the bits of throw_sample.h.
//
// Plain values; pure; any thread. Nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nades/analysis/nades_vector3.h"
#include "nades/analysis/throw_sample.h"

namespace vorelix::nades {

// The label values of ThrowTechniqueAnalysis, as stored.
namespace technique_labels {
// movement
inline constexpr std::string_view kMovementOther = "other";
inline constexpr std::string_view kMovementW = "w";
inline constexpr std::string_view kMovementWalking = "walking";
inline constexpr std::string_view kMovementRunning = "running";
inline constexpr std::string_view kMovementStanding = "standing";
inline constexpr std::string_view kMovementCrouching = "crouching";
// airAction
inline constexpr std::string_view kAirUnknown = "unknown";
inline constexpr std::string_view kAirGrounded = "grounded";
inline constexpr std::string_view kAirJump = "jump";
inline constexpr std::string_view kAirFall = "fall";
// posture
inline constexpr std::string_view kPostureUnknown = "unknown";
inline constexpr std::string_view kPostureStanding = "standing";
inline constexpr std::string_view kPostureCrouched = "crouched";
inline constexpr std::string_view kPostureTransition = "transition";
inline constexpr std::string_view kPostureDuckBeforeJump = "duck-before-jump";
inline constexpr std::string_view kPostureDuckAfterJump = "duck-after-jump";
// motionPattern
inline constexpr std::string_view kPatternUnknown = "unknown";
inline constexpr std::string_view kPatternComplex = "complex";
inline constexpr std::string_view kPatternDirectionalTap = "directional-tap";
inline constexpr std::string_view kPatternShiftDirectionalTap = "shift-directional-tap";
inline constexpr std::string_view kPatternForwardJumpStart = "forward-jump-start";
inline constexpr std::string_view kPatternShiftForwardJumpStart = "shift-forward-jump-start";
inline constexpr std::string_view kPatternGroundRunup = "ground-runup";
inline constexpr std::string_view kPatternStationary = "stationary";
// mouseButton and the button evidence's inputButton
inline constexpr std::string_view kButtonLeft = "left";
inline constexpr std::string_view kButtonRight = "right";
inline constexpr std::string_view kButtonBoth = "both";
inline constexpr std::string_view kButtonUnknown = "unknown";
// ObservedTimePoint::precision
inline constexpr std::string_view kPrecisionSubtick = "subtick";
inline constexpr std::string_view kPrecisionTick = "tick";
inline constexpr std::string_view kPrecisionBatchUncertain =
    "same-clock-batch-subtick-order-uncertain";
// The run-up's pattern and confidence
inline constexpr std::string_view kRunupUnknown = "unknown";
inline constexpr std::string_view kRunupMatched = "matched";
inline constexpr std::string_view kRunupCandidate = "candidate";
}  // namespace technique_labels

// The reasons the entry itself adds.
namespace technique_reasons {
// A same-clock batch changed the view of the preparation anchor's sample (to anchorReasons).
inline constexpr std::string_view kBatchPreparationViewUncertain =
    "same-clock-batch-preparation-view-uncertain";
}  // namespace technique_reasons

// An observed input edge's moment; `present` tells whether it is set.
struct ObservedTimePoint {
    double time = 0;
    // Server tick of the sample that carried the edge.
    std::optional<std::int64_t> tick;
    // The sub-tick move's when, 0 for an edge seen only as a changed button word.
    double fraction = 0;
    // (time - creation time) x 1000.
    double relativeMs = 0;
    // "subtick", "tick" or "same-clock-batch-subtick-order-uncertain".
    std::string precision;
    bool present = false;

    bool operator==(const ObservedTimePoint&) const = default;
};

// Timing and pose evidence around the creation moment (serialised as "evidence").
struct ThrowCreationEvidence {
    // The creation time given to the analysis, stored when finite.
    double creationTime = 0;
    // The creation step: the tick of its command sample, whether its result sample was off the
    // ground, and its result's duck amount when finite and within [0, 1].
    std::optional<std::int64_t> creationTick;
    std::optional<bool> creationAirborne;
    std::optional<double> creationDuckAmount;
    // At least one contiguous step precedes the creation step inside the history limits.
    bool historyComplete = false;
    // Every step of the inspected range has known input and a usable observation, and known
    // pawn flags.
    bool inputComplete = false;
    bool groundHistoryComplete = false;
    // "command-paired-with-next-contiguous-pre-pose" or "input-and-post-pose".
    std::string poseAlignment;
    // Source of releaseHorizontalSpeed, "unknown" when it could not be measured.
    std::string velocitySource = "median-position-difference";
    // Median-of-three horizontal speed at the creation step.
    double releaseHorizontalSpeed = 0;
    // The jump press accepted as the take-off's cause, the forward press that opens the motion
    // and the first forward release after it.
    ObservedTimePoint jumpEdge;
    ObservedTimePoint forwardPress;
    ObservedTimePoint forwardRelease;
    // The first airborne step, the last step of the latest still ground stretch, the earliest
    // step of the contiguous history, and the start of the terminal forward-motion window when
    // it begins after the still stretch.
    std::optional<double> leaveGroundTime;
    std::optional<double> stableGroundEndTime;
    std::optional<double> actionHistoryStartTime;
    std::optional<double> motionWindowStartTime;
    // jumpEdge - forwardPress, forwardRelease - forwardPress, and the ground motion's duration up
    // to take-off or creation.
    std::optional<double> forwardToJumpMs;
    std::optional<double> forwardHoldMs;
    std::optional<double> groundRunupMs;
    // Horizontal path length of the ground motion, its steps that moved more than 0.04 and those
    // of them with the speed (walk) key held.
    double groundRunupDistance = 0;
    std::uint64_t movingGroundFrames = 0;
    std::uint64_t speedGroundFrames = 0;
    // The speed key was held on some but not enough moving ground steps.
    bool speedInputMixed = false;
    // A complex step lies in the analysed motion; one lies between the still stretch and the
    // motion window.
    bool complexDirection = false;
    bool priorComplexDirection = false;

    bool operator==(const ThrowCreationEvidence&) const = default;
};

// The stable ground pose the action started from.
struct PreparationAnchor {
    NadesVector3 feetPosition;
    NadesAngles viewAngles;
    // Duck amount at least 0.85.
    bool crouching = false;
    double duckAmount = 0;
    double sourceTime = 0;
    std::optional<std::int64_t> sourceTick;
    std::uint32_t sourceCommandNumber = 0;
    std::optional<std::uint32_t> groundEntityHandle;
    // How long the pose was held.
    double stableDurationMs = 0;
    std::string method = "stable-ground-before-action";

    bool operator==(const PreparationAnchor&) const = default;
};

// One attack-button edge of the chosen release cycle, with the attack bits held before and after
// the group of simultaneous edges it belongs to.
struct ButtonTransition {
    ObservedTimePoint edge;
    std::uint64_t button = 0;  // one bit
    bool pressed = false;
    std::uint64_t before = 0;
    std::uint64_t after = 0;

    bool operator==(const ButtonTransition&) const = default;
};

// The evidence of the attack buttons.
struct ThrowButtonEvidence {
    // "input-only", "input-with-raw-grenade-time" or "input-with-raw-held-grenade-observation".
    std::string source = "unknown";
    // "left", "right", "both" or "unknown" from the held attack buttons.
    std::string inputButton = "unknown";
    // Not set by this version of the analysis.
    std::string strengthButton = "unknown";
    // Attack bits held just before the release began.
    std::optional<std::uint64_t> heldButtonsBeforeRelease;
    // The first and the last release edge of the chosen release.
    ObservedTimePoint firstReleaseEdge;
    ObservedTimePoint releaseEdge;
    // The sample that supplied the throw strength, and the grenade's own throw time.
    std::optional<double> strengthSampleTime;
    std::optional<double> engineThrowTime;
    // Range of the valid throw strengths from the press to the strength sample.
    std::optional<double> strengthMin;
    std::optional<double> strengthMax;
    std::optional<bool> pinPulledAtStrength;
    // The chosen release was observed completely; the held combination changed before the
    // release; the held buttons were released at more than one moment.
    bool inputComplete = false;
    bool buttonsChangedWhileHeld = false;
    bool staggeredRelease = false;
    std::vector<ButtonTransition> transitions;
    std::vector<std::string> conflicts;
    std::vector<std::string> reasons;

    bool operator==(const ThrowButtonEvidence&) const = default;
};

// One coalesced same-clock pair of raw samples (see engine_tick_batches.h).
struct EngineTickBatch {
    // Raw indices of the earlier and the later sample (rawFirstIndex + 1), and the merged
    // sample's index in the analysis samples.
    std::uint64_t rawFirstIndex = 0;
    std::uint64_t rawLastIndex = 0;
    std::uint64_t analysisIndex = 0;
    // The earlier sample's sub-tick moves carried into the merged sample.
    std::uint64_t retainedSubticks = 0;
    // The earlier sample's input differs from the raw sample before it; its grenade observation
    // or its view differs from the later sample's.
    bool earlierInputChanged = false;
    bool grenadeObservationChanged = false;
    bool viewObservationChanged = false;
    // The earlier sample's grenade observation, as it was.
    std::optional<bool> earlierGrenadePinPulled;
    std::optional<double> earlierGrenadeThrowTime;
    std::optional<double> earlierGrenadeThrowStrength;

    bool operator==(const EngineTickBatch&) const = default;
};

// How the analysis samples were derived from the raw samples.
struct SamplingEvidence {
    std::string version = "observed-sampling-v1";
    std::uint64_t rawSampleCount = 0;
    std::uint64_t analysisSampleCount = 0;
    std::uint64_t coalescedBatches = 0;
    // Sub-tick moves carried from an earlier batch member into a merged sample.
    std::uint64_t retainedBatchSubticks = 0;
    // "recorded-command-clock", or "engine-tick-batch-subtick-order-not-globally-proven" once a
    // batch exists.
    std::string timingPrecision = "recorded-command-clock";
    std::vector<EngineTickBatch> batches;
    std::vector<std::string> reasons;

    bool operator==(const SamplingEvidence&) const = default;
};

// The proof that a run-up was one continuous forward run ending in a steady tail.
struct ContinuousRunupProof {
    double startTime = 0;
    double endTime = 0;
    double groundDurationMs = 0;
    double groundDistance = 0;
    double peakSpeed = 0;
    double meanSpeed = 0;
    double terminalPlateauMs = 0;
    double terminalPlateauFraction = 0;
    double minForwardSpeed = 0;
    double meanForwardSpeed = 0;
    double maxAbsLateralSpeed = 0;
    double terminalForwardSpeed = 0;
    double terminalAbsLateralSpeed = 0;
    std::uint64_t directionCorrectionSamples = 0;

    bool operator==(const ContinuousRunupProof&) const = default;
};

// The measurements of a ground run-up (the run-up evidence's "evidence").
struct GroundObservation {
    std::optional<double> motionWindowStartTime;
    std::optional<ContinuousRunupProof> continuousProof;
    std::optional<double> groundDurationMs;
    std::optional<double> groundDistance;
    std::optional<double> peakSpeed;
    std::optional<double> startSpeed;
    std::optional<double> endSpeed;
    std::optional<double> meanSpeed;
    std::optional<double> longestPlateauMs;
    std::optional<double> plateauFraction;
    std::optional<double> terminalPlateauMs;
    std::optional<double> terminalPlateauFraction;
    std::optional<bool> terminalForwardHeld;
    std::optional<double> acceleratingMs;
    std::optional<double> brakingMs;
    std::optional<double> walkingFraction;
    std::uint64_t groundSamples = 0;
    std::uint64_t estimatedVelocitySamples = 0;
    bool startObserved = false;
    bool historyComplete = false;
    bool groundPathComplete = false;
    bool shiftMixed = false;
    std::string gait = "unknown";
    std::string speedSource = "raw-ground-observation";
    std::string startSource = "unknown";

    bool operator==(const GroundObservation&) const = default;
};

// One scored run-up template: its step kind, its name, a score in (0, 1] and the envelopes the
// run fell outside.
struct RunupTemplateMatch {
    std::string pattern;
    std::string profile;
    double score = 0;
    std::vector<std::string> reasons;

    bool operator==(const RunupTemplateMatch&) const = default;
};

// The run-up evidence of the analysis result.
struct RunupEvidence {
    std::string version = "observed-runup-v5";
    // "one-step", "two-step" or "continuous", and "matched" or "candidate", once decided.
    std::string pattern = "unknown";
    std::string confidence = "unknown";
    std::vector<std::string> reasons;
    GroundObservation evidence;
    // The scored templates, best first.
    std::vector<RunupTemplateMatch> matches;

    bool operator==(const RunupEvidence&) const = default;
};

// The empty records, with the initial values above.
RunupEvidence MakeRunupEvidence();
GroundObservation MakeGroundObservation();
SamplingEvidence MakeSamplingEvidence();

// The analysis result. Default construction gives the empty analysis.
struct ThrowTechniqueAnalysis {
    std::string version = "observed-action-v3";
    // The public labels; the vocabularies are in technique_labels.
    std::string movement = "other";
    std::string airAction = "unknown";
    std::string posture = "unknown";
    std::string motionPattern = "unknown";
    // A jump throw (set together with airAction "jump").
    bool needJump = false;
    // The run-up pattern, when the run-up evidence decided both a pattern and a confidence.
    std::string stepCandidate;
    ThrowCreationEvidence evidence;
    // Reasons of the movement classification, in the order appended.
    std::vector<std::string> reasons;
    std::optional<PreparationAnchor> preparationAnchor;
    // Why no anchor was found, or why it was dropped.
    std::vector<std::string> anchorReasons;
    std::string buttonVersion = "observed-button-v1";
    // "left", "right" or "both" once the button evidence is complete and free of conflicts.
    std::string mouseButton = "unknown";
    // The grenade's throw strength (0 to 1) observed for the throw.
    std::optional<double> throwStrength;
    ThrowButtonEvidence buttonEvidence;
    RunupEvidence runup;
    SamplingEvidence sampling;

    bool operator==(const ThrowTechniqueAnalysis&) const = default;
};

// The analysis samples derived from the raw samples, and how they were derived.
struct DerivedAnalysisSamples {
    std::vector<NadesThrowSample> samples;
    SamplingEvidence sampling;
};

// The entry's last steps, on their own for their tests. MarkBatchUncertainTimePoints runs when
// the analysis' sampling evidence holds batches over `analysisSamples`: a time point (the jump
// edge, the forward press and release, the first and last release edges and every button
// transition's edge) whose tick is a batch's merged sample's tick gets the precision
// "same-clock-batch-subtick-order-uncertain", and the preparation anchor is dropped when the
// first batch whose view changed merged the anchor's own sample.
void MarkBatchUncertainTimePoints(ThrowTechniqueAnalysis& analysis,
                                  std::span<const NadesThrowSample> analysisSamples);
// stepCandidate becomes the run-up pattern when the run-up decided a pattern and a confidence.
void ApplyRunupStepCandidate(ThrowTechniqueAnalysis& analysis);

// Analyses one throw from `samples` (in command order, borrowed for the call) and the projectile
// creation time (not finite when there is none). Every problem becomes a reason inside the
// result. Only std::bad_alloc can leave it.
ThrowTechniqueAnalysis AnalyzeThrowTechnique(std::span<const NadesThrowSample> samples,
                                             double creationTime,
                                             const ThrowAnalysisOptions& options);

}  // namespace vorelix::nades
