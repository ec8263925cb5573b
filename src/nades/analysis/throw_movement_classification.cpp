/*
 * Turns the samples around one throw's creation into labels for air action, posture, motion
 * pattern and movement, with the evidence behind them. ClassifyThrowMovement fixes the creation
 * step, grows a history backwards and a tail forwards from it, and collects the button edges of
 * that range. The step indices and edge pointers found on the way gather in MotionScanFacts, which
 * the helpers read and extend. Order matters: the airborne cause supplies the jump edge that the
 * forward timings need, and the pattern rules read both. Where evidence is lacking, a reason is
 * appended and the label keeps its initial value.
 */
#include "nades/analysis/throw_movement_classification.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nades/analysis/command_steps.h"
#include "nades/analysis/preparation_anchor.h"
#include "nades/analysis/throw_button_analysis.h"

namespace vorelix::nades {
namespace {

namespace motion_labels = technique_labels;

// Mostly a slack in seconds for time comparisons. The short walking start also uses it as the path
// length, in game units, above which the player counts as having moved.
constexpr double kMotionTimeEpsilon = 1e-6;
// The creation step lies within this many of its tick intervals (+ epsilon) of the creation.
constexpr double kMotionCreationStepReach = 0.51;
// A ground step moved when its result lies more than this from the previous one.
constexpr double kMotionMovingStepDistance = 0.04;
// Two results further apart than this are a jump in position, not motion.
constexpr double kMotionDiscontinuity = 128.0;
// Take-off: the rise above the last ground pose that proves a jump, the drop that proves a
// fall, and the steps after take-off the rise is looked for in.
constexpr double kMotionJumpRise = 0.25;
// Measured between the last ground pose and the creation pose, not over the steps right after
// take-off.
constexpr double kMotionFallDrop = 0.5;
// Both ends are included, so up to four results are looked at: airborneStart to airborneStart + 3,
// cut at the creation step.
constexpr std::int32_t kMotionJumpRiseSteps = 3;
// The limits of the motion patterns (milliseconds and game units).
constexpr double kMotionShortPulseMaxMs = 200.000001;
// Compared with the absolute time difference, so the forward press may come before or after the
// jump. The small excess keeps a difference of exactly 80 ms inside the limit despite rounding.
constexpr double kMotionJumpNearForwardMs = 80.000001;
constexpr double kMotionNearJumpMaxPath = 2.0;
// Applies to throws from the ground; a tap near a jump must stay within the smaller
// kMotionNearJumpMaxPath.
constexpr double kMotionTapMaxPath = 12.0;
constexpr double kMotionRunupMinPath = 3.0;
constexpr std::uint64_t kMotionRunupMinMovingFrames = 3;
constexpr double kMotionStationaryMaxPath = 1.0;
constexpr double kMotionStationaryMaxReleaseSpeed = 3.0;

// The steps and samples of one classification, with small accessors by signed step index.
struct MotionStepView {
    std::span<const NadesThrowSample> samples;
    std::vector<CommandStep> steps;

    // Indices are signed so that -1 can mean "none" and loops can count below the start. There is
    // no bounds check: i must lie in 0 to Count() - 1.
    const CommandStep& Step(std::int32_t i) const { return steps[static_cast<std::size_t>(i)]; }
    // Dereferences the command without a null check, so the step must already be known to have
    // one.
    const NadesThrowSample& Command(std::int32_t i) const { return *Step(i).command; }
    double Time(std::int32_t i) const { return Step(i).time; }
    double Interval(std::int32_t i) const { return Step(i).interval; }
    std::int32_t Count() const { return static_cast<std::int32_t>(steps.size()); }
};

// The command presses an attack bit: newly set in its button word, or by a pressing sub-tick move.
bool MotionPressesAttackButton(const NadesThrowSample& previous, const NadesThrowSample& command) {
    // A bit held in both commands is masked out, so keeping the attack button down is not a new
    // press.
    if ((command.buttons0 & ~previous.buttons0 & kNadesAttackButtons) != 0) {
        return true;
    }
    // A pressing move counts even if the button word shows no new bit, for example because the bit
    // was already set in the previous command.
    return std::any_of(command.subtickMoves.begin(), command.subtickMoves.end(),
                       [](const NadesSubtickMove& move) {
                           return move.pressed && (move.button & kNadesAttackButtons) != 0;
                       });
}

// The speed key is held in the button word and no sub-tick move releases it.
bool MotionHoldsSpeedKey(const NadesThrowSample& command) {
    if ((command.buttons0 & kNadesButtonSpeed) == 0) {
        return false;
    }
    return std::none_of(command.subtickMoves.begin(), command.subtickMoves.end(),
                        [](const NadesSubtickMove& move) {
                            return !move.pressed && (move.button & kNadesButtonSpeed) != 0;
                        });
}

// Compares the whole button value, so an edge that carried several bits would not match.
bool IsExactMotionEdge(const ButtonEdge& edge, std::uint64_t button, bool pressed) {
    return edge.button == button && edge.pressed == pressed;
}

// The result's position, when the step has a result with a known position.
const NadesVector3* MotionResultPosition(const CommandStep& step) {
    // The returned pointer refers into the step's result and must not outlive it.
    if (step.result == nullptr || !step.result->positionKnown) {
        return nullptr;
    }
    return &step.result->position;
}

// Everything the motion-pattern rules read besides the evidence.
struct MotionScanFacts {
    std::int32_t h = -1;  // history start
    std::int32_t c = -1;  // creation step
    std::int32_t e = -1;  // tail end
    // Equals c for a grounded creation. If the walk back finds no ground step, it holds the index
    // where the walk stopped, which can be h - 1.
    std::int32_t j = -1;  // last ground step
    // Stays -1 for a grounded creation and when the walk back fails; the search for a jump or fall
    // is then skipped.
    std::int32_t airborneStart = -1;
    // Negative when no still stretch was found. The tap, walking start and forward jump start
    // patterns are then ruled out, because they require one.
    std::int32_t stableEnd = -1;
    std::int32_t g = -1;  // motion start (after the still stretch)
    // Equal to g unless a later window was found; l > g is the test for such a separate window.
    std::int32_t l = -1;  // motion window start
    // The three edge pointers refer into the caller's edge list, which must stay alive and
    // unmodified while these facts are in use.
    const ButtonEdge* jumpEdge = nullptr;
    const ButtonEdge* forwardPress = nullptr;
    const ButtonEdge* forwardRelease = nullptr;
    bool speedMeasured = false;
};

// Finds the jump or the fall that took the player off the ground.
void ClassifyAirborneCause(ThrowTechniqueAnalysis& analysis, const MotionStepView& m,
                           const std::vector<ButtonEdge>& edges, MotionScanFacts& f) {
    ThrowCreationEvidence& ev = analysis.evidence;
    const std::int32_t a = f.airborneStart;
    const std::int32_t j = f.j;
    // The press may precede the last ground step by two intervals and follow the first airborne
    // step by one. With 0.015625 s intervals, j at 10.0 and a at 10.015625, presses from 9.96875
    // to 10.03125 are accepted, plus the epsilon on both sides.
    const double earliest = m.Time(j) - 2.0 * m.Interval(j) - kMotionTimeEpsilon;
    const double latest = m.Time(a) + m.Interval(a) + kMotionTimeEpsilon;
    for (const ButtonEdge& edge : edges) {
        // The loop does not stop at a match, so the last fitting press in the list wins. The step
        // limit keeps out presses from the tail after the creation.
        if (IsExactMotionEdge(edge, kNadesButtonJump, true) && edge.stepIndex <= f.c &&
            edge.time >= earliest && edge.time <= latest) {
            f.jumpEdge = &edge;
        }
    }
    const NadesVector3* groundPose = MotionResultPosition(m.Step(j));
    bool rise = false;
    // Without a known ground pose the loop does not run and rise stays false, so no jump can be
    // confirmed. With the ground at z = 64, a result has to lie above 64.25.
    for (std::int32_t i = a; groundPose != nullptr && i <= std::min(a + kMotionJumpRiseSteps, f.c);
         ++i) {
        const NadesVector3* pose = MotionResultPosition(m.Step(i));
        if (pose != nullptr && pose->z > groundPose->z + kMotionJumpRise) {
            rise = true;
        }
    }
    bool jumpHeld = false;
    // Looks from two steps before the last ground step to one step after take-off. A held jump key
    // without a press edge does not prove a jump, but it does prevent the fall label.
    for (std::int32_t i = std::max(j - 2, f.h); i <= std::min(a + 1, f.c); ++i) {
        if ((m.Command(i).buttons0 & kNadesButtonJump) != 0) {
            jumpHeld = true;
        }
    }
    // The caller must have set both flags already; with a gap in the evidence neither cause is
    // accepted.
    const bool complete = ev.inputComplete && ev.groundHistoryComplete;
    if (f.jumpEdge == nullptr) {
        const NadesVector3* creationPose = MotionResultPosition(m.Step(f.c));
        // A fall is proven by exclusion plus a drop: no jump input, no gaps, at least two steps of
        // history before the last ground step, and a lower creation pose. From z = 64, a creation
        // at 63.4 is a fall, while 63.6 stays unconfirmed.
        if (!jumpHeld && complete && j - f.h >= 2 && groundPose != nullptr &&
            creationPose != nullptr && creationPose->z < groundPose->z - kMotionFallDrop) {
            analysis.airAction = std::string(motion_labels::kAirFall);
        } else {
            analysis.reasons.emplace_back(movement_reasons::kUnconfirmedAirborneCause);
        }
    } else if (rise && complete) {
        // A jump needs both the press and the observed rise. needJump later switches on the jump
        // posture and the patterns tied to a jump.
        analysis.airAction = std::string(motion_labels::kAirJump);
        analysis.needJump = true;
        ev.jumpEdge = f.jumpEdge->TimePoint();
    } else {
        // f.jumpEdge stays set here although the jump is unconfirmed, so MeasureForwardEdges still
        // measures its timings against that press.
        analysis.reasons.emplace_back(movement_reasons::kUnconfirmedAirborneCause);
    }
}

// The forward press that opens the motion, its release and the timings measured from them.
void MeasureForwardEdges(ThrowTechniqueAnalysis& analysis, const MotionStepView& m,
                         const std::vector<ButtonEdge>& edges, double creationTime,
                         MotionScanFacts& f) {
    ThrowCreationEvidence& ev = analysis.evidence;
    const bool separateWindow = f.l > f.g;
    for (const ButtonEdge& edge : edges) {
        if (IsExactMotionEdge(edge, kNadesButtonForward, true) && edge.stepIndex >= f.l &&
            edge.stepIndex <= f.c) {
            f.forwardPress = &edge;
            // In a separate window the first forward press opens the motion. Otherwise the loop
            // runs on and keeps the last press up to the creation step.
            if (separateWindow) {
                break;
            }
        }
    }
    const bool airborne = f.airborneStart >= 0;
    if (f.forwardPress != nullptr) {
        const ButtonEdge& w = *f.forwardPress;
        ev.forwardPress = w.TimePoint();
        for (const ButtonEdge& edge : edges) {
            // Takes the first release listed with a time after the press, which may lie in the
            // tail after the creation. Without one, forwardHoldMs stays empty and
            // ClassifyMotionPattern has to judge the hold from the button words.
            if (IsExactMotionEdge(edge, kNadesButtonForward, false) && edge.time > w.time) {
                f.forwardRelease = &edge;
                break;
            }
        }
        if (f.forwardRelease != nullptr) {
            ev.forwardRelease = f.forwardRelease->TimePoint();
            ev.forwardHoldMs = (f.forwardRelease->time - w.time) * 1000.0;
        }
        if (f.jumpEdge != nullptr) {
            // Signed: a press at 10.00 s gives 50 ms for a jump at 10.05 s and -50 ms for a jump
            // at 9.95 s.
            ev.forwardToJumpMs = (f.jumpEdge->time - w.time) * 1000.0;
        }
        // The run-up ends at the creation for a ground throw, otherwise at the first airborne step
        // or the jump press, whichever is earlier.
        double end = creationTime;
        if (airborne) {
            end = m.Time(f.airborneStart);
            if (f.jumpEdge != nullptr) {
                end = std::min(end, f.jumpEdge->time);
            }
        }
        // A forward press after that end, such as one made in the air, gives 0 instead of a
        // negative duration.
        ev.groundRunupMs = std::max(0.0, end - w.time) * 1000.0;
    }
    // Replaces the value measured from the press: in a separate window the time runs from the
    // window's start, and the jump press does not shorten it.
    if (separateWindow) {
        const double end = airborne ? m.Time(f.airborneStart) : creationTime;
        ev.groundRunupMs = std::max(0.0, end - m.Time(f.l)) * 1000.0;
    }
}

// Chooses the motion pattern (and, with it, the movement label) from the measured evidence.
void ClassifyMotionPattern(ThrowTechniqueAnalysis& analysis, const MotionStepView& m,
                           const MotionScanFacts& f) {
    ThrowCreationEvidence& ev = analysis.evidence;
    const ButtonEdge* w = f.forwardPress;
    const ButtonEdge* t = f.jumpEdge;
    const bool still = f.stableEnd >= 0;
    const double path = ev.groundRunupDistance;

    // Requires an observed release; a hold of unknown length is not a short pulse.
    const bool shortPulse = still && w != nullptr && ev.forwardHoldMs.has_value() &&
                            *ev.forwardHoldMs <= kMotionShortPulseMaxMs;
    const bool jumpNearForward = analysis.needJump && ev.forwardToJumpMs.has_value() &&
                                 std::fabs(*ev.forwardToJumpMs) <= kMotionJumpNearForwardMs;
    // The speed key must be held, with known input, from the earlier of the two presses through
    // the creation step. The result only selects the shift variant of a pattern label.
    bool shiftThroughout = w != nullptr && t != nullptr;
    if (shiftThroughout) {
        for (std::int32_t i = std::min(w->stepIndex, t->stepIndex); i <= f.c; ++i) {
            if (!m.Command(i).inputKnown || !MotionHoldsSpeedKey(m.Command(i))) {
                shiftThroughout = false;
                break;
            }
        }
    }
    // A measured hold decides directly. Without a release, the time from the press to the tail end
    // must exceed 200 ms and each step in it must show the forward key held. A press at 10.00 s
    // with a tail ending at 10.25 s passes the time test and then depends on the steps.
    bool longForward = false;
    if (w != nullptr) {
        if (ev.forwardHoldMs.has_value()) {
            longForward = *ev.forwardHoldMs > kMotionShortPulseMaxMs;
        } else if ((m.Time(f.e) - w->time) * 1000.0 > kMotionShortPulseMaxMs) {
            longForward = true;
            for (std::int32_t i = w->stepIndex; i <= f.e; ++i) {
                if (!m.Command(i).inputKnown ||
                    (m.Command(i).buttons0 & kNadesButtonForward) == 0) {
                    longForward = false;
                    break;
                }
            }
        }
    }
    const bool longPulseJump =
        still && jumpNearForward && longForward && path <= kMotionNearJumpMaxPath;
    // Covers a small but real ground movement before a jump with the speed key down. It is tested
    // ahead of longPulseJump, since both can be true for the same throw.
    bool shortWalkShift = still && w != nullptr && jumpNearForward && path > kMotionTimeEpsilon &&
                          path <= kMotionNearJumpMaxPath && ev.movingGroundFrames > 0;
    if (shortWalkShift) {
        for (std::int32_t i = w->stepIndex; i <= f.c; ++i) {
            if (!MotionHoldsSpeedKey(m.Command(i))) {
                shortWalkShift = false;
                break;
            }
        }
    }
    // Extra direction keys are tolerated only for a long forward press near a jump, and only if
    // forward dominates; this keeps such a throw out of the complex pattern.
    const bool sideTaps = ev.complexDirection && longPulseJump &&
                          IsDominantForwardWithSideTaps(m.steps, std::min(f.g, w->stepIndex), f.c);

    const bool airborne = ev.creationAirborne.value_or(false);
    // The first matching branch wins, so the order is part of the rules. Complex direction input
    // comes first and leaves the movement label at its initial value.
    if (ev.complexDirection && !sideTaps) {
        analysis.motionPattern = std::string(motion_labels::kPatternComplex);
        analysis.reasons.emplace_back(movement_reasons::kComplexMovement);
    } else if (shortPulse &&
               ((jumpNearForward && path <= kMotionNearJumpMaxPath) ||
                (!airborne && path <= kMotionTapMaxPath && f.forwardRelease != nullptr &&
                 f.forwardRelease->stepIndex <= f.c + 1))) {
        // Reached by a tap near a jump with at most 2 units of path, or by a ground throw with at
        // most 12 units whose release comes no later than one step after the creation. A 120 ms
        // tap covering 9 units on the ground fits; at 15 units the later rules decide.
        analysis.movement = std::string(motion_labels::kMovementW);
        analysis.motionPattern = std::string(jumpNearForward && shiftThroughout
                                                 ? motion_labels::kPatternShiftDirectionalTap
                                                 : motion_labels::kPatternDirectionalTap);
        analysis.reasons.emplace_back(movement_reasons::kShortForwardPulse);
    } else if (shortWalkShift) {
        analysis.movement = std::string(motion_labels::kMovementWalking);
        analysis.motionPattern = std::string(motion_labels::kPatternGroundRunup);
        analysis.reasons.emplace_back(movement_reasons::kShortWalkingStart);
    } else if (longPulseJump) {
        analysis.movement = std::string(motion_labels::kMovementW);
        analysis.motionPattern =
            std::string(shiftThroughout ? motion_labels::kPatternShiftForwardJumpStart
                                        : motion_labels::kPatternForwardJumpStart);
        analysis.reasons.emplace_back(movement_reasons::kLongForwardNearJump);
        if (sideTaps) {
            analysis.reasons.emplace_back(movement_reasons::kDominantForwardWithSideInput);
        }
    } else if (ev.movingGroundFrames >= kMotionRunupMinMovingFrames &&
               path >= kMotionRunupMinPath) {
        analysis.motionPattern = std::string(motion_labels::kPatternGroundRunup);
        const std::uint64_t moving = ev.movingGroundFrames;
        const std::uint64_t speed = ev.speedGroundFrames;
        // Up to two moving steps may lack the speed key and the run-up still counts as walking: 10
        // moving steps need 8. None gives running, and 5 of 10 is mixed. This branch guarantees
        // moving >= 3, so the unsigned subtraction cannot wrap.
        if (speed >= std::max<std::uint64_t>(moving - 2, 1)) {
            analysis.movement = std::string(motion_labels::kMovementWalking);
        } else if (speed == 0) {
            analysis.movement = std::string(motion_labels::kMovementRunning);
        } else {
            // The run-up pattern stands, but neither walking nor running is claimed.
            ev.speedInputMixed = true;
            analysis.reasons.emplace_back(movement_reasons::kMixedSpeedInput);
        }
        analysis.reasons.emplace_back(movement_reasons::kStepCountNotObserved);
    } else if (path <= kMotionStationaryMaxPath && f.speedMeasured &&
               ev.releaseHorizontalSpeed <= kMotionStationaryMaxReleaseSpeed && w == nullptr) {
        // The measured-speed condition keeps an unknown release speed from passing as standing
        // still, and any forward press found in the motion window rules this pattern out.
        analysis.motionPattern = std::string(motion_labels::kPatternStationary);
        if (analysis.posture == motion_labels::kPostureUnknown ||
            analysis.posture == motion_labels::kPostureTransition) {
            analysis.reasons.emplace_back(movement_reasons::kUncertainPosture);
        } else if (analysis.posture == motion_labels::kPostureCrouched ||
                   analysis.posture == motion_labels::kPostureDuckBeforeJump) {
            // A duck before the jump counts as crouching too, although the player may no longer be
            // crouched at the creation.
            analysis.movement = std::string(motion_labels::kMovementCrouching);
        } else {
            analysis.movement = std::string(motion_labels::kMovementStanding);
        }
    } else {
        // No rule fits, for example 2 units of path without a forward press: too much for
        // stationary and too little for a run-up.
        analysis.reasons.emplace_back(movement_reasons::kAmbiguousShortMovement);
    }
}

// Appends `reason` to both the movement reasons and the anchor reasons.
void AppendMotionReasonToBoth(ThrowTechniqueAnalysis& analysis, std::string_view reason) {
    analysis.reasons.emplace_back(reason);
    analysis.anchorReasons.emplace_back(reason);
}

}  // namespace

// The early returns keep whatever was filled before them, such as the button evidence, so a caller
// can receive a partly filled analysis with its reasons.
ThrowTechniqueAnalysis ClassifyThrowMovement(std::span<const NadesThrowSample> samples,
                                             double creationTime,
                                             const ThrowAnalysisOptions& options) {
    ThrowTechniqueAnalysis analysis;
    ThrowCreationEvidence& ev = analysis.evidence;
    const double x = creationTime;
    if (std::isfinite(x)) {
        ev.creationTime = x;
    }
    // Runs ahead of the input checks, so its findings are in the result even when the movement
    // cannot be classified.
    AnalyzeThrowButtons(analysis, samples, x, options);
    if (!std::isfinite(x) || samples.empty()) {
        analysis.reasons.emplace_back(movement_reasons::kMissingCreationTimeOrSamples);
        analysis.anchorReasons.emplace_back(movement_reasons::kMissingSamples);
        return analysis;
    }

    MotionStepView m{samples, BuildCommandSteps(samples)};
    MotionScanFacts f;

    // The creation step: the timed step nearest the creation time, within about half a tick;
    // the earlier one on equal distance.
    double bestDistance = 0;
    for (std::int32_t i = 0; i < m.Count(); ++i) {
        const CommandStep& step = m.Step(i);
        if (step.command == nullptr || !step.command->HasTimeAndTickInterval()) {
            continue;
        }
        // With a 0.015625 s interval the reach is about 0.00797 s. A creation at 10.005 matches
        // the step at 10.0 (0.005 away) but not the one at 10.015625 (0.010625 away).
        const double distance = std::fabs(step.time - x);
        if (distance <= kMotionCreationStepReach * step.interval + kMotionTimeEpsilon &&
            (f.c < 0 || distance < bestDistance)) {
            f.c = i;
            bestDistance = distance;
        }
    }
    // If the nearest step is not usable, no other step is tried; a pose further away would not
    // belong to the creation.
    if (f.c < 0 || !m.Step(f.c).IsUsable()) {
        AppendMotionReasonToBoth(analysis, movement_reasons::kMissingCreationPose);
        return analysis;
    }
    const std::int32_t c = f.c;
    const CommandStep& creation = m.Step(c);
    ev.creationTick = creation.command->serverTick;
    ev.poseAlignment = std::string(creation.command->phase == NadesSamplePhase::kPreRunCommand
                                       ? kPoseAlignmentPairedPrePose
                                       : kPoseAlignmentInputAndPostPose);

    // The history: usable contiguous steps back from the creation step, inside the history limit
    // and after the previous throw's creation.
    std::int32_t h = c;
    // The first gap ends the history, and steps beyond it are not joined on. A step exactly at the
    // history limit is kept, one exactly at the previous creation is not.
    while (h > 0 && m.Step(h - 1).IsUsable() &&
           NadesThrowSample::IsNextStep(m.Command(h - 1), m.Command(h)) &&
           options.maxHistorySeconds >= x - m.Time(h - 1) &&
           (!options.previousCreationTime.has_value() ||
            m.Time(h - 1) > *options.previousCreationTime)) {
        --h;
    }
    f.h = h;
    // True as soon as one contiguous step precedes the creation; it does not mean that the whole
    // history limit was covered.
    ev.historyComplete = h < c;
    ev.actionHistoryStartTime = m.Time(h);
    if (h == c) {
        AppendMotionReasonToBoth(analysis, movement_reasons::kIncompleteHistory);
        return analysis;
    }
    if (!creation.HasGroundState()) {
        AppendMotionReasonToBoth(analysis, movement_reasons::kMissingGroundState);
        return analysis;
    }

    const bool airborne = !creation.IsOnGround();
    ev.creationAirborne = airborne;
    ev.creationDuckAmount = creation.ResultDuckAmount();
    if (ev.creationDuckAmount.has_value()) {
        analysis.posture = std::string(ClassifyPosture(*ev.creationDuckAmount));
    }
    f.speedMeasured = MeasureReleaseHorizontalSpeed(m.steps, h, c, ev.releaseHorizontalSpeed);
    if (!f.speedMeasured) {
        ev.velocitySource = std::string(kVelocitySourceUnknown);
        analysis.reasons.emplace_back(movement_reasons::kInsufficientVelocityHistory);
    }

    // The tail: contiguous steps with input after the creation, up to the tail limit, the next
    // throw, or the next attack press.
    f.e = c;
    // The usability test has to stand before the calls that dereference the step's command. Step i
    // - 1 is the creation step or one already accepted, so it needs no new test.
    for (std::int32_t i = c + 1; i < m.Count(); ++i) {
        const CommandStep& step = m.Step(i);
        if (step.time > x + options.maxTailSeconds + kMotionTimeEpsilon ||
            !step.IsUsableWithInput() ||
            !NadesThrowSample::IsNextStep(m.Command(i - 1), m.Command(i)) ||
            (options.nextCreationTime.has_value() && step.time >= *options.nextCreationTime) ||
            MotionPressesAttackButton(m.Command(i - 1), m.Command(i))) {
            break;
        }
        f.e = i;
    }
    // One list covers history and tail, so a forward release after the creation can still be
    // found. f keeps pointers into it, so it must not change from here on.
    const std::vector<ButtonEdge> edges = CollectButtonEdges(m.steps, h, f.e, x);

    // The air state: the last ground step before an airborne creation.
    if (!airborne) {
        analysis.airAction = std::string(motion_labels::kAirGrounded);
        f.j = c;
    } else {
        std::int32_t j = c;
        while (true) {
            // Must be tested before the step is read, because j reaches -1 when the history starts
            // at index 0.
            if (j < h) {
                analysis.reasons.emplace_back(movement_reasons::kIncompleteAirborneHistory);
                break;
            }
            if (!m.Step(j).HasGroundState()) {
                analysis.reasons.emplace_back(movement_reasons::kIncompleteAirborneHistory);
                break;
            }
            if (m.Step(j).IsOnGround()) {
                // Lies at or before c, because the creation step itself is airborne and the walk
                // has moved at least one step back.
                f.airborneStart = j + 1;
                ev.leaveGroundTime = m.Time(f.airborneStart);
                break;
            }
            --j;
        }
        f.j = j;
    }
    const std::int32_t j = f.j;

    f.stableEnd = FindStableGroundEnd(m.steps, h, j);
    if (f.stableEnd >= 0) {
        ev.stableGroundEndTime = m.Time(f.stableEnd);
        f.g = f.stableEnd + 1;
    } else {
        f.g = h;
    }
    const std::int32_t g = f.g;

    // Completeness of input and ground state over the inspected range.
    std::int32_t k = f.airborneStart >= 0 ? std::min(g, j - 3) : g;
    // For an airborne throw the check reaches three steps before the last ground step, because the
    // jump search looks there too. With g = 19 and j = 20, k is 17; if the history starts at 18,
    // the clamp makes it 18.
    k = std::clamp(k, h, c);
    ev.inputComplete = creation.command->inputKnown;
    ev.groundHistoryComplete = creation.HasGroundState();
    // One bad step spoils its flag for the whole range, while gaps before k are not held against
    // the throw.
    for (std::int32_t i = k; i <= c; ++i) {
        if (!m.Step(i).IsUsableWithInput()) {
            ev.inputComplete = false;
        }
        if (!m.Step(i).HasGroundState()) {
            ev.groundHistoryComplete = false;
        }
    }

    // Needs the two completeness flags set above, and must run before the posture, forward timing
    // and pattern stages that use its result.
    if (f.airborneStart >= 0) {
        ClassifyAirborneCause(analysis, m, edges, f);
    }
    if (!ev.inputComplete) {
        analysis.reasons.emplace_back(movement_reasons::kMissingJumpInput);
    }
    if (!ev.groundHistoryComplete) {
        analysis.reasons.emplace_back(movement_reasons::kMissingGroundHistory);
    }
    // Replaces the posture taken from the duck amount at the creation with one judged over the
    // jump.
    if (analysis.needJump) {
        analysis.posture = std::string(ClassifyJumpPosture(m.steps, edges, h, j, c, f.jumpEdge));
    }

    // The motion window and the ground path walked in it.
    f.l = FindMotionWindowStart(m.steps, edges, h, g, j, c);
    const std::int32_t l = f.l;
    // Starting one step before g includes the move out of the still stretch: for g = 12 the first
    // distance is from step 11 to 12. In a separate window starting at 15 it is from 15 to 16.
    std::int32_t pathStart = std::max(g - 1, h);
    if (l > g) {
        ev.motionWindowStartTime = m.Time(l);
        analysis.reasons.emplace_back(movement_reasons::kTerminalForwardWindow);
        // Mixed directions before the window are recorded as evidence only; they do not make the
        // current motion complex.
        for (std::int32_t v = g; v < l; ++v) {
            if (IsComplexStep(m.steps, v, h)) {
                ev.priorComplexDirection = true;
            }
        }
        analysis.reasons.emplace_back(movement_reasons::kPriorMotionRetained);
        pathStart = l;
    }
    for (std::int32_t i = pathStart + 1; i <= j; ++i) {
        const CommandStep& step = m.Step(i);
        const CommandStep& previous = m.Step(i - 1);
        // Both ends must be on the ground, so an earlier hop adds nothing to the path.
        if (!step.IsOnGround() || !previous.IsOnGround()) {
            continue;
        }
        const double d = HorizontalDistance(step.result->position, previous.result->position);
        // Small shifts add to the path as well; the 0.04 threshold only decides whether the step
        // counts as moving.
        ev.groundRunupDistance += d;
        if (d > kMotionMovingStepDistance) {
            ++ev.movingGroundFrames;
            // The speed key in either of the two commands is enough to count the step as a walking
            // one.
            if (((previous.command->buttons0 | step.command->buttons0) & kNadesButtonSpeed) != 0) {
                ++ev.speedGroundFrames;
            }
        }
    }

    MeasureForwardEdges(analysis, m, edges, x, f);

    for (std::int32_t i = l; i <= c; ++i) {
        if (IsComplexStep(m.steps, i, h)) {
            ev.complexDirection = true;
        }
        // The first history step has no predecessor inside the history to compare with.
        if (i > h) {
            const NadesVector3* before = MotionResultPosition(m.Step(i - 1));
            const NadesVector3* after = MotionResultPosition(m.Step(i));
            if (before != nullptr && after != nullptr &&
                HorizontalDistance(*before, *after) > kMotionDiscontinuity) {
                analysis.reasons.emplace_back(movement_reasons::kPositionDiscontinuity);
            }
        }
    }

    // The pattern rules rely on complete evidence and a known air action; without these, pattern
    // and movement keep their initial values.
    if (!ev.inputComplete || !ev.groundHistoryComplete ||
        analysis.airAction == motion_labels::kAirUnknown) {
        analysis.reasons.emplace_back(movement_reasons::kInsufficientActionEvidence);
    } else {
        ClassifyMotionPattern(analysis, m, f);
    }

    // These last two stages run even when the pattern was skipped, so they must cope with labels
    // still at their initial values.
    ClassifyPublicAction(analysis);
    CheckPreparationBeforeAction(analysis, samples, m.steps, edges, h, g, c, options);
    return analysis;
}

}  // namespace vorelix::nades
