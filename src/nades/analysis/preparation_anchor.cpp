/*
 * Turns a throw's samples into the still pose held just before its action began, and sorts out
 * which actions count as publicly describable. CheckPreparationBeforeAction works backwards: it
 * finds the step where the action starts, searches earlier samples for a pose held long enough,
 * then proves that nothing broke the pose between the two. Its outcome goes into the shared
 * ThrowTechniqueAnalysis, as a preparation anchor or as a single reason for having none.
 * ClassifyPublicAction rewrites that record's movement label, which the recognition predicates
 * later in the code read, so it has to run before them for its verdict to count. The ground hold
 * test applies fixed limits of its own instead of the caller's options.
 */
#include "nades/analysis/preparation_anchor.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "nades/analysis/runup_envelopes.h"

namespace vorelix::nades {
namespace {

namespace anchor_labels = technique_labels;

// Movement input that ends a still pose: forward, back, move-left and move-right.
constexpr std::uint64_t kAnchorMoveButtons =
    kNadesButtonForward | kNadesButtonBack | kNadesButtonMoveLeft | kNadesButtonMoveRight;
// Buttons whose press starts the action: jump and the four movement keys.
constexpr std::uint64_t kAnchorOnsetButtons = kNadesButtonJump | kAnchorMoveButtons;
// The most analog move a still pose may carry.
constexpr double kAnchorMaxMove = 0.01;
// A clean posture: standing at most this duck amount, crouched at least the other.
constexpr double kAnchorStandingDuck = 0.15;
// Amounts between 0.15 and 0.85 are neither posture. The same limit decides the anchor's crouching
// flag and whether a crouch lasted until the projectile's creation.
constexpr double kAnchorCrouchedDuck = 0.85;
// The largest jump between two onset poses that is still one motion.
constexpr double kAnchorOnsetMaxJump = 128.0;
// Slack in seconds for comparing sample times, so that rounding neither places a sample before the
// onset nor fails a hold of exactly the required length.
constexpr double kAnchorTimeEpsilon = 1e-6;
// The fixed limits of a stable ground sample and of a stable ground hold.
constexpr double kAnchorStableGroundMaxSpeed = 1.0;
constexpr double kAnchorHoldPositionTolerance = 0.25;
constexpr double kAnchorHoldDuckTolerance = 0.05;
// Applied to the duration recorded in the anchor, in milliseconds; the next limit applies to the
// time measured across the samples, in seconds.
constexpr double kAnchorHoldMinDurationMs = 125.0;
// Just under 125 ms, so that a difference of two large server times that rounds slightly low still
// passes.
constexpr double kAnchorHoldMinSeconds = 0.124999;

double AnchorPlanarLength(const NadesVector3& v) noexcept {
    return std::hypot(v.x, v.y);
}

// Height is left out because callers hold it to a separate vertical tolerance.
double AnchorPlanarDistance(const NadesVector3& a, const NadesVector3& b) noexcept {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A true result also guarantees that duckAmount has a value, which callers rely on when they
// dereference it after a candidate or stable ground check. An amount of 0.1 or 0.9 passes; 0.5, a
// NaN or a missing amount fails.
bool AnchorHasCleanDuck(const NadesThrowSample& sample) noexcept {
    if (!sample.duckAmount.has_value()) {
        return false;
    }
    const double duck = *sample.duckAmount;
    return std::isfinite(duck) && duck >= 0.0 && duck <= 1.0 &&
           (duck <= kAnchorStandingDuck || duck >= kAnchorCrouchedDuck);
}

// Jump and duck keys are not looked at, so a held crouch can still be a still pose. Analog input
// is tested besides the buttons, since it can be present with no movement key down; a NaN move
// fails the comparison.
bool AnchorHasNoMoveInput(const NadesThrowSample& sample) noexcept {
    return (sample.buttons0 & kAnchorMoveButtons) == 0 &&
           std::fabs(sample.forwardMove) <= kAnchorMaxMove &&
           std::fabs(sample.leftMove) <= kAnchorMaxMove;
}

// The on-ground pawn flag on static ground, a clean posture not in the middle of ducking, and
// both the velocity and the base velocity within the limits.
bool AnchorIsStillOnStaticGround(const NadesThrowSample& sample, double maxSpeed,
                                 double maxVerticalSpeed) noexcept {
    // Each missing fact counts against the sample: without a velocity, base velocity, pawn flags
    // or duck amount it is not still. The two velocities are tested separately, so they cannot
    // cancel each other out.
    const std::optional<NadesSampleVelocity> velocity = SelectSampleVelocity(sample);
    return velocity.has_value() && sample.baseVelocityKnown &&
           IsFinitePosition(sample.baseVelocity) && sample.pawnFlags.has_value() &&
           (*sample.pawnFlags & kNadesPawnOnGround) != 0 && sample.groundIsStatic == true &&
           AnchorHasCleanDuck(sample) && sample.ducking != true &&
           AnchorPlanarLength(velocity->value) <= maxSpeed &&
           AnchorPlanarLength(sample.baseVelocity) <= maxSpeed &&
           std::fabs(velocity->value.z) <= maxVerticalSpeed &&
           std::fabs(sample.baseVelocity.z) <= maxVerticalSpeed;
}

// Both carry a ground entity handle and they differ.
bool AnchorGroundsDiffer(const NadesThrowSample& a, const NadesThrowSample& b) noexcept {
    // An unknown handle on either side counts as no difference, so a gap in the ground data does
    // not by itself break a pose.
    return a.groundEntityHandle.has_value() && b.groundEntityHandle.has_value() &&
           *a.groundEntityHandle != *b.groundEntityHandle;
}

// A missing time reads as 0, so a difference of two results means something only when both samples
// carry a time.
double AnchorSampleTime(const NadesThrowSample& sample) noexcept {
    return sample.serverTime.value_or(0.0);
}

}  // namespace

// The three checks are independent and run in order. Each one that applies sets the movement to
// the same label and appends its own reason, so a throw can collect several. For example, a ground
// run-up with a duck before the jump and a creation duck amount of 0.6 gets both the
// combined-posture and the posture-changed reason.
void ClassifyPublicAction(ThrowTechniqueAnalysis& analysis) {
    if (analysis.airAction == anchor_labels::kAirFall ||
        analysis.posture == anchor_labels::kPostureDuckAfterJump) {
        analysis.movement = std::string(anchor_labels::kMovementOther);
        analysis.reasons.emplace_back(anchor_reasons::kUnsupportedPublicAction);
    }
    const std::string& pattern = analysis.motionPattern;
    // These patterns are accepted only from a standing posture; combined with any other posture
    // the movement is relabelled.
    const bool postureBoundPattern = pattern == anchor_labels::kPatternDirectionalTap ||
                                     pattern == anchor_labels::kPatternShiftDirectionalTap ||
                                     pattern == anchor_labels::kPatternForwardJumpStart ||
                                     pattern == anchor_labels::kPatternShiftForwardJumpStart ||
                                     pattern == anchor_labels::kPatternGroundRunup;
    if (postureBoundPattern && analysis.posture != anchor_labels::kPostureStanding) {
        analysis.movement = std::string(anchor_labels::kMovementOther);
        analysis.reasons.emplace_back(anchor_reasons::kCombinedPostureAndMovement);
    }
    // Without a known creation duck amount this check is skipped, and the duck-before-jump label
    // stands.
    const std::optional<double>& creationDuck = analysis.evidence.creationDuckAmount;
    if (analysis.posture == anchor_labels::kPostureDuckBeforeJump && creationDuck.has_value() &&
        *creationDuck < kAnchorCrouchedDuck) {
        analysis.movement = std::string(anchor_labels::kMovementOther);
        analysis.reasons.emplace_back(anchor_reasons::kPostureChangedAfterTakeoff);
    }
}

// With ignoreInput set, only the keys and analog moves are disregarded; inputKnown is still
// required. The onset check uses this for a sample whose input already shows the action while its
// pose does not yet.
bool IsAnchorCandidateSample(const NadesThrowSample& sample, const ThrowAnalysisOptions& options,
                             bool ignoreInput) noexcept {
    return sample.HasTimeAndTickInterval() && sample.inputKnown && sample.positionKnown &&
           IsFinitePosition(sample.position) && sample.viewKnown &&
           AreFiniteAngles(sample.viewAngles) && !sample.frozen && !sample.discontinuity &&
           AnchorIsStillOnStaticGround(sample, options.anchorMaxSpeed,
                                       options.anchorMaxVerticalSpeed) &&
           (ignoreInput || AnchorHasNoMoveInput(sample));
}

// Compares against the anchor itself, not the preceding sample, so many small steps cannot add up
// to a slow drift away from the pose.
bool IsWithinAnchorTolerance(const NadesThrowSample& sample, const NadesThrowSample& anchor,
                             const ThrowAnalysisOptions& options) noexcept {
    return AnchorPlanarDistance(sample.position, anchor.position) <=
               options.anchorPositionTolerance &&
           std::fabs(sample.position.z - anchor.position.z) <= options.anchorVerticalTolerance &&
           sample.duckAmount.has_value() && anchor.duckAmount.has_value() &&
           std::fabs(*sample.duckAmount - *anchor.duckAmount) <= options.anchorDuckTolerance &&
           !AnchorGroundsDiffer(sample, anchor);
}

// Decides whether the sample at the action's onset can follow directly from the still pose. A
// preRunCommand sample must still match the pose; any other may have moved by as much as one
// step's velocity explains.
bool IsActionOnsetCompatible(const NadesThrowSample& anchor, const NadesThrowSample& previous,
                             const NadesThrowSample& onset,
                             const ThrowAnalysisOptions& options) noexcept {
    if (!NadesThrowSample::IsNextStep(previous, onset)) {
        return false;
    }
    if (onset.phase == NadesSamplePhase::kPreRunCommand) {
        // A preRunCommand sample still shows the pose before its command ran.
        return IsAnchorCandidateSample(onset, options, true) &&
               IsWithinAnchorTolerance(onset, anchor, options);
    }
    if (!onset.positionKnown || !IsFinitePosition(onset.position) || !onset.inputKnown) {
        return false;
    }
    const std::optional<NadesSampleVelocity> onsetVelocity = SelectSampleVelocity(onset);
    // Both velocities are needed because the larger one bounds the step: a player starting from
    // rest has almost none in the previous sample, and one who stops has almost none in the onset.
    const std::optional<NadesSampleVelocity> previousVelocity = SelectSampleVelocity(previous);
    if (!onsetVelocity.has_value() || !previousVelocity.has_value()) {
        return false;
    }
    // The onset's pose lies where one tick of the observed velocity can have carried it.
    const double dt = AnchorSampleTime(onset) - AnchorSampleTime(previous);
    const double horizontal = AnchorPlanarDistance(previous.position, onset.position);
    const double vertical = std::fabs(previous.position.z - onset.position.z);
    // Written as a negated comparison so that a NaN distance is rejected too. The fixed cap
    // applies however high the velocity is, which keeps a teleport with a large reported speed
    // from passing.
    if (!(horizontal <= kAnchorOnsetMaxJump) || !(vertical <= kAnchorOnsetMaxJump)) {
        return false;
    }
    const double planarSpeed = std::max(AnchorPlanarLength(onsetVelocity->value),
                                        AnchorPlanarLength(previousVelocity->value));
    const double verticalSpeed =
        std::max(std::fabs(onsetVelocity->value.z), std::fabs(previousVelocity->value.z));
    // At 250 units per second and a step of 1/64 s, the pose may shift by 3.90625 units plus the
    // position tolerance.
    if (!(horizontal <= planarSpeed * dt + options.anchorPositionTolerance) ||
        !(vertical <= verticalSpeed * dt + options.anchorVerticalTolerance)) {
        return false;
    }
    // The ground entity is compared only while the pawn stands on something; an onset already in
    // the air is not held to the anchor's ground.
    const bool onsetOnGround =
        onset.pawnFlags.has_value() && (*onset.pawnFlags & kNadesPawnOnGround) != 0;
    if (onsetOnGround && AnchorGroundsDiffer(anchor, onset)) {
        return false;
    }
    if (!onset.duckAmount.has_value() || !anchor.duckAmount.has_value()) {
        return false;
    }
    if (std::fabs(*onset.duckAmount - *anchor.duckAmount) <= options.anchorDuckTolerance) {
        return true;
    }
    // A changed duck amount fits only when the duck key changed at the onset.
    if (((previous.buttons0 ^ onset.buttons0) & kNadesButtonDuck) != 0) {
        return true;
    }
    // A duck press and release within one tick leaves the same button state in both samples, so
    // the subtick moves are searched as well.
    return std::any_of(
        onset.subtickMoves.begin(), onset.subtickMoves.end(),
        [](const NadesSubtickMove& move) { return (move.button & kNadesButtonDuck) != 0; });
}

// Each refusal adds exactly one reason to anchorReasons and returns without touching
// preparationAnchor; success adds none. The checks run from general to specific, so the reason
// names the first condition that failed.
void CheckPreparationBeforeAction(ThrowTechniqueAnalysis& analysis,
                                  std::span<const NadesThrowSample> samples,
                                  std::span<const CommandStep> steps,
                                  std::span<const ButtonEdge> edges, std::int32_t historyStart,
                                  std::int32_t motionStart, std::int32_t creationStep,
                                  const ThrowAnalysisOptions& options) {
    std::vector<std::string>& anchorReasons = analysis.anchorReasons;
    const ThrowCreationEvidence& evidence = analysis.evidence;
    const std::int32_t h = historyStart;
    const std::int32_t g = motionStart;
    const std::int32_t c = creationStep;
    // Since h is at least 0 and at most c, c is not negative either, which makes the casts to an
    // unsigned index valid.
    const bool indicesValid = h >= 0 && h <= c && static_cast<std::size_t>(c) < samples.size() &&
                              static_cast<std::size_t>(c) < steps.size();
    if (!evidence.historyComplete || !evidence.inputComplete || !evidence.groundHistoryComplete ||
        !evidence.stableGroundEndTime.has_value() || !indicesValid) {
        anchorReasons.emplace_back(anchor_reasons::kNoReliableHistory);
        return;
    }
    // A discontinuity anywhere in the analysis rules out an anchor, because positions on either
    // side of it cannot be compared.
    if (std::find(analysis.reasons.begin(), analysis.reasons.end(),
                  anchor_reasons::kPositionDiscontinuity) != analysis.reasons.end()) {
        anchorReasons.emplace_back(anchor_reasons::kPositionDiscontinuity);
        return;
    }
    const auto at = [&samples](std::int32_t index) -> const NadesThrowSample& {
        return samples[static_cast<std::size_t>(index)];
    };

    // The action's onset: the earliest movement or jump press of the motion, or the release of
    // the throw when that came first.
    std::int32_t movementOnset = c;
    // The start value c stands when the motion has no such press, as in a stationary throw; the
    // release then decides the onset.
    for (const ButtonEdge& edge : edges) {
        if (edge.pressed && edge.stepIndex >= g && edge.stepIndex <= c &&
            (edge.button & kAnchorOnsetButtons) != 0) {
            movementOnset = std::min(movementOnset, edge.stepIndex);
        }
    }
    // No early exit: the last matching edge in the list wins, so an earlier release that was
    // followed by another is passed over. Releases up to the previous projectile's creation belong
    // to that throw and are skipped.
    const ButtonEdge* release = nullptr;
    for (const ButtonEdge& edge : edges) {
        if (!edge.pressed && edge.stepIndex >= h && edge.stepIndex <= c &&
            (edge.button & kNadesAttackButtons) != 0 &&
            (!options.previousCreationTime.has_value() ||
             edge.time > *options.previousCreationTime)) {
            release = &edge;
        }
    }
    if (release == nullptr) {
        anchorReasons.emplace_back(anchor_reasons::kMissingReleaseBoundary);
        return;
    }
    // With a forward press at step 36, a jump at 40 and the release at 42, the onset is 36; with
    // the release at 30 it is 30.
    const std::int32_t n = std::min(movementOnset, release->stepIndex);
    const double onsetTime = steps[static_cast<std::size_t>(n)].time;

    // The latest still candidate before the onset that was held long enough.
    std::int32_t anchorIndex = -1;
    double heldSeconds = 0;
    // Starts at the creation step and lets the time test skip everything from the onset on, so
    // candidates are judged by sample time, not by index.
    for (std::int32_t i = c; i >= h; --i) {
        const NadesThrowSample& candidate = at(i);
        if (!candidate.HasTimeAndTickInterval() ||
            !(*candidate.serverTime < onsetTime - kAnchorTimeEpsilon) ||
            !IsAnchorCandidateSample(candidate, options, false)) {
            continue;
        }
        // Walks back over the unbroken run of still samples, comparing each with the candidate.
        // Contiguity is tested against the direct neighbour, so one missing step ends the hold.
        std::int32_t start = i;
        while (start > h) {
            const NadesThrowSample& earlier = at(start - 1);
            if (!IsAnchorCandidateSample(earlier, options, false) ||
                !NadesThrowSample::IsNextStep(earlier, at(start)) ||
                !(AnchorPlanarDistance(earlier.position, candidate.position) <=
                  options.anchorPositionTolerance) ||
                !(std::fabs(earlier.position.z - candidate.position.z) <=
                  options.anchorVerticalTolerance) ||
                !(std::fabs(*earlier.duckAmount - *candidate.duckAmount) <=
                  options.anchorDuckTolerance) ||
                AnchorGroundsDiffer(earlier, candidate)) {
                break;
            }
            --start;
        }
        // The candidate's own tick interval is added because its pose covers that tick as well.
        // Eight samples 1/64 s apart span 7/64 s and count as 0.125 s.
        const double held = AnchorSampleTime(candidate) - AnchorSampleTime(at(start)) +
                            candidate.tickInterval.value_or(0.0);
        if (options.anchorMinStableSeconds <= held + kAnchorTimeEpsilon) {
            anchorIndex = i;
            heldSeconds = held;
            break;
        }
    }
    if (anchorIndex < 0) {
        anchorReasons.emplace_back(anchor_reasons::kNoStablePreparation);
        return;
    }
    const NadesThrowSample& anchorSample = at(anchorIndex);

    // Every sample between the anchor and the onset keeps the still pose.
    for (std::int32_t q = anchorIndex; q + 1 < n; ++q) {
        const NadesThrowSample& next = at(q + 1);
        if (!IsAnchorCandidateSample(next, options, false) ||
            !NadesThrowSample::IsNextStep(at(q), next) ||
            !IsWithinAnchorTolerance(next, anchorSample, options)) {
            anchorReasons.emplace_back(anchor_reasons::kPreparationDisconnected);
            return;
        }
    }
    // An onset at index 0 has no sample before it to compare with, so it is refused before at(n -
    // 1) is read.
    if (n < 1 || !IsActionOnsetCompatible(anchorSample, at(n - 1), at(n), options)) {
        anchorReasons.emplace_back(anchor_reasons::kIncompatibleOnsetPose);
        return;
    }

    PreparationAnchor anchor;
    anchor.feetPosition = anchorSample.position;
    anchor.viewAngles = anchorSample.viewAngles;
    // The dereference relies on the candidate check, which accepts no sample without a duck
    // amount.
    anchor.duckAmount = *anchorSample.duckAmount;
    anchor.crouching = anchor.duckAmount >= kAnchorCrouchedDuck;
    anchor.sourceTime = AnchorSampleTime(anchorSample);
    anchor.sourceTick = anchorSample.serverTick;
    anchor.sourceCommandNumber = anchorSample.commandNumber;
    anchor.groundEntityHandle = anchorSample.groundEntityHandle;
    // This is the hold found before the anchor sample, including its last tick; the time from the
    // anchor to the onset is not added.
    anchor.stableDurationMs = heldSeconds * 1000.0;
    anchor.method = std::string(kPreparationAnchorMethod);
    analysis.preparationAnchor = std::move(anchor);
}

// The plain directional tap is left out here; IsRecognisedAction accepts it through a branch of
// its own.
bool IsForwardKeyStartAction(const ThrowTechniqueAnalysis& analysis) noexcept {
    const std::string& pattern = analysis.motionPattern;
    return analysis.movement == anchor_labels::kMovementW &&
           (pattern == anchor_labels::kPatternForwardJumpStart ||
            pattern == anchor_labels::kPatternShiftForwardJumpStart ||
            pattern == anchor_labels::kPatternShiftDirectionalTap);
}

// Air action and posture must be known first, then one pairing of pattern and movement must match.
// The label ClassifyPublicAction assigns to unsupported actions is in none of these pairings, so
// such throws are refused.
bool IsRecognisedAction(const ThrowTechniqueAnalysis& analysis) noexcept {
    const bool knownAir = analysis.airAction == anchor_labels::kAirGrounded ||
                          analysis.airAction == anchor_labels::kAirJump;
    const bool knownPosture = analysis.posture == anchor_labels::kPostureStanding ||
                              analysis.posture == anchor_labels::kPostureCrouched ||
                              analysis.posture == anchor_labels::kPostureDuckBeforeJump;
    if (!knownAir || !knownPosture) {
        return false;
    }
    const std::string& pattern = analysis.motionPattern;
    const std::string& movement = analysis.movement;
    if (pattern == anchor_labels::kPatternStationary &&
        (movement == anchor_labels::kMovementStanding ||
         movement == anchor_labels::kMovementCrouching)) {
        return true;
    }
    if (pattern == anchor_labels::kPatternDirectionalTap && movement == anchor_labels::kMovementW) {
        return true;
    }
    if (IsForwardKeyStartAction(analysis)) {
        return true;
    }
    // A run-up needs one or two steps. A matched one is accepted as it is, while a mere candidate
    // also needs its start observed and its ground path complete.
    const RunupEvidence& runup = analysis.runup;
    return pattern == anchor_labels::kPatternGroundRunup &&
           (movement == anchor_labels::kMovementRunning ||
            movement == anchor_labels::kMovementWalking) &&
           (runup.pattern == kRunupStepKindOneStep || runup.pattern == kRunupStepKindTwoStep) &&
           (runup.confidence == anchor_labels::kRunupMatched ||
            (runup.confidence == anchor_labels::kRunupCandidate && runup.evidence.startObserved &&
             runup.evidence.groundPathComplete));
}

// Stricter in form than an anchor candidate: the sample must be a complete observation, and the
// speed limits are the fixed constants, so changed options do not affect it.
bool IsStableGroundSample(const NadesThrowSample& sample) noexcept {
    return sample.IsCompleteObservation() && sample.inputKnown &&
           AnchorIsStillOnStaticGround(sample, kAnchorStableGroundMaxSpeed,
                                       kAnchorStableGroundMaxSpeed) &&
           AnchorHasNoMoveInput(sample);
}

// Tells whether the player stood still up to samples[index] for the required time. Of the anchor
// only the recorded duration is read; the samples are compared with the one at index, not with the
// anchor's position.
bool HasStableGroundHold(std::span<const NadesThrowSample> samples, std::size_t index,
                         const PreparationAnchor& anchor,
                         const NadesSampleWindow& window) noexcept {
    // The finite test comes first because a NaN duration would slip past the less-than comparison.
    if (!std::isfinite(anchor.stableDurationMs) ||
        anchor.stableDurationMs < kAnchorHoldMinDurationMs) {
        return false;
    }
    if (index >= samples.size() || !samples[index].IsInsideWindow(window)) {
        return false;
    }
    const NadesThrowSample& last = samples[index];
    // The loop has no end condition since r is unsigned and never below 0; the r == 0 exit must
    // stay ahead of the decrement, which would otherwise wrap around.
    for (std::size_t r = index;; --r) {
        const NadesThrowSample& sample = samples[r];
        if (!IsStableGroundSample(sample) ||
            !(AnchorPlanarDistance(sample.position, last.position) <=
              kAnchorHoldPositionTolerance) ||
            !(std::fabs(sample.position.z - last.position.z) <= kAnchorHoldPositionTolerance) ||
            !(std::fabs(*sample.duckAmount - *last.duckAmount) <= kAnchorHoldDuckTolerance)) {
            return false;
        }
        // No tick interval is added here, unlike in the anchor search. At 1/64 s spacing the
        // sample eight steps back gives 0.125 s, so nine samples are needed.
        if (AnchorSampleTime(last) - AnchorSampleTime(sample) >= kAnchorHoldMinSeconds) {
            return true;
        }
        if (r == 0) {
            return false;
        }
        // Checked before stepping back, so each sample the loop visits lies inside the window and
        // joins the next without a gap.
        const NadesThrowSample& earlier = samples[r - 1];
        if (!earlier.IsContiguousNext(sample) || !earlier.IsInsideWindow(window)) {
            return false;
        }
    }
}

}  // namespace vorelix::nades
