/*
 * Decides how far a recorded sample can be relied on and derives values from it. The checks build
 * on each other: a valid clock, then a complete observation, then the contiguity of two samples,
 * which also needs a velocity from SelectSampleVelocity. IsNextStep is the looser order test and
 * asks for neither pose nor velocity. The remaining functions compare values, derive the crouch
 * state, and copy samples or events into other records. Missing or implausible data yields false
 * or an empty optional. The functions share no mutable state.
 */
#include "nades/analysis/throw_sample.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorelix::nades {
namespace {

// The clock tolerance of the window bounds and of a velocity estimate's times (seconds).
constexpr double kSampleClockEpsilon = 0.000001;
// The largest tick interval (seconds) a sample's clock may carry.
constexpr double kSampleMaxTickInterval = 0.1;
// How far a step's time may stray from one tick interval, as a share of the interval.
constexpr double kSampleStepTolerance = 0.25;
// The largest displacement (units) between two contiguous samples or over one estimate.
constexpr double kSampleMaxStepDisplacement = 128.0;
// The slack (units) a contiguous displacement gets beyond what the velocity explains.
constexpr double kSampleContiguitySlack = 4.0;
// The crouch state's duck-amount limits.
constexpr double kSampleStandingDuckMax = 0.15;
// Amounts strictly between the two limits are a transition and count as neither standing nor
// crouched.
constexpr double kSampleCrouchedDuckMin = 0.85;

// The upper limit also catches intervals that are finite and positive but too long for a tick.
bool SampleHasValidInterval(const std::optional<double>& interval) noexcept {
    return interval.has_value() && std::isfinite(*interval) && *interval > 0 &&
           *interval <= kSampleMaxTickInterval;
}

bool SampleHasFiniteTime(const std::optional<double>& time) noexcept {
    return time.has_value() && std::isfinite(*time);
}

// b's command number is a's plus 1, without wrapping around.
bool SampleIsNextCommand(std::uint32_t a, std::uint32_t b) noexcept {
    // The sum is formed in 64 bits: 4294967295 + 1 becomes 4294967296, which no 32-bit b can
    // equal, so a wrap to 0 is not accepted as the next command.
    return static_cast<std::uint64_t>(a) + 1 == b;
}

// b is a plus 1, without overflowing.
bool SampleIsNextTick(std::int64_t a, std::int64_t b) noexcept {
    // The maximum is tested first because a + 1 would then be signed overflow, which is undefined
    // behaviour.
    return a != std::numeric_limits<std::int64_t>::max() && b == a + 1;
}

double SampleHorizontalLength(const NadesVector3& v) noexcept {
    return std::hypot(v.x, v.y);
}

}  // namespace

std::string_view NadesSamplePhaseName(NadesSamplePhase phase) noexcept {
    switch (phase) {
        case NadesSamplePhase::kPreRunCommand:
            return "preRunCommand";
        case NadesSamplePhase::kPostRunCommand:
            return "postRunCommand";
        case NadesSamplePhase::kFrameDone:
            return "frameDone";
    }
    // Reached by a value outside the enumerators; the switch has no default, so compilers can warn
    // when a new phase is not handled.
    return "unknown";
}

// Asks for the tick number too, unlike HasTimeAndTickInterval. After a true result the three
// optionals can be dereferenced, which other functions here rely on.
bool NadesThrowSample::HasServerClock() const noexcept {
    return SampleHasFiniteTime(serverTime) && serverTick.has_value() &&
           SampleHasValidInterval(tickInterval);
}

bool NadesThrowSample::HasTimeAndTickInterval() const noexcept {
    return SampleHasFiniteTime(serverTime) && SampleHasValidInterval(tickInterval);
}

// Combines clock, finite pose and finite view, and rejects frozen or discontinuous samples.
// Velocity is not part of it.
bool NadesThrowSample::IsCompleteObservation() const noexcept {
    return HasServerClock() && positionKnown && IsFinitePosition(position) && viewKnown &&
           AreFiniteAngles(viewAngles) && !frozen && !discontinuity;
}

// An unknown groundIsStatic counts as not static.
bool NadesThrowSample::IsOnStaticGround() const noexcept {
    return IsCompleteObservation() && pawnFlags.has_value() &&
           (*pawnFlags & kNadesPawnOnGround) != 0 && groundIsStatic.value_or(false);
}

bool NadesThrowSample::IsInsideWindow(const NadesSampleWindow& window) const noexcept {
    if (!HasServerClock()) {
        return false;
    }
    const double time = *serverTime;
    // Both bounds are exclusive by the clock tolerance: with a lower bound of 10.0, a sample at
    // 10.0000005 is outside and one at 10.000002 is inside. An absent bound leaves that side open.
    if (window.lower.has_value() && !(time > *window.lower + kSampleClockEpsilon)) {
        return false;
    }
    if (window.upper.has_value() && !(time < *window.upper - kSampleClockEpsilon)) {
        return false;
    }
    return true;
}

// Stricter than IsNextStep: besides order and timing, both samples must be complete and in the
// same phase, and the distance between them must be explained by their velocities.
bool NadesThrowSample::IsContiguousNext(const NadesThrowSample& next) const noexcept {
    const std::optional<NadesSampleVelocity> ownVelocity = SelectSampleVelocity(*this);
    const std::optional<NadesSampleVelocity> nextVelocity = SelectSampleVelocity(next);
    // The completeness tests have to come first in this condition, because they establish that the
    // ticks dereferenced at its end are present.
    if (!IsCompleteObservation() || !next.IsCompleteObservation() || phase != next.phase ||
        !SampleIsNextCommand(commandNumber, next.commandNumber) ||
        !SampleIsNextTick(*serverTick, *next.serverTick)) {
        return false;
    }
    const double dt = *next.serverTime - *serverTime;
    const double interval = *tickInterval;
    // With a 0.015625 s interval, dt may lie between 0.01171875 and 0.01953125. Writing the test
    // as a negated comparison makes a NaN fail it.
    if (!(std::abs(dt - interval) <= kSampleStepTolerance * interval) || !ownVelocity ||
        !nextVelocity) {
        return false;
    }
    const double horizontal =
        std::hypot(next.position.x - position.x, next.position.y - position.y);
    const double vertical = std::abs(next.position.z - position.z);
    // A fixed cap that holds whatever the velocity, so a very high speed cannot explain a larger
    // jump in position.
    if (!(horizontal <= kSampleMaxStepDisplacement) || !(vertical <= kSampleMaxStepDisplacement)) {
        return false;
    }
    // The faster of the two samples sets the limit, so a step in which the player starts or stops
    // is not rejected.
    const double horizontalSpeed = std::max(SampleHorizontalLength(ownVelocity->value),
                                            SampleHorizontalLength(nextVelocity->value));
    const double verticalSpeed =
        std::max(std::abs(ownVelocity->value.z), std::abs(nextVelocity->value.z));
    // At 250 units per second and dt = 0.015625 the horizontal limit is 3.90625 + 4 = 7.90625
    // units.
    return horizontal <= horizontalSpeed * dt + kSampleContiguitySlack &&
           vertical <= verticalSpeed * dt + kSampleContiguitySlack;
}

// Only b must be free of a discontinuity; a may carry one and still begin a run of steps.
bool NadesThrowSample::IsNextStep(const NadesThrowSample& a, const NadesThrowSample& b) noexcept {
    if (!a.HasTimeAndTickInterval() || !b.HasTimeAndTickInterval() || a.frozen || b.frozen ||
        b.discontinuity || !SampleIsNextCommand(a.commandNumber, b.commandNumber)) {
        return false;
    }
    // Ticks are compared only when both samples have one; otherwise command number and time decide
    // alone.
    if (a.serverTick.has_value() && b.serverTick.has_value() &&
        !SampleIsNextTick(*a.serverTick, *b.serverTick)) {
        return false;
    }
    const double step = *b.serverTime - *a.serverTime;
    const double interval = *a.tickInterval;
    return step > 0 && std::abs(step - interval) <= kSampleStepTolerance * interval;
}

NadesThrowEventRecord MakeThrowEventRecord() {
    return NadesThrowEventRecord{};
}

// Copies field by field, so a field added to both types reaches the record only if it is assigned
// here as well.
NadesThrowEventRecord MakeThrowEventRecord(const NadesThrowEvent& event) {
    NadesThrowEventRecord record;
    record.event = event.event;
    record.playerSlot = event.playerSlot;
    record.ownerSessionId = event.ownerSessionId;
    record.pawnHandle = event.pawnHandle;
    record.lastFrameIndex = event.lastFrameIndex;
    record.lastCommandNumber = event.lastCommandNumber;
    record.weapon = event.weapon;
    record.projectileHandle = event.projectileHandle;
    record.eventTick = event.eventTick;
    record.observedTick = event.observedTick;
    record.eventTime = event.eventTime;
    record.createTime = event.createTime;
    record.spawnTime = event.spawnTime;
    record.observedTime = event.observedTime;
    record.projectilePosition = event.projectilePosition;
    record.projectileVelocity = event.projectileVelocity;
    record.resolutionStatus = event.resolutionStatus;
    return record;
}

bool IsFinitePosition(const NadesVector3& vector) noexcept {
    return std::isfinite(vector.x) && std::isfinite(vector.y) && std::isfinite(vector.z);
}

bool AreFiniteAngles(const NadesAngles& angles) noexcept {
    return std::isfinite(angles.pitch) && std::isfinite(angles.yaw) && std::isfinite(angles.roll);
}

// Exact comparison without tolerance, meant for recognising copies of the same value; a vector
// holding a NaN does not equal itself.
bool VectorsEqual(const NadesVector3& a, const NadesVector3& b) noexcept {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool VectorsEqual(const NadesAngles& a, const NadesAngles& b) noexcept {
    return a.pitch == b.pitch && a.yaw == b.yaw && a.roll == b.roll;
}

bool OptionalEqualsValue(const std::optional<double>& value, double x) noexcept {
    return value.has_value() && *value == x;
}

bool OptionalTickEquals(const std::optional<std::int64_t>& a,
                        const std::optional<std::int64_t>& b) noexcept {
    // Two absent ticks count as equal, whereas OptionalEqualsValue treats an absent value as
    // unequal to everything.
    return a == b;
}

// A known raw velocity takes precedence over the estimate. The estimate is used only if its source
// data fits this very sample, so one carried over from another command is dropped.
std::optional<NadesSampleVelocity> SelectSampleVelocity(const NadesThrowSample& sample) noexcept {
    if (sample.velocityKnown) {
        if (!IsFinitePosition(sample.absVelocity)) {
            // A known but non-finite velocity ends the search; the estimate is not used as a
            // substitute.
            return std::nullopt;
        }
        return NadesSampleVelocity{sample.absVelocity, kNadesVelocityRawAbsolute, false};
    }
    // The clock test here is what allows tick, time and interval to be dereferenced further down.
    if (!sample.velocityEstimate.has_value() || !sample.HasServerClock() || sample.frozen ||
        sample.discontinuity || !sample.positionKnown || !IsFinitePosition(sample.position)) {
        return std::nullopt;
    }
    const NadesVelocityEstimate& estimate = *sample.velocityEstimate;
    if (estimate.method != kNadesVelocityCausalDifference || !IsFinitePosition(estimate.value)) {
        return std::nullopt;
    }
    const double h = estimate.intervalSeconds;
    if (!std::isfinite(h) || !(h > 0) || !(h <= kSampleMaxTickInterval) ||
        !std::isfinite(estimate.sourceStartTime) || !std::isfinite(estimate.sourceEndTime)) {
        return std::nullopt;
    }
    // The estimate must end at this sample's command and start at the one directly before it; the
    // tick test below demands the same.
    if (estimate.sourceEndCommand != sample.commandNumber ||
        !SampleIsNextCommand(estimate.sourceStartCommand, estimate.sourceEndCommand)) {
        return std::nullopt;
    }
    if (estimate.sourceEndTick != *sample.serverTick ||
        !SampleIsNextTick(estimate.sourceStartTick, estimate.sourceEndTick)) {
        return std::nullopt;
    }
    const double interval = *sample.tickInterval;
    // Three things must agree: the end time with the sample's time, the stated length with the two
    // source times, and that length with the tick interval within 25 percent.
    if (!(std::abs(estimate.sourceEndTime - *sample.serverTime) <= kSampleClockEpsilon) ||
        !(std::abs(estimate.sourceEndTime - estimate.sourceStartTime - h) <= kSampleClockEpsilon) ||
        !(std::abs(h - interval) <= kSampleStepTolerance * interval)) {
        return std::nullopt;
    }
    // Speed times duration gives the distance implied. Over 0.015625 s the limit of 128 units
    // corresponds to 8192 units per second.
    if (!(SampleHorizontalLength(estimate.value) * h <= kSampleMaxStepDisplacement) ||
        !(std::abs(estimate.value.z) * h <= kSampleMaxStepDisplacement)) {
        return std::nullopt;
    }
    return NadesSampleVelocity{estimate.value, kNadesVelocityCausalDifference, true};
}

std::optional<double> GetSampleDuckAmount(const NadesThrowSample& sample) noexcept {
    if (!sample.duckAmount.has_value()) {
        return std::nullopt;
    }
    const double amount = *sample.duckAmount;
    // An amount outside 0 to 1 is treated as missing and not clamped, so GetSampleCrouchState
    // falls back to the ducked flag.
    if (!std::isfinite(amount) || amount < 0 || amount > 1) {
        return std::nullopt;
    }
    return amount;
}

std::optional<bool> GetSampleCrouchState(const NadesThrowSample& sample) noexcept {
    const std::optional<double> amount = GetSampleDuckAmount(sample);
    if (!amount.has_value()) {
        // Used only without a valid amount; the flag may itself be empty, and the state is then
        // unknown.
        return sample.ducked;
    }
    if (*amount <= kSampleStandingDuckMax) {
        return false;
    }
    if (*amount >= kSampleCrouchedDuckMin) {
        return true;
    }
    // Between the limits the answer stays open, and the ducked flag is not consulted.
    return std::nullopt;
}

// Searches from the end, so the last match wins. Samples are matched by their values and not by
// address, so a copy is found as well.
std::optional<std::size_t> FindSampleIndex(std::span<const NadesThrowSample> samples,
                                           const NadesThrowSample& sample) noexcept {
    for (std::size_t index = samples.size(); index > 0; --index) {
        const NadesThrowSample& candidate = samples[index - 1];
        if (candidate.commandNumber == sample.commandNumber &&
            candidate.serverTime == sample.serverTime &&
            candidate.serverTick == sample.serverTick &&
            VectorsEqual(candidate.position, sample.position) &&
            VectorsEqual(candidate.viewAngles, sample.viewAngles)) {
            return index - 1;
        }
    }
    return std::nullopt;
}

// Position and angles are copied whatever their known flags say, so the caller has to choose a
// sample with a valid pose.
NadesInteractionPoint MakeInteractionPointFromSample(const NadesThrowSample& sample,
                                                     std::span<const NadesThrowSample> samples,
                                                     std::string_view method, bool reference) {
    NadesInteractionPoint point;
    point.feetPosition = sample.position;
    point.viewAngles = sample.viewAngles;
    point.reference = reference;
    point.crouching = GetSampleCrouchState(sample);
    point.duckAmount = GetSampleDuckAmount(sample);
    point.sourceTime = sample.serverTime;
    point.sourceTick = sample.serverTick;
    point.sourceCommandNumber = sample.commandNumber;
    // The index stays unset when the sample is not found in the span; the point is still returned.
    if (const std::optional<std::size_t> index = FindSampleIndex(samples, sample)) {
        point.sourceSampleIndex = static_cast<std::uint64_t>(*index);
    }
    point.groundEntityHandle = sample.groundEntityHandle;
    point.sourceKind = "raw-sample";
    point.method = std::string(method);
    return point;
}

}  // namespace vorelix::nades
