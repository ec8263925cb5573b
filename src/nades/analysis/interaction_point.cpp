/*
 * Picks the place that stands for a throw, first from the recorded samples and, if they give none,
 * from traces against the world. ResolveThrowInteractionPoint fixes a reference time, derives the
 * analysis samples, finds the sample nearest the throw and then tries the preparation anchor, the
 * ground under that sample and the last ground before the jump, in that order. If it ends with a
 * near pose but no point, QueryNearThrowGround can go on from the same selection and probe columns
 * around that pose through the caller's trace function. The two stages share only the selection,
 * which also gathers the reasons for what was chosen or refused.
 */
#include "nades/analysis/interaction_point.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "nades/analysis/command_steps.h"
#include "nades/analysis/engine_tick_batches.h"
#include "nades/analysis/preparation_anchor.h"

namespace vorelix::nades {
namespace {

// The margin of every time and distance comparison.
constexpr double kEpsilon = 0.000001;

namespace reasons {
constexpr std::string_view kInvalidOptions = "invalid-interaction-point-options";
constexpr std::string_view kEventReference =
    "creation-time-unconfirmed-reference-uses-event-observation";
constexpr std::string_view kMissingReference = "missing-interaction-reference-time";
constexpr std::string_view kOutsideThrow = "interaction-reference-outside-current-throw";
constexpr std::string_view kNoFreshPose = "no-fresh-pre-throw-pose-for-interaction";
constexpr std::string_view kNearPoseUnknown = "near-throw-pose-unknown-frozen-or-discontinuous";
constexpr std::string_view kInputMotif = "input-motif-uses-physically-observed-preparation";
constexpr std::string_view kCandidateShortAction =
    "candidate-short-action-uses-physically-observed-preparation";
constexpr std::string_view kConfirmedShortAction =
    "confirmed-short-action-uses-observed-preparation";
constexpr std::string_view kPreparationRefused = "short-preparation-not-current-near-or-observed";
constexpr std::string_view kNearThrowGround =
    "continuous-or-uncertain-action-uses-near-throw-ground";
constexpr std::string_view kNeedsGeometry = "near-throw-support-needs-geometry-validation";
constexpr std::string_view kTakeoffGround = "nearby-current-takeoff-ground-reference";
constexpr std::string_view kTakeoffNotStaticOrNear = "current-takeoff-ground-not-static-or-near";
constexpr std::string_view kAirborneDisconnected = "current-airborne-ground-history-disconnected";
constexpr std::string_view kNoAirborneGround = "no-observed-ground-in-current-airborne-segment";
constexpr std::string_view kMissingProbe = "missing-near-throw-ground-probe";
constexpr std::string_view kInvalidProbe = "invalid-near-throw-ground-probe";
constexpr std::string_view kTraceGround = "standing-reference-from-bounded-near-throw-ground-trace";
constexpr std::string_view kFootLine = "near-throw-foot-line-ground-with-validated-standing-space";
constexpr std::string_view kOffsetColumn =
    "near-throw-ground-reference-offset-with-clear-connection";
constexpr std::string_view kNoGround = "no-nearby-static-ground-with-standing-space";
}  // namespace reasons

// More than a label: ResolveThrowInteractionPoint compares the stored source with this text to
// decide whether the preparation anchor may be tried.
constexpr std::string_view kSourceCreation = "projectile-creation-time";
constexpr std::string_view kSourceEvent = "throw-event-observation-time";
constexpr std::string_view kMethodPreparation = "stable-ground-before-short-action";
constexpr std::string_view kMethodNearThrow = "ground-near-throw";
constexpr std::string_view kMethodTakeoff = "last-ground-before-airborne-throw";
constexpr std::string_view kMethodTrace = "trace-ground-near-throw";
constexpr std::string_view kSourceKindSample = "raw-sample";
constexpr std::string_view kSourceKindAnchor = "preparation-anchor";

constexpr std::string_view kNoPoseText =
    "No recent near-throw pose is available for the ground query.";
constexpr std::string_view kInvalidProbeText =
    "The near-throw ground query has invalid input or options.";
constexpr std::string_view kNoGroundText = "No nearby static ground with standing space was found.";

// A probe's column accepts a trace end this far off its axis, and a clear trace this close to 1.
constexpr double kColumnTolerance = 0.25;
constexpr double kClearFraction = 0.999999;
// A little slack above 1, the largest component a unit vector can have, for normals that carry
// rounding.
constexpr double kMaxNormalComponent = 1.0001;

// Half the square root of 2, which gives the diagonals length 1 and puts all eight outer columns
// on the circle of the search radius.
constexpr double kDiagonal = 0.7071067811865476;
// The centre must stay first: the search treats index 0 as the column under the near pose and uses
// it alone when the radius is 0.
constexpr std::array<std::pair<double, double>, 9> kDirections = {{
    {0.0, 0.0},
    {1.0, 0.0},
    {-1.0, 0.0},
    {0.0, 1.0},
    {0.0, -1.0},
    {kDiagonal, kDiagonal},
    {kDiagonal, -kDiagonal},
    {-kDiagonal, kDiagonal},
    {-kDiagonal, -kDiagonal},
}};

// The finite test is there for infinity, which the comparison alone would accept; a NaN fails
// both.
bool IsPositiveFinite(double value) noexcept {
    return std::isfinite(value) && value > 0.0;
}

bool IsFiniteWhenPresent(const std::optional<double>& value) noexcept {
    return !value.has_value() || std::isfinite(*value);
}

// A limit of zero is refused, so no caller can switch a check off that way. The neighbouring
// creation times may be absent, which leaves that side of the throw unbounded in the checks made
// here.
bool AreValid(const NadesInteractionOptions& o) noexcept {
    return IsPositiveFinite(o.takeoffMaxAgeSeconds) &&
           IsPositiveFinite(o.takeoffMaxHorizontalDistance) &&
           IsPositiveFinite(o.maxVerticalDistance) && IsPositiveFinite(o.nearPoseMaxAgeSeconds) &&
           IsPositiveFinite(o.anchorMaxAgeSeconds) &&
           IsPositiveFinite(o.anchorMaxHorizontalDistance) &&
           IsFiniteWhenPresent(o.previousCreationTime) && IsFiniteWhenPresent(o.nextCreationTime);
}

// The upper bounds also shut out infinities. A search radius of 0 is valid and means that only the
// column under the near pose is probed.
bool AreValid(const NadesGroundProbeOptions& o) noexcept {
    // Written so that a NaN fails every range.
    return o.downDistance > 0.0 && o.downDistance <= 128.0 && o.upOffset > 0.0 &&
           o.upOffset <= 4.0 && o.searchRadius >= 0.0 && o.searchRadius <= 32.0 &&
           o.minGroundNormalZ >= 0.7 && o.minGroundNormalZ <= 1.0 && o.standingClearance > 0.0 &&
           o.standingClearance <= 2.0;
}

// Zero is a usable time; a negative or non-finite one counts as missing.
bool IsUsableReferenceTime(const std::optional<double>& time) noexcept {
    return time.has_value() && std::isfinite(*time) && *time >= 0.0;
}

double VerticalDistance(const NadesVector3& a, const NadesVector3& b) noexcept {
    return std::fabs(a.z - b.z);
}

// The sample's server time; only called on samples that have a server clock.
double TimeOf(const NadesThrowSample& sample) noexcept {
    return sample.serverTime.value_or(0.0);
}

NadesNearThrowPose MakeNearPose(const NadesThrowSample& near,
                                std::span<const NadesThrowSample> raw) {
    NadesNearThrowPose pose;
    pose.nearPosition = near.position;
    pose.viewAngles = near.viewAngles;
    pose.crouching = GetSampleCrouchState(near);
    pose.duckAmount = GetSampleDuckAmount(near);
    pose.sourceTime = near.serverTime;
    pose.sourceTick = near.serverTick;
    pose.sourceCommandNumber = near.commandNumber;
    // `near` comes from the derived samples and may be a merged copy, so its place among the raw
    // samples has to be looked up. Without a match no index is assigned.
    if (const std::optional<std::size_t> index = FindSampleIndex(raw, near); index.has_value()) {
        pose.sourceSampleIndex = static_cast<std::uint64_t>(*index);
    }
    pose.sourceKind = std::string(kSourceKindSample);
    return pose;
}

// The preparation anchor as the point, when it is current, near, observed and, for candidate and
// input-motif actions, held on stable ground. Returns the reason that explains the choice, or
// nothing when the anchor does not serve.
std::optional<std::string_view> TryPreparationAnchor(NadesDebugPointSelection& selection,
                                                     std::span<const NadesThrowSample> raw,
                                                     std::span<const NadesThrowSample> samples,
                                                     std::size_t nearIndex,
                                                     const ThrowTechniqueAnalysis& analysis,
                                                     const PreparationAnchor& anchor, double t,
                                                     const NadesInteractionOptions& o) {
    const NadesThrowSample& near = samples[nearIndex];
    const NadesSampleWindow window{o.previousCreationTime, o.nextCreationTime};
    // 1. Current and near.
    const double age = t - anchor.sourceTime;
    // With t at 100.0 and the anchor at 98.5 the age is 1.5, which passes a limit of 2. An anchor
    // later than t is refused beyond the margin. The distance tests are negated so that a NaN
    // distance refuses the anchor.
    if (!std::isfinite(age) || age < -kEpsilon || age > o.anchorMaxAgeSeconds + kEpsilon ||
        !(HorizontalDistance(anchor.feetPosition, near.position) <=
          o.anchorMaxHorizontalDistance + kEpsilon) ||
        !(VerticalDistance(anchor.feetPosition, near.position) <=
          o.maxVerticalDistance + kEpsilon)) {
        return std::nullopt;
    }
    // 2. Observed.
    std::optional<std::size_t> anchorIndex;
    // The anchor is looked up among the derived samples because the steps below walk those by
    // index. The command number alone would not identify it, since samples at neighbouring ticks
    // can repeat a number; time, position and view must match too. The first match is taken.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const NadesThrowSample& sample = samples[i];
        if (sample.commandNumber == anchor.sourceCommandNumber &&
            OptionalEqualsValue(sample.serverTime, anchor.sourceTime) &&
            VectorsEqual(sample.position, anchor.feetPosition) &&
            VectorsEqual(sample.viewAngles, anchor.viewAngles) && sample.IsInsideWindow(window) &&
            IsStableGroundSample(sample)) {
            anchorIndex = i;
            break;
        }
    }
    if (!anchorIndex.has_value()) {
        return std::nullopt;
    }
    // 3. Held, for the actions that are only candidates or input motifs.
    const bool candidate = analysis.motionPattern == technique_labels::kPatternGroundRunup &&
                           analysis.runup.confidence == technique_labels::kRunupCandidate;
    const bool shiftTap = IsForwardKeyStartAction(analysis);
    // Only these two kinds of action need the proven hold; for other recognised actions the
    // observed anchor is enough.
    if ((candidate || shiftTap) && !HasStableGroundHold(samples, *anchorIndex, anchor, window)) {
        return std::nullopt;
    }
    // 4. Connected to the near pose.
    if (*anchorIndex > nearIndex) {
        // An anchor after the near sample cannot lead up to it. Without this test the loop below
        // would run zero times and accept the anchor unchecked; with equal indexes zero passes are
        // right, as both are the same sample.
        return std::nullopt;
    }
    // Checks every neighbouring pair on the way: an anchor at 4 and a near sample at 7 test 4 to
    // 5, 5 to 6 and 6 to 7. One gap, or one sample outside the window, refuses the anchor. The
    // anchor's own window test was made in step 2.
    for (std::size_t i = *anchorIndex + 1; i <= nearIndex; ++i) {
        if (!samples[i].IsInsideWindow(window) || !samples[i - 1].IsContiguousNext(samples[i])) {
            return std::nullopt;
        }
    }
    // 5.
    NadesInteractionPoint point =
        MakeInteractionPointFromSample(samples[*anchorIndex], raw, kMethodPreparation, false);
    point.sourceKind = std::string(kSourceKindAnchor);
    // The selection is first written here, after the last test, so a refusal leaves it untouched
    // for the attempts the caller makes next.
    selection.point = std::move(point);
    // When the action is both an input motif and a candidate, the input motif names the reason.
    if (shiftTap) {
        return reasons::kInputMotif;
    }
    return candidate ? reasons::kCandidateShortAction : reasons::kConfirmedShortAction;
}

// The last static ground before an airborne near sample.
void FindTakeoffGround(NadesDebugPointSelection& selection, std::span<const NadesThrowSample> raw,
                       std::span<const NadesThrowSample> samples, std::size_t nearIndex, double t,
                       const NadesInteractionOptions& o) {
    const NadesThrowSample& near = samples[nearIndex];
    const NadesSampleWindow window{o.previousCreationTime, o.nextCreationTime};
    // Walks back from the sample just before the near one. The decrement sits in the condition so
    // that index 0 is still visited and the unsigned index cannot wrap inside the body; a near
    // index of 0 gives no pass at all.
    for (std::size_t i = nearIndex; i-- > 0;) {
        const NadesThrowSample& sample = samples[i];
        // A break in the chain ends the search instead of being skipped, because ground seen
        // before a gap may not belong to this jump. With t at 50 and a maximum age of 1, a sample
        // at 48.9 ends it too. The index i + 1 is at most nearIndex, so it stays in range.
        if (!sample.IsInsideWindow(window) ||
            !(t - TimeOf(sample) <= o.takeoffMaxAgeSeconds + kEpsilon) ||
            !sample.IsContiguousNext(samples[i + 1]) || !sample.pawnFlags.has_value()) {
            selection.AddReason(reasons::kAirborneDisconnected);
            return;
        }
        // Still in the air, so the takeoff lies further back.
        if ((*sample.pawnFlags & kNadesPawnOnGround) == 0) {
            continue;
        }
        // The first grounded sample met is the last ground contact before the throw, and it alone
        // decides. If it is moving ground or too far away, older ground is not tried.
        if (sample.IsOnStaticGround() &&
            HorizontalDistance(sample.position, near.position) <=
                o.takeoffMaxHorizontalDistance + kEpsilon &&
            VerticalDistance(sample.position, near.position) <= o.maxVerticalDistance + kEpsilon) {
            selection.point = MakeInteractionPointFromSample(sample, raw, kMethodTakeoff, true);
            selection.AddReason(reasons::kTakeoffGround);
        } else {
            selection.AddReason(reasons::kTakeoffNotStaticOrNear);
        }
        return;
    }
    // Reached only when every sample back to the first was airborne, or when none came before the
    // near one.
    selection.AddReason(reasons::kNoAirborneGround);
}

// The probe's traces and their checks. A trace that could not run leaves its sentence as the
// last error the search reports.
class GroundSearch {
  public:
    // Keeps references to both arguments, so the trace function and the options must outlive the
    // search.
    GroundSearch(const NadesGroundTrace& trace, const NadesGroundProbeOptions& options) noexcept
        : trace_(trace), options_(options) {}

    // The result of one trace, or nothing when it could not run or its record is unusable.
    std::optional<NadesGroundTraceResult> Run(const NadesVector3& start, const NadesVector3& end,
                                              bool box) {
        NadesGroundTraceResult result;
        std::string error;
        const bool ran = trace_(start, end, box, result, error);
        // The sentence is stored even when the trace ran, and a later trace without a message does
        // not erase it.
        if (!error.empty()) {
            lastError_ = std::move(error);
        }
        // The record is filled in by the caller's function, so its numbers are checked before any
        // geometry relies on them. Both the end and the normal must be finite and bounded.
        if (!ran || !std::isfinite(result.fraction) || result.fraction < 0.0 ||
            result.fraction > 1.0 || !IsBoundedWorldPosition(result.end) ||
            !IsBoundedWorldPosition(result.normal)) {
            return std::nullopt;
        }
        return result;
    }

    // A trace that met nothing and ended where it was aimed.
    bool IsClear(const NadesVector3& start, const NadesVector3& end, bool box) {
        // Start and end may be the same point, as in the standing test. The end must lie within
        // kColumnTolerance of the target on each axis, in addition to the nearly full fraction.
        const std::optional<NadesGroundTraceResult> result = Run(start, end, box);
        return result.has_value() && !result->startSolid && !result->hit &&
               result->fraction >= kClearFraction && IsNear(result->end, end);
    }

    // The static, walkable ground a trace from `top` to `bottom` of the column found.
    std::optional<NadesGroundTraceResult> Ground(const NadesVector3& top,
                                                 const NadesVector3& bottom, bool box) {
        std::optional<NadesGroundTraceResult> result = Run(top, bottom, box);
        // Besides hitting static ground from outside a solid, the trace must end within its own
        // column, between bottom and top; an end off to the side would describe another place.
        if (!result.has_value() || !result->hit || result->startSolid || !result->isStatic ||
            !(result->fraction < 1.0) || std::fabs(result->end.x - top.x) > kColumnTolerance ||
            std::fabs(result->end.y - top.y) > kColumnTolerance ||
            result->end.z < bottom.z - kEpsilon || result->end.z > top.z + kEpsilon) {
            return std::nullopt;
        }
        const NadesVector3& n = result->normal;
        if (std::fabs(n.x) > kMaxNormalComponent || std::fabs(n.y) > kMaxNormalComponent ||
            std::fabs(n.z) > kMaxNormalComponent) {
            return std::nullopt;
        }
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // The slope is judged on the normalised normal, so a length slightly off 1 does not shift
        // the limit. A normal of (0, 0.6, 0.8) gives 0.8 and passes a minimum of 0.7, while (0,
        // 0.8, 0.6) gives 0.6 and fails. The length test comes first to avoid dividing by zero,
        // and a downward normal fails because the minimum is positive.
        if (!(length > kEpsilon) || !(n.z / length >= options_.minGroundNormalZ)) {
            return std::nullopt;
        }
        return result;
    }

    // Empty when no trace of the search left a message.
    const std::string& LastError() const noexcept { return lastError_; }

  private:
    static bool IsNear(const NadesVector3& a, const NadesVector3& b) noexcept {
        return std::fabs(a.x - b.x) <= kColumnTolerance &&
               std::fabs(a.y - b.y) <= kColumnTolerance && std::fabs(a.z - b.z) <= kColumnTolerance;
    }

    const NadesGroundTrace& trace_;
    const NadesGroundProbeOptions& options_;
    std::string lastError_;
};

}  // namespace

// The limit is 2 to the power of 20 on each axis, bound included. Run applies the same test to
// trace normals, where it mainly ensures finite numbers; Ground then holds them to a far tighter
// bound.
bool IsBoundedWorldPosition(const NadesVector3& position) noexcept {
    constexpr double kLimit = 1048576.0;
    return std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
           std::fabs(position.x) <= kLimit && std::fabs(position.y) <= kLimit &&
           std::fabs(position.z) <= kLimit;
}

NadesDebugPointSelection ResolveThrowInteractionPoint(std::span<const NadesThrowSample> raw,
                                                      const ThrowTechniqueAnalysis& analysis,
                                                      std::optional<double> creation_time,
                                                      std::optional<double> event_time,
                                                      const NadesInteractionOptions& options) {
    NadesDebugPointSelection selection;
    if (!AreValid(options)) {
        selection.AddReason(reasons::kInvalidOptions);
        return selection;
    }
    // The reference time.
    double t = 0.0;
    // The creation time wins when both are usable. Falling back to the event time has a further
    // effect: the preparation anchor is not tried below.
    if (IsUsableReferenceTime(creation_time)) {
        t = *creation_time;
        selection.referenceTimeSource = std::string(kSourceCreation);
    } else if (IsUsableReferenceTime(event_time)) {
        t = *event_time;
        selection.referenceTimeSource = std::string(kSourceEvent);
        selection.AddReason(reasons::kEventReference);
    } else {
        selection.AddReason(reasons::kMissingReference);
        return selection;
    }
    selection.referenceTime = t;
    // A time at or within the margin of a neighbouring creation belongs to no single throw. With
    // neighbours at 10.0 and 20.0, a reference of 10.0 is refused and 10.1 is accepted.
    if ((options.previousCreationTime.has_value() &&
         t <= *options.previousCreationTime + kEpsilon) ||
        (options.nextCreationTime.has_value() && t >= *options.nextCreationTime - kEpsilon)) {
        selection.AddReason(reasons::kOutsideThrow);
        return selection;
    }

    // `samples` only views the vector inside `derived`, so `derived` must live as long as it is
    // used. Indexes from here on count derived samples; the raw span is still passed along so that
    // results can refer to raw samples.
    const DerivedAnalysisSamples derived = DeriveEngineTickBatches(raw);
    const std::span<const NadesThrowSample> samples = derived.samples;
    const NadesSampleWindow window{options.previousCreationTime, options.nextCreationTime};

    // The sample nearest the throw, not after it.
    std::optional<std::size_t> nearIndex;
    // Equal times let the later sample win, so the newest command at a tick is used. With t at 5.0
    // and times 4.98, 4.99, 4.99 and 5.01, all inside the window, index 2 is chosen.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const NadesThrowSample& sample = samples[i];
        if (sample.IsInsideWindow(window) && TimeOf(sample) <= t + kEpsilon &&
            (!nearIndex.has_value() || TimeOf(sample) >= TimeOf(samples[*nearIndex]))) {
            nearIndex = i;
        }
    }
    if (!nearIndex.has_value() ||
        t - TimeOf(samples[*nearIndex]) > options.nearPoseMaxAgeSeconds + kEpsilon) {
        selection.AddReason(reasons::kNoFreshPose);
        return selection;
    }
    const NadesThrowSample& near = samples[*nearIndex];
    // Returning before the near pose is set means that a later ground query on this selection
    // stops with the missing probe reason.
    if (!near.IsCompleteObservation()) {
        selection.AddReason(reasons::kNearPoseUnknown);
        return selection;
    }
    // From here on every return leaves a near pose behind, so the ground query has a place to
    // start from if no point is found.
    selection.nearPose = MakeNearPose(near, raw);

    // A short action from a confirmed stable preparation is repeated from that preparation.
    if (selection.referenceTimeSource == kSourceCreation && IsRecognisedAction(analysis) &&
        analysis.preparationAnchor.has_value()) {
        if (const std::optional<std::string_view> reason =
                TryPreparationAnchor(selection, raw, samples, *nearIndex, analysis,
                                     *analysis.preparationAnchor, t, options)) {
            selection.AddReason(*reason);
            return selection;
        }
        // The refusal is not final: the attempts below still run, and this reason stays beside
        // theirs.
        selection.AddReason(reasons::kPreparationRefused);
    }
    if (near.IsOnStaticGround()) {
        selection.point = MakeInteractionPointFromSample(near, raw, kMethodNearThrow, true);
        selection.AddReason(reasons::kNearThrowGround);
        return selection;
    }
    // Unknown flags, or ground contact that did not pass as static ground, do not show the player
    // in the air, so looking for a takeoff would have no basis. The selection is left without a
    // point for the ground query to settle.
    if (!near.pawnFlags.has_value() || (*near.pawnFlags & kNadesPawnOnGround) != 0) {
        selection.AddReason(reasons::kNeedsGeometry);
        return selection;
    }
    // Adds its own reason whether or not it finds a point, so nothing is left to record here.
    FindTakeoffGround(selection, raw, samples, *nearIndex, t, options);
    return selection;
}

// Completes a selection that has no point yet. A point that is already there is kept and counts as
// success without a single trace. On failure `error` gets a sentence for people and the selection
// a reason for the document.
bool QueryNearThrowGround(NadesDebugPointSelection& selection, const NadesGroundTrace& trace,
                          std::string& error, const NadesGroundProbeOptions& options) {
    error.clear();
    if (selection.point.has_value()) {
        return true;
    }
    if (!selection.nearPose.has_value()) {
        error = kNoPoseText;
        selection.AddReason(reasons::kMissingProbe);
        return false;
    }
    const NadesNearThrowPose& pose = *selection.nearPose;
    // Everything the search relies on is checked before the first trace, so invalid options or a
    // broken pose never reach the trace function.
    if (!trace || !AreValid(options) || !IsBoundedWorldPosition(pose.nearPosition) ||
        !AreFiniteAngles(pose.viewAngles) || !IsFiniteWhenPresent(pose.duckAmount)) {
        error = kInvalidProbeText;
        selection.AddReason(reasons::kInvalidProbe);
        return false;
    }

    const NadesVector3& near = pose.nearPosition;
    // The common start of the connection traces to the outer columns, lifted off the floor by the
    // same offset as their tops.
    const NadesVector3 nearTop{near.x, near.y, near.z + options.upOffset};
    // With a radius of 0 all nine columns would coincide, so one is enough.
    const std::size_t columns = options.searchRadius == 0.0 ? 1 : kDirections.size();
    GroundSearch search(trace, options);
    // The centre comes first, then the four axis directions, then the diagonals. The first column
    // that passes every test is taken, and the results are not compared with each other.
    for (std::size_t index = 0; index < columns; ++index) {
        const auto [dx, dy] = kDirections[index];
        const double x = near.x + options.searchRadius * dx;
        const double y = near.y + options.searchRadius * dy;
        // For a near position of (100, 200, 64), a radius of 16, an up offset of 2 and a down
        // distance of 64, index 1 gives the column at x 116, y 200, traced from z 66 down to 0.
        // Index 5 gives about x 111.3, y 211.3.
        const NadesVector3 top{x, y, near.z + options.upOffset};
        const NadesVector3 bottom{x, y, near.z - options.downDistance};
        if (!IsBoundedWorldPosition(top) || !IsBoundedWorldPosition(bottom)) {
            continue;
        }
        const bool outer = index != 0;
        // An outer column must be reachable in a straight line from above the near position;
        // otherwise ground behind a wall could be chosen. The centre needs no such trace, as it
        // starts there.
        if (outer && !search.IsClear(nearTop, top, false)) {
            continue;
        }
        bool footLine = false;
        // The box is tried first. Only if it finds no usable ground is the column traced again
        // without it, and the foot line reason then records the weaker evidence.
        std::optional<NadesGroundTraceResult> ground = search.Ground(top, bottom, true);
        if (!ground.has_value()) {
            ground = search.Ground(top, bottom, false);
            footLine = true;
        }
        // Ground accepts an end up to 0.25 off the column's axis on x and y, so an outer column
        // could overshoot the circle. With a radius of 16, an end 16.2 away is refused here.
        if (!ground.has_value() ||
            !(HorizontalDistance(ground->end, near) <= options.searchRadius + kEpsilon)) {
            continue;
        }
        const NadesVector3& e = ground->end;
        // Raised by the clearance so that the box does not start inside the floor it stands on.
        // Tracing it from this point to itself then tests whether there is room at all.
        const NadesVector3 standing{e.x, e.y, e.z + options.standingClearance};
        if (!IsBoundedWorldPosition(standing) || !search.IsClear(standing, standing, true)) {
            continue;
        }
        NadesInteractionPoint point;
        point.feetPosition = e;
        point.viewAngles = pose.viewAngles;
        point.reference = true;
        // Not copied from the near pose: the reference is a standing one even when the player was
        // crouching at the throw.
        point.crouching = false;
        // The traced ground has no observation of its own, so time, tick, command and index are
        // those of the near pose that started the search.
        point.sourceTime = pose.sourceTime;
        point.sourceTick = pose.sourceTick;
        point.sourceCommandNumber = pose.sourceCommandNumber;
        point.sourceSampleIndex = pose.sourceSampleIndex;
        point.groundEntityHandle = ground->hitEntityHandle;
        point.sourceKind = pose.sourceKind;
        point.method = std::string(kMethodTrace);
        selection.point = std::move(point);
        selection.AddReason(reasons::kTraceGround);
        if (footLine) {
            selection.AddReason(reasons::kFootLine);
        }
        if (outer) {
            selection.AddReason(reasons::kOffsetColumn);
        }
        return true;
    }
    // A message from the trace function outranks the general sentence, even if other columns were
    // traced without trouble.
    error = search.LastError().empty() ? std::string(kNoGroundText) : search.LastError();
    selection.AddReason(reasons::kNoGround);
    return false;
}

}  // namespace vorelix::nades
