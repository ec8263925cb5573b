/*
 * Rebuilds the ground steps before a throw into a speed curve and decides from it whether the
 * run-up is matched, a candidate or unknown. MatchObservedRunupTemplate first turns times into
 * sample indices: w for the motion window, p for the forward press, r for the end sample, then s
 * and e for the first and last ground step. It then observes the steps from s to e, measures them
 * and has them scored. IsStationaryBeforePress tells whether the onset was seen. If the tail is
 * not established, MeasureGroundRunup walks back past s, using IsContinuousForwardStep on each
 * sample, for a longer forward run that proves a continuous run-up.
 */
#include "nades/analysis/runup_template_matching.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace vorelix::nades {
namespace {

namespace runup_reasons = runup_matching_reasons;

// Slack in seconds for comparisons of server times, so that rounding in a double does not push a
// sample across a boundary it sits on.
constexpr double kRunupTimeEpsilon = 1e-6;
constexpr double kRunupMaxStandingDuck = 0.15;
constexpr double kRunupStillSpeed = 1.0;
constexpr double kRunupStillAnalogMove = 0.01;
constexpr double kRunupStillPositionTolerance = 0.25;
// Largest move between two neighbouring steps of one chain, tested separately for the horizontal
// distance and the height. A larger jump ends the chain.
constexpr double kRunupChainMaxGap = 128.0;
// A step belongs to the plateau from this share of the peak upwards: with a peak of 250, from
// 237.5.
constexpr double kRunupPlateauShare = 0.95;
// Speed difference between neighbouring steps that must be exceeded to count as accelerating or
// braking. A difference of exactly 1.0 counts as neither.
constexpr double kRunupSpeedChange = 1.0;
constexpr double kRunupTerminalForwardShare = 0.85;
constexpr double kRunupMinBestScore = 0.55;
constexpr double kRunupScoreGap = 0.08;
// Share of a tick interval by which the end sample may miss the end time. It lies just above one
// half, so a time midway between two consecutive samples is still covered: at an interval of
// 0.015625 s the reach is about 0.00797 s.
constexpr double kRunupEndCoverageTicks = 0.51;
constexpr std::size_t kRunupMinSteps = 3;
// Signed, because it is compared with and subtracted from signed sample indices.
constexpr std::int32_t kRunupStillSteps = 4;

constexpr std::uint64_t kRunupMovementKeys =
    kNadesButtonForward | kNadesButtonBack | kNadesButtonMoveLeft | kNadesButtonMoveRight;
constexpr std::uint64_t kRunupLateralKeys = kNadesButtonMoveLeft | kNadesButtonMoveRight;

constexpr std::string_view kRunupStartObserved = "observed-stationary-input-and-motion";
constexpr std::string_view kRunupStartWindowOnly = "observed-window-without-stationary-onset";
constexpr std::string_view kRunupSpeedCausal = "causal-position-difference-in-declared-phase";
constexpr std::string_view kRunupSpeedVerifiedPre = "verified-next-pre-ground-velocity";
constexpr std::string_view kRunupSpeedPostPhase = "ground-velocity-in-declared-post-phase";

// Does no range check: the caller must pass an index from 0 up to the span's size less one. A
// negative index would turn into a huge unsigned one.
const NadesThrowSample& RunupSampleAt(std::span<const NadesThrowSample> samples,
                                      std::int32_t index) noexcept {
    return samples[static_cast<std::size_t>(index)];
}

// The server time of a sample that HasTimeAndTickInterval accepted.
double RunupTime(const NadesThrowSample& sample) noexcept {
    return *sample.serverTime;
}

// Missing flags count as not on the ground, so an unknown state can't extend a ground run.
bool IsRunupOnGround(const NadesThrowSample& sample) noexcept {
    return sample.pawnFlags && (*sample.pawnFlags & kNadesPawnOnGround) != 0;
}

// An absent, non-finite or negative duck amount fails as well, so unknown posture is never taken
// for standing.
bool HasRunupStandingDuck(const NadesThrowSample& sample) noexcept {
    return sample.duckAmount && std::isfinite(*sample.duckAmount) && *sample.duckAmount >= 0 &&
           *sample.duckAmount <= kRunupMaxStandingDuck;
}

// The horizontal part is tested as a length, not per axis: a base velocity of (0.8, 0.8) has
// length 1.13 and fails.
bool HasRunupStillBase(const NadesThrowSample& sample) noexcept {
    return std::hypot(sample.baseVelocity.x, sample.baseVelocity.y) <= kRunupStillSpeed &&
           std::fabs(sample.baseVelocity.z) <= kRunupStillSpeed;
}

double RunupHorizontalDistance(const NadesVector3& a, const NadesVector3& b) noexcept {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The sum of the horizontal distances between consecutive state positions.
double RunupPathLength(const std::vector<RunupStepObservation>& steps) noexcept {
    // Zero or one step gives 0. Since only neighbouring positions are added, a curved run measures
    // longer than the straight line between its ends.
    double path = 0;
    for (std::size_t k = 1; k < steps.size(); ++k) {
        path += RunupHorizontalDistance(steps[k - 1].stateSample->position,
                                        steps[k].stateSample->position);
    }
    return path;
}

// The peak of the speed curve (0 for no step) and its mean.
struct RunupSpeedSummary {
    double peak = 0;
    double mean = 0;
};

// The mean weighs each step equally, whatever its tick interval, and stays 0 for an empty list,
// which avoids a division by zero.
RunupSpeedSummary SummariseRunupSpeeds(const std::vector<RunupStepObservation>& steps) noexcept {
    RunupSpeedSummary summary;
    double sum = 0;
    for (const RunupStepObservation& step : steps) {
        summary.peak = std::max(summary.peak, step.horizontalSpeed);
        sum += step.horizontalSpeed;
    }
    if (!steps.empty()) {
        summary.mean = sum / static_cast<double>(steps.size());
    }
    return summary;
}

// The test for a positive peak keeps a curve of nothing but zero speeds from counting as one long
// plateau, since 0 >= 0.95 * 0 holds.
bool IsRunupPlateauStep(const RunupStepObservation& step, double peak) noexcept {
    return peak > 0 && step.horizontalSpeed >= kRunupPlateauShare * peak;
}

// Needs a command sample whose tick interval is present, as it is dereferenced unchecked. An
// interval of 0.015625 s gives 15.625 ms.
double RunupStepMs(const RunupStepObservation& step) noexcept {
    return *step.commandSample->tickInterval * 1000;
}

// Two state samples stand on different ground when both handles are present and unequal, or only
// one is present.
bool RunupGroundDiffers(const NadesThrowSample& a, const NadesThrowSample& b) noexcept {
    return a.groundEntityHandle != b.groundEntityHandle;
}

}  // namespace

// Looks at the four steps just before the press, so a press at index 10 examines 6 to 9 and
// measures drift against the position at 9. The first failed condition ends the check with false,
// which leaves the onset unobserved but does not by itself stop the matching.
bool IsStationaryBeforePress(std::span<const NadesThrowSample> samples, std::int32_t pressIndex,
                             std::optional<double> lowerTimeBound) noexcept {
    // The lower limit keeps the first index examined at 0 or above, and the upper one makes the
    // read of the sample after the last still step valid.
    if (pressIndex < kRunupStillSteps || static_cast<std::size_t>(pressIndex) >= samples.size()) {
        return false;
    }
    // The last still step is observed ahead of the loop because its position is the reference for
    // all four. Comparing against one fixed point catches a slow drift that comparing neighbours
    // would let through.
    RunupStepObservation anchorStep;
    if (!ObserveRunupStep(samples, pressIndex - 1, anchorStep)) {
        return false;
    }
    const NadesVector3 anchor = anchorStep.stateSample->position;
    for (std::int32_t i = pressIndex - kRunupStillSteps; i < pressIndex; ++i) {
        RunupStepObservation step;
        if (!ObserveRunupStep(samples, i, step)) {
            return false;
        }
        const NadesThrowSample& command = *step.commandSample;
        const NadesThrowSample& state = *step.stateSample;
        if (lowerTimeBound && RunupTime(command) < *lowerTimeBound - kRunupTimeEpsilon) {
            return false;
        }
        if (i > pressIndex - kRunupStillSteps &&
            !NadesThrowSample::IsNextStep(RunupSampleAt(samples, i - 1), command)) {
            return false;
        }
        // For the last of the four steps this links the standstill to the press sample itself, so
        // a gap right before the press also fails.
        if (!NadesThrowSample::IsNextStep(command, RunupSampleAt(samples, i + 1))) {
            return false;
        }
        // Unknown staticity passes here, while IsContinuousForwardStep refuses it.
        if (!IsRunupOnGround(state) || !state.groundIsStatic.value_or(true)) {
            return false;
        }
        if ((command.buttons0 & kRunupMovementKeys) != 0 ||
            std::fabs(command.forwardMove) > kRunupStillAnalogMove ||
            std::fabs(command.leftMove) > kRunupStillAnalogMove) {
            return false;
        }
        if (!HasRunupStandingDuck(state)) {
            return false;
        }
        // ObserveRunupStep has selected this velocity already.
        const std::optional<NadesSampleVelocity> velocity = SelectSampleVelocity(state);
        if (!velocity || step.horizontalSpeed > kRunupStillSpeed ||
            std::fabs(velocity->value.z) > kRunupStillSpeed || !HasRunupStillBase(state)) {
            return false;
        }
        if (RunupHorizontalDistance(anchor, state.position) > kRunupStillPositionTolerance ||
            std::fabs(state.position.z - anchor.z) > kRunupStillPositionTolerance) {
            return false;
        }
    }
    return true;
}

// Works on a local observation and copies it out only after the last check, so a caller's step and
// flag keep their values on failure. The tests run from the command's buttons and analog values
// through the ground state to the sub-tick moves, and end with the measured velocity.
bool IsContinuousForwardStep(std::span<const NadesThrowSample> samples, std::int32_t index,
                             std::int32_t motionWindowStart, bool walking,
                             RunupStepObservation& step, bool& lateral) noexcept {
    RunupStepObservation observed;
    if (!ObserveRunupStep(samples, index, observed)) {
        return false;
    }
    const NadesThrowSample& command = *observed.commandSample;
    const NadesThrowSample& state = *observed.stateSample;
    const bool insideWindow = index >= motionWindowStart;
    const bool lateralKey = (command.buttons0 & kRunupLateralKeys) != 0;

    // The walk key must agree with the gait in both directions: a running chain refuses a step
    // with the key held, a walking chain one without it. Before the window, sideways analog input
    // is accepted only together with a lateral key; from the window on, a lateral key fails the
    // step.
    if ((command.buttons0 & kNadesButtonForward) == 0 ||
        (command.buttons0 & kNadesButtonBack) != 0 ||
        ((command.buttons0 & kNadesButtonSpeed) != 0) != walking ||
        command.forwardMove < -kRunupStillAnalogMove ||
        (std::fabs(command.leftMove) > kRunupStillAnalogMove && !lateralKey) ||
        (insideWindow && lateralKey)) {
        return false;
    }
    // Stricter than the main curve: staticity must be known and true and a ground handle present,
    // because the chain is compared by ground from step to step. The view must be known and finite
    // since the velocity is split along it below.
    if (!IsRunupOnGround(state) || !state.groundIsStatic.value_or(false) ||
        !state.groundEntityHandle || !HasRunupStandingDuck(state) || !HasRunupStillBase(state) ||
        !state.viewKnown || !AreFiniteAngles(state.viewAngles)) {
        return false;
    }

    // A lateral key held for the command marks the step as a correction, and so does a single
    // lateral sub-tick move found in the loop.
    bool usedLateral = lateralKey;
    for (const NadesSubtickMove& move : command.subtickMoves) {
        const bool lateralMove = (move.button & kRunupLateralKeys) != 0;
        // A forward move passes only as a press, since a release would interrupt the held run.
        // Sideways deltas need a lateral key or a lateral button in the same move, and from the
        // motion window on neither lateral buttons nor sideways deltas above the analog tolerance
        // pass.
        if (move.when < -0.125 || move.when > 1.125 ||
            (move.button & (kNadesButtonBack | kNadesButtonSpeed)) != 0 ||
            ((move.button & kNadesButtonForward) != 0 && !move.pressed) ||
            move.forwardDelta < -kRunupStillAnalogMove ||
            (std::fabs(move.leftDelta) > kRunupStillAnalogMove && !lateralKey && !lateralMove) ||
            (insideWindow && (lateralMove || std::fabs(move.leftDelta) > kRunupStillAnalogMove))) {
            return false;
        }
        usedLateral = usedLateral || lateralMove;
    }
    // Held keys alone are not enough: the measured velocity must also have a positive component
    // along the view, which drops steps where the player still slides backwards.
    if (SplitForwardLateral(observed).forward <= 0) {
        return false;
    }
    step = observed;
    lateral = usedLateral;
    return true;
}

// Gathers its own chain of steps backwards from the end, beyond the observed start, and puts it
// through the same envelope and tail tests as the main curve. Every failed condition gives an
// empty result, which the caller takes as no proof rather than as an error.
std::optional<ContinuousRunupProof> MeasureGroundRunup(std::span<const NadesThrowSample> samples,
                                                       const ThrowTechniqueAnalysis& analysis,
                                                       const GroundObservation& observation,
                                                       std::int32_t start,
                                                       std::int32_t motionWindowStart,
                                                       std::int32_t end, double referenceTime) {
    const ThrowCreationEvidence& creation = analysis.evidence;
    // A start of 0 leaves no earlier sample for the run to reach back to, and an observed onset
    // means that the run did not begin earlier.
    if (!creation.motionWindowStartTime || !creation.priorComplexDirection ||
        observation.startObserved || start <= 0 || end < start ||
        static_cast<std::size_t>(end) >= samples.size()) {
        return std::nullopt;
    }
    const bool walking = analysis.movement == technique_labels::kMovementWalking;
    const NadesSamplePhase phase = RunupSampleAt(samples, end).phase;

    // Walk back from the end while the steps chain into one forward run on one ground.
    std::vector<RunupStepObservation> steps;
    std::uint64_t corrections = 0;
    // One past the end stands for an empty chain. It is greater than any accepted start, so the
    // test after the loop refuses it.
    std::int32_t earliest = end + 1;
    for (std::int32_t i = end; i >= 0; --i) {
        const NadesThrowSample& sample = RunupSampleAt(samples, i);
        // A sample without time, before the action history or in another phase ends the walk but
        // keeps the steps gathered so far. The time test comes first because RunupTime
        // dereferences the server time.
        if (!sample.HasTimeAndTickInterval() ||
            (creation.actionHistoryStartTime &&
             RunupTime(sample) < *creation.actionHistoryStartTime - kRunupTimeEpsilon) ||
            sample.phase != phase) {
            break;
        }
        RunupStepObservation step;
        bool lateral = false;
        if (!IsContinuousForwardStep(samples, i, motionWindowStart, walking, step, lateral)) {
            break;
        }
        // Steps are gathered from latest to earliest, so the back of the list is the neighbour
        // that follows in time. The sample at the end has no such neighbour and skips these tests.
        if (!steps.empty()) {
            const RunupStepObservation& later = steps.back();
            const NadesThrowSample& state = *step.stateSample;
            const NadesThrowSample& laterState = *later.stateSample;
            if (!NadesThrowSample::IsNextStep(sample, *later.commandSample) ||
                RunupGroundDiffers(state, laterState) ||
                RunupHorizontalDistance(state.position, laterState.position) > kRunupChainMaxGap ||
                std::fabs(state.position.z - laterState.position.z) > kRunupChainMaxGap) {
                break;
            }
        }
        steps.push_back(step);
        earliest = i;
        // Counts steps with lateral input, not single key presses: a key held over five steps adds
        // five.
        if (lateral) {
            ++corrections;
        }
    }
    // The chain must reach strictly before the observed start: with a start of 40 it has to
    // include sample 39. At least one correction is needed too, and as lateral input is refused
    // from the motion window on, it lies before that window.
    if (earliest >= start || steps.size() < kRunupMinSteps || corrections == 0) {
        return std::nullopt;
    }
    // Back into time order, because the front is read as the start of the run and the plateau at
    // the end must be the last one summed.
    std::reverse(steps.begin(), steps.end());

    const RunupStepObservation& last = steps.back();
    const RunupForwardLateral terminal = SplitForwardLateral(last);
    // Written as negated comparisons so that a NaN fails too, and the speed is tested first to
    // guard the division. At a speed of 250, a forward part of 215 gives 0.86 and passes, while
    // 200 gives 0.80 and does not.
    if (!(last.horizontalSpeed > 0) ||
        !(terminal.forward / last.horizontalSpeed >= kRunupTerminalForwardShare)) {
        return std::nullopt;
    }

    // Starts from a fresh observation, so that the measures of the shorter observed curve don't
    // mix with those of this longer chain.
    GroundObservation measured = MakeGroundObservation();
    measured.gait = analysis.movement;
    const double startTime = RunupTime(*steps.front().commandSample);
    measured.groundDurationMs = (referenceTime - startTime) * 1000;
    const RunupSpeedSummary speeds = SummariseRunupSpeeds(steps);
    measured.peakSpeed = speeds.peak;
    measured.meanSpeed = speeds.mean;
    measured.groundDistance = RunupPathLength(steps);

    // The minimum is seeded from the first step, as starting at 0 would keep it at 0 for positive
    // speeds. After the loop, run holds the plateau that reaches the end, since each slower step
    // resets it. For speeds 200, 240, 250, 245 and 249 at 15.625 ms each, the limit is 237.5, the
    // first step falls out, and the terminal plateau is 62.5 ms, a fraction of 0.8.
    double minForward = 0;
    double forwardSum = 0;
    double maxAbsLateral = 0;
    double total = 0;
    double run = 0;
    double longest = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const RunupForwardLateral split = SplitForwardLateral(steps[k]);
        minForward = k == 0 ? split.forward : std::min(minForward, split.forward);
        forwardSum += split.forward;
        maxAbsLateral = std::max(maxAbsLateral, std::fabs(split.lateral));

        const double dt = RunupStepMs(steps[k]);
        total += dt;
        if (IsRunupPlateauStep(steps[k], speeds.peak)) {
            run += dt;
            longest = std::max(longest, run);
        } else {
            run = 0;
        }
    }
    measured.longestPlateauMs = longest;
    measured.terminalPlateauMs = run;
    measured.terminalPlateauFraction = total > 0 ? run / total : 0.0;
    // Needs no scan of its own, because IsContinuousForwardStep refused every step without the
    // forward key.
    measured.terminalForwardHeld = true;

    const DevelopmentEnvelopeResult result = CheckDevelopmentEnvelope(measured);
    if (!IsContinuousTailEstablished(measured, result)) {
        return std::nullopt;
    }

    ContinuousRunupProof proof;
    proof.startTime = startTime;
    proof.endTime = referenceTime;
    proof.groundDurationMs = *measured.groundDurationMs;
    proof.groundDistance = *measured.groundDistance;
    proof.peakSpeed = speeds.peak;
    proof.meanSpeed = speeds.mean;
    proof.terminalPlateauMs = run;
    proof.terminalPlateauFraction = *measured.terminalPlateauFraction;
    proof.minForwardSpeed = minForward;
    proof.meanForwardSpeed = forwardSum / static_cast<double>(steps.size());
    proof.maxAbsLateralSpeed = maxAbsLateral;
    proof.terminalForwardSpeed = terminal.forward;
    proof.terminalAbsLateralSpeed = std::fabs(terminal.lateral);
    proof.directionCorrectionSamples = corrections;
    return proof;
}

// Works as a series of gates whose order matters: each one relies on values the earlier ones have
// checked, and the first to fail names the reason in the result. Measures are written into the
// evidence as they become known, so a stopped examination still carries those found before it.
RunupEvidence MatchObservedRunupTemplate(std::span<const NadesThrowSample> samples,
                                         double referenceTime,
                                         const ThrowTechniqueAnalysis& analysis) {
    RunupEvidence runup = MakeRunupEvidence();
    GroundObservation& evidence = runup.evidence;
    const ThrowCreationEvidence& creation = analysis.evidence;
    // Moves the evidence out, so its result must be returned at once: after a call, neither runup
    // nor the evidence reference into it may be read again.
    const auto stop = [&runup](std::string_view reason) -> RunupEvidence {
        runup.reasons.emplace_back(reason);
        return std::move(runup);
    };
    runup.reasons.emplace_back(runup_reasons::kFootstepCountNotObserved);
    runup.reasons.emplace_back(runup_reasons::kOnsetIndependentOfAnchor);

    // These values are copied before the first gate, so they are present even in a result that
    // stops early. Duration and distance may be replaced further down by values measured from the
    // steps.
    evidence.historyComplete =
        creation.historyComplete && creation.inputComplete && creation.groundHistoryComplete;
    evidence.groundDurationMs = creation.groundRunupMs;
    evidence.groundDistance = creation.groundRunupDistance;
    evidence.shiftMixed = creation.speedInputMixed;
    evidence.motionWindowStartTime = creation.motionWindowStartTime;
    // With no moving ground frames the fraction is not written, which avoids a division by zero.
    // Otherwise 48 walk-key frames of 64 give 0.75.
    if (creation.movingGroundFrames > 0) {
        evidence.walkingFraction = static_cast<double>(creation.speedGroundFrames) /
                                   static_cast<double>(creation.movingGroundFrames);
    }

    // The end of the ground action. It begins as the creation time and is moved to the moment of
    // leaving the ground for a throw that needs a jump, so the checks against the creation time
    // have to come before that change.
    double t = referenceTime;
    if (!std::isfinite(t) || samples.empty()) {
        return stop(runup_reasons::kMissingCreationTimeOrSamples);
    }
    // Refuses an analysis made for another creation time, whose windows and presses would not
    // belong to these samples.
    if (!std::isfinite(creation.creationTime) ||
        std::fabs(creation.creationTime - t) > kRunupTimeEpsilon) {
        return stop(runup_reasons::kCreationEvidenceMismatch);
    }
    const bool gaitSupported = analysis.movement == technique_labels::kMovementRunning ||
                               analysis.movement == technique_labels::kMovementWalking;
    if (analysis.motionPattern != technique_labels::kPatternGroundRunup || !gaitSupported ||
        analysis.posture != technique_labels::kPostureStanding ||
        (analysis.airAction != technique_labels::kAirGrounded &&
         analysis.airAction != technique_labels::kAirJump)) {
        return stop(runup_reasons::kNotStandingGroundRunup);
    }
    evidence.gait = analysis.movement;
    // If the history is both incomplete and mixed, the mixed gait is the reason reported.
    if (!evidence.historyComplete || evidence.shiftMixed) {
        return stop(evidence.shiftMixed ? runup_reasons::kMixedWalkingAndRunning
                                        : runup_reasons::kIncompleteActionHistory);
    }
    if (creation.complexDirection) {
        return stop(runup_reasons::kComplexDirectionHistory);
    }

    // Indices into the span fit the signed 32-bit indices of the step functions; a longer span
    // is examined over its first 2^31 - 1 samples.
    const auto count = static_cast<std::int32_t>(
        std::min<std::size_t>(samples.size(), static_cast<std::size_t>(INT32_MAX)));
    const std::optional<double>& historyStart = creation.actionHistoryStartTime;

    // Index of the first sample at or after the motion window's start. Without a window it stays 0
    // and so limits nothing.
    std::int32_t w = 0;
    if (const std::optional<double>& m = creation.motionWindowStartTime) {
        if (!std::isfinite(*m) || *m > t + kRunupTimeEpsilon ||
            (historyStart && *m < *historyStart - kRunupTimeEpsilon)) {
            return stop(runup_reasons::kInvalidMotionWindow);
        }
        w = -1;
        for (std::int32_t i = 0; i < count; ++i) {
            const NadesThrowSample& sample = RunupSampleAt(samples, i);
            if (sample.HasTimeAndTickInterval() && RunupTime(sample) >= *m - kRunupTimeEpsilon) {
                w = i;
                break;
            }
        }
        if (w < 0) {
            return stop(runup_reasons::kMotionWindowNotObserved);
        }
    }

    // Index of the forward press, or -1 when the evidence has none. A known tick must match
    // exactly; otherwise the last sample no later than the press is taken, so a press at 10.010
    // between samples at 10.000 and 10.016 gives the one at 10.000.
    std::int32_t p = -1;
    bool pressedBeforeWindow = false;
    if (creation.forwardPress.present) {
        const ObservedTimePoint& press = creation.forwardPress;
        for (std::int32_t i = 0; i < count; ++i) {
            const NadesThrowSample& sample = RunupSampleAt(samples, i);
            if (!sample.HasTimeAndTickInterval()) {
                continue;
            }
            if (press.tick) {
                if (sample.serverTick == press.tick) {
                    p = i;
                    break;
                }
            } else if (RunupTime(sample) <= press.time + kRunupTimeEpsilon) {
                p = i;
            }
        }
        if (p < 0) {
            return stop(runup_reasons::kForwardEdgeNotFound);
        }
        // A press before the window is moved up to its first sample. That sample is not the real
        // onset, so the flag later keeps the standstill check from running on it.
        if (p < w) {
            p = w;
            pressedBeforeWindow = true;
            runup.reasons.emplace_back(runup_reasons::kPressPrecedesMotionWindow);
        }
    }

    // For a jump throw the ground run ends at take-off, not at the creation of the projectile, so
    // time in the air stays out of the duration.
    if (analysis.needJump) {
        if (!creation.leaveGroundTime) {
            return stop(runup_reasons::kMissingJumpBoundary);
        }
        t = *creation.leaveGroundTime;
    }

    // The sample nearest the end of the ground action, within about half a tick of it.
    std::int32_t r = -1;
    double nearest = 0;
    // Starting at the press keeps the end from falling before it. On equal offsets the strict
    // comparison keeps the earlier sample.
    for (std::int32_t i = std::max(p, 0); i < count; ++i) {
        const NadesThrowSample& sample = RunupSampleAt(samples, i);
        if (!sample.HasTimeAndTickInterval()) {
            continue;
        }
        const double offset = std::fabs(RunupTime(sample) - t);
        if (offset <= kRunupEndCoverageTicks * *sample.tickInterval + kRunupTimeEpsilon &&
            (r < 0 || offset < nearest)) {
            r = i;
            nearest = offset;
        }
    }
    if (r < 0) {
        return stop(runup_reasons::kMissingEndCoverage);
    }
    // For a jump, r is taken as the first airborne sample and the ground run ends one before it: r
    // = 50 gives e = 49. Whether r really is airborne is confirmed further down.
    const std::int32_t e = analysis.needJump ? r - 1 : r;
    if (e < 0) {
        return stop(runup_reasons::kNoGroundBeforeAirborne);
    }

    std::int32_t s = 0;
    if (p < 0) {
        // Without a press the run starts where the chain of ground steps before the end breaks.
        s = e;
        // Extends the start one sample at a time, down to the window's first sample at the latest.
        // A break in the step order, a step that can't be observed or one off the ground ends the
        // walk and leaves the start at the last good sample.
        while (s > w) {
            const std::int32_t k = s - 1;
            const NadesThrowSample& sample = RunupSampleAt(samples, k);
            RunupStepObservation step;
            if (!sample.HasTimeAndTickInterval() ||
                (historyStart && RunupTime(sample) < *historyStart - kRunupTimeEpsilon) ||
                !NadesThrowSample::IsNextStep(sample, RunupSampleAt(samples, s)) ||
                !ObserveRunupStep(samples, k, step) || !IsRunupOnGround(*step.stateSample)) {
                break;
            }
            s = k;
        }
        runup.reasons.emplace_back(runup_reasons::kPressPrecedesObservedWindow);
    } else {
        s = p;
        if (!pressedBeforeWindow) {
            evidence.startObserved = IsStationaryBeforePress(samples, p, historyStart);
        }
    }

    // With an unobserved onset, leading steps without an observed velocity can be dropped, as the
    // beginning is open anyway. The walk stops at e, so one step remains, and it does not cross a
    // gap in the step order, which the curve loop then reports as incomplete history.
    if (!evidence.startObserved && s < e) {
        const std::int32_t first = s;
        while (s < e && IsUnobservedVelocityStep(samples, s) &&
               NadesThrowSample::IsNextStep(RunupSampleAt(samples, s),
                                            RunupSampleAt(samples, s + 1))) {
            ++s;
        }
        if (s != first) {
            runup.reasons.emplace_back(runup_reasons::kLeadingUnobservedTrimmed);
        }
    }
    evidence.startSource = evidence.startObserved ? kRunupStartObserved : kRunupStartWindowOnly;

    // Confirms that the sample after the last ground step follows it directly and is off the
    // ground. When the end sample is the press itself, e falls below s and the examination stops
    // here, before the curve loop would run over an empty range.
    if (analysis.needJump) {
        RunupStepObservation airborne;
        if (e < s || !ObserveRunupStep(samples, r, airborne) ||
            !NadesThrowSample::IsNextStep(RunupSampleAt(samples, e), RunupSampleAt(samples, r)) ||
            IsRunupOnGround(*airborne.stateSample)) {
            return stop(runup_reasons::kUnconfirmedJumpEnd);
        }
    }

    std::vector<RunupStepObservation> steps;
    // One phase for the whole curve, taken from its first sample, so that speeds sampled in
    // different phases are not compared with each other.
    const NadesSamplePhase phase = RunupSampleAt(samples, s).phase;
    for (std::int32_t k = s; k <= e; ++k) {
        RunupStepObservation step;
        // Unlike the walk back to the start, a bad step inside the range stops the examination:
        // cutting it out would leave a hole in duration, path and plateaus.
        if (RunupSampleAt(samples, k).phase != phase || !ObserveRunupStep(samples, k, step) ||
            (k > s && !NadesThrowSample::IsNextStep(RunupSampleAt(samples, k - 1),
                                                    RunupSampleAt(samples, k)))) {
            return stop(runup_reasons::kIncompleteGroundHistory);
        }
        const NadesThrowSample& state = *step.stateSample;
        if (!HasRunupStandingDuck(state)) {
            return stop(runup_reasons::kUnknownOrMixedPosture);
        }
        // Unknown staticity is let through here and noted as a reason once the curve is complete.
        if (!IsRunupOnGround(state) || !state.groundIsStatic.value_or(true) ||
            !HasRunupStillBase(state)) {
            return stop(runup_reasons::kUnsupportedSupport);
        }
        if (step.causalVelocity) {
            ++evidence.estimatedVelocitySamples;
        }
        steps.push_back(step);
    }
    if (steps.size() < kRunupMinSteps) {
        return stop(runup_reasons::kInsufficientSpeedCurve);
    }

    evidence.groundPathComplete = true;
    evidence.groundSamples = steps.size();
    // A single estimated velocity decides the source for the whole curve. The phase of the first
    // step can stand for all only because the loop above held them to one phase.
    if (evidence.estimatedVelocitySamples > 0) {
        evidence.speedSource = kRunupSpeedCausal;
    } else if (steps.front().commandSample->phase == NadesSamplePhase::kPreRunCommand) {
        evidence.speedSource = kRunupSpeedVerifiedPre;
    } else {
        evidence.speedSource = kRunupSpeedPostPhase;
    }
    if (evidence.estimatedVelocitySamples > 0) {
        runup.reasons.emplace_back(runup_reasons::kCausalVelocityEstimates);
    }
    if (std::any_of(steps.begin(), steps.end(), [](const RunupStepObservation& step) {
            return !step.stateSample->groundIsStatic.has_value();
        })) {
        runup.reasons.emplace_back(runup_reasons::kGroundStaticityUnconfirmed);
    }

    // The totals from the creation evidence stay only for an observed onset without a motion
    // window. Otherwise they may cover another stretch than the steps, so both are measured anew:
    // an end at 12.5 s and a first step at 12.0 s give 500 ms.
    if (!evidence.startObserved || creation.motionWindowStartTime) {
        evidence.groundDurationMs = (t - RunupTime(*steps.front().commandSample)) * 1000;
        evidence.groundDistance = RunupPathLength(steps);
        if (!evidence.startObserved) {
            runup.reasons.emplace_back(runup_reasons::kIncompleteRunupWindow);
        }
    }
    const auto isUsableMeasure = [](const std::optional<double>& value) {
        return value && std::isfinite(*value) && *value > 0;
    };
    if (!isUsableMeasure(evidence.groundDurationMs) || !isUsableMeasure(evidence.groundDistance)) {
        return stop(runup_reasons::kMissingDurationOrPath);
    }

    // The speed curve: its peak, ends and mean, its plateaus near the peak and the time spent
    // gaining and losing speed.
    const RunupSpeedSummary speeds = SummariseRunupSpeeds(steps);
    evidence.peakSpeed = speeds.peak;
    evidence.startSpeed = steps.front().horizontalSpeed;
    evidence.endSpeed = steps.back().horizontalSpeed;
    evidence.meanSpeed = speeds.mean;
    double total = 0;
    double run = 0;
    double plateauSum = 0;
    double longest = 0;
    double accelerating = 0;
    double braking = 0;
    // Three plateau figures come from one pass: run is cut to 0 by a slower step and so ends as
    // the terminal plateau, longest keeps its highest value, and plateauSum adds all plateau
    // steps. For steps of 10 ms that are in, in, out, in, they end as 10, 20 and 30 ms.
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const double dt = RunupStepMs(steps[k]);
        total += dt;
        if (IsRunupPlateauStep(steps[k], speeds.peak)) {
            run += dt;
            plateauSum += dt;
            longest = std::max(longest, run);
        } else {
            run = 0;
        }
        // The first step has no predecessor, so its time counts as neither gaining nor losing
        // speed. A change is charged to the later step's duration.
        if (k > 0) {
            const double change = steps[k].horizontalSpeed - steps[k - 1].horizontalSpeed;
            if (change > kRunupSpeedChange) {
                accelerating += dt;
            } else if (change < -kRunupSpeedChange) {
                braking += dt;
            }
        }
    }
    evidence.longestPlateauMs = longest;
    evidence.plateauFraction = total > 0 ? plateauSum / total : 0.0;
    evidence.terminalPlateauMs = run;
    evidence.terminalPlateauFraction = total > 0 ? run / total : 0.0;
    evidence.acceleratingMs = accelerating;
    evidence.brakingMs = braking;
    // Goes back from the last step through the terminal plateau and needs the forward key in each
    // of its steps. Without a terminal plateau the result is false, and steps before the plateau
    // have no influence.
    bool forwardHeld = run > 0;
    for (auto it = steps.rbegin(); forwardHeld && it != steps.rend(); ++it) {
        if (!IsRunupPlateauStep(*it, speeds.peak)) {
            break;
        }
        forwardHeld = (it->commandSample->buttons0 & kNadesButtonForward) != 0;
    }
    evidence.terminalForwardHeld = forwardHeld;

    // The tail is tested before the matches are moved out, because that test still reads the whole
    // result.
    DevelopmentEnvelopeResult result = CheckDevelopmentEnvelope(evidence);
    const bool established = IsContinuousTailEstablished(evidence, result);
    runup.matches = std::move(result.matches);

    // The longer chain is tried only when the observed curve doesn't establish the tail itself. A
    // proof settles the pattern as continuous and returns at once, past the score tests and the
    // braking note.
    if (!established) {
        evidence.continuousProof = MeasureGroundRunup(samples, analysis, evidence, s, w, e, t);
        if (evidence.continuousProof) {
            runup.pattern = kRunupStepKindContinuous;
            runup.confidence = technique_labels::kRunupMatched;
            runup.reasons.emplace_back(runup_reasons::kContinuousOnlyProof);
            return runup;
        }
        // Without a seen onset the measured curve may be just the end of a longer run, so its
        // duration and path can't support a short template by score alone.
        if (!evidence.startObserved) {
            return stop(runup_reasons::kUnobservedOnsetNeedsTail);
        }
    }
    // A supported gait always scores its three templates.
    const RunupTemplateMatch& first = runup.matches[0];
    const RunupTemplateMatch& second = runup.matches[1];
    // Takes the first entry as the best and the second as its rival, so this relies on the order
    // in which the envelope check delivers the matches.
    const double gap = first.score - second.score;
    // An established tail is enough evidence by itself and skips the score floor.
    if (!established && first.score < kRunupMinBestScore) {
        return stop(runup_reasons::kOutsideTemplates);
    }
    runup.pattern = first.pattern;
    if (established) {
        runup.confidence = technique_labels::kRunupMatched;
        runup.reasons.emplace_back(runup_reasons::kContinuousTailEstablished);
    } else if (first.reasons.empty() && (gap >= kRunupScoreGap || second.reasons.size() >= 2)) {
        runup.confidence = technique_labels::kRunupMatched;
        runup.reasons.emplace_back(runup_reasons::kMatchesEnvelope);
        if (gap < kRunupScoreGap) {
            runup.reasons.emplace_back(runup_reasons::kJointFeatureSeparation);
        }
    } else {
        runup.confidence = technique_labels::kRunupCandidate;
        // A small gap is named first, even if the best template also has reasons. With 0.80
        // against 0.60 the gap is wide enough, so the template's own reasons are what held it
        // back.
        runup.reasons.emplace_back(gap < kRunupScoreGap ? runup_reasons::kOverlappingScores
                                                        : runup_reasons::kNearEnvelope);
    }
    // Only adds a note that speed was lost somewhere in the curve; pattern and confidence stay as
    // decided.
    if (braking > 0) {
        runup.reasons.emplace_back(runup_reasons::kBrakingRetained);
    }
    return runup;
}

}  // namespace vorelix::nades
