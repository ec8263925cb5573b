/*
 * Walks the raw samples once, front to back, and folds two neighbours into one analysis sample
 * when they prove to be one moment seen twice. IsEngineTickBatch judges a pair together with the
 * raw sample before it, through a chain of tests in which a single failure refuses the pair.
 * HasSameInput tells whether the earlier member only repeated the previous input; if it did not,
 * BatchChangedInputFits must also accept the sub-tick moves. The merged sample is a copy of the
 * later member, and the batch record keeps what that copy would lose. Batch indexes point into the
 * caller's raw span and into the derived vector.
 */
#include "nades/analysis/engine_tick_batches.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorelix::nades {
namespace {

// The clock tolerance between the earlier batch member and the sample before it (seconds).
constexpr double kBatchClockEpsilon = 1e-6;
// The largest difference of an absolute velocity component inside one batch.
constexpr double kBatchMaxVelocityDelta = 0.05;
// The range a sub-tick move's when must lie in when the earlier member's input changed.
constexpr double kBatchSubtickWhenMin = -0.125;
constexpr double kBatchSubtickWhenMax = 1.125;

// Optional equality: both absent, or both present and equal (a NaN value never is).
template <typename T>
bool BatchOptionalEqual(const std::optional<T>& a, const std::optional<T>& b) noexcept {
    // Two absent values agree, so a field unknown in both samples does not block a batch, while a
    // field known in just one of them does.
    return a == b;
}

// All three components of `a` are finite and equal to `b`'s.
bool BatchVectorsExactlyEqual(const NadesVector3& a, const NadesVector3& b) noexcept {
    // One finite test is enough, since a non-finite component of `b` cannot equal a finite one of
    // `a`.
    return IsFinitePosition(a) && a.x == b.x && a.y == b.y && a.z == b.z;
}

bool BatchVelocitiesClose(const NadesVector3& a, const NadesVector3& b) noexcept {
    return IsFinitePosition(a) && IsFinitePosition(b) &&
           std::abs(a.x - b.x) <= kBatchMaxVelocityDelta &&
           std::abs(a.y - b.y) <= kBatchMaxVelocityDelta &&
           std::abs(a.z - b.z) <= kBatchMaxVelocityDelta;
}

// When both samples carry a velocity estimate, the two are the same estimate.
bool BatchEstimatesAgree(const NadesThrowSample& cur, const NadesThrowSample& next) noexcept {
    // An estimate missing on either side is no evidence against the pair.
    if (!cur.velocityEstimate.has_value() || !next.velocityEstimate.has_value()) {
        return true;
    }
    const NadesVelocityEstimate& a = *cur.velocityEstimate;
    const NadesVelocityEstimate& b = *next.velocityEstimate;
    // The source ticks, times and commands count as well as the value, so equal velocities taken
    // from different intervals are not the same estimate.
    return BatchVectorsExactlyEqual(a.value, b.value) && a.method == b.method &&
           std::isfinite(a.intervalSeconds) && a.intervalSeconds == b.intervalSeconds &&
           std::isfinite(a.sourceStartTime) && a.sourceStartTime == b.sourceStartTime &&
           std::isfinite(a.sourceEndTime) && a.sourceEndTime == b.sourceEndTime &&
           a.sourceStartTick == b.sourceStartTick && a.sourceEndTick == b.sourceEndTick &&
           a.sourceStartCommand == b.sourceStartCommand && a.sourceEndCommand == b.sourceEndCommand;
}

// Finite forward and left moves and finite sub-tick values.
bool BatchHasFiniteInput(const NadesThrowSample& sample) noexcept {
    if (!std::isfinite(sample.forwardMove) || !std::isfinite(sample.leftMove)) {
        return false;
    }
    return std::all_of(sample.subtickMoves.begin(), sample.subtickMoves.end(),
                       [](const NadesSubtickMove& move) {
                           return std::isfinite(move.when) && std::isfinite(move.forwardDelta) &&
                                  std::isfinite(move.leftDelta);
                       });
}

// Whole moves are compared: the same button at another `when` is a different move.
bool BatchContainsMove(const std::vector<NadesSubtickMove>& moves,
                       const NadesSubtickMove& move) noexcept {
    return std::find(moves.begin(), moves.end(), move) != moves.end();
}

// The sub-tick tests of a batch whose earlier member changed the input of the sample before it:
// the later member repeats the earlier one's moves, the earlier member's sub-tick moves are its
// own (in range, not repeating the previous command's, not ordered after a later move of the
// same button), and every button that toggles there and back is pressed and released by them.
bool BatchChangedInputFits(const NadesThrowSample& prev, const NadesThrowSample& cur,
                           const NadesThrowSample& next) noexcept {
    if (cur.forwardMove != next.forwardMove || cur.leftMove != next.leftMove) {
        return false;
    }
    for (const NadesSubtickMove& move : cur.subtickMoves) {
        // Both bounds are inclusive and reach an eighth beyond 0 and 1, so 1.125 passes and 1.13
        // does not.
        if (!(move.when >= kBatchSubtickWhenMin && move.when <= kBatchSubtickWhenMax)) {
            return false;
        }
        // A move the previous sample already held could be a repeat, so it cannot count as the
        // earlier member's own input.
        if (BatchContainsMove(prev.subtickMoves, move)) {
            return false;
        }
        for (const NadesSubtickMove& later : next.subtickMoves) {
            // Masks are compared by shared bits, and an identical copy in the later member is
            // allowed. A move at 0.5 refuses the pair if the later member has another move of that
            // button at 0.25, but not at 0.75.
            if ((later.button & move.button) != 0 && !(later == move) && later.when < move.when) {
                return false;
            }
        }
    }
    std::uint64_t pressed = 0;
    std::uint64_t released = 0;
    for (const std::vector<NadesSubtickMove>* moves : {&cur.subtickMoves, &next.subtickMoves}) {
        for (const NadesSubtickMove& move : *moves) {
            (move.pressed ? pressed : released) |= move.button;
        }
    }
    // A bit is toggled when it differs from prev to cur and again from cur to next. Words of 0, 1
    // and 0 give 1, so the moves of the two members together must hold both a press and a release
    // of that bit. A bit that changed only once is not tested here.
    const std::uint64_t toggled = (prev.buttons0 ^ cur.buttons0) & (cur.buttons0 ^ next.buttons0);
    return (toggled & ~(pressed & released)) == 0;
}

// True when cur (raw sample a) and next (a + 1) form a batch after prev (a - 1).
bool IsEngineTickBatch(const NadesThrowSample& prev, const NadesThrowSample& cur,
                       const NadesThrowSample& next, bool sameInput) noexcept {
    // Later tests dereference ticks, times and the interval without asking, so the clock test must
    // come first.
    for (const NadesThrowSample* sample : {&prev, &cur, &next}) {
        if (sample->phase != NadesSamplePhase::kPreRunCommand || !sample->HasServerClock() ||
            sample->frozen || sample->discontinuity || !sample->inputKnown) {
            return false;
        }
    }
    // Command numbers 100, 100 and 101 fit. The sum is formed in 64 bits so that a narrower number
    // cannot wrap to 0.
    if (cur.commandNumber != prev.commandNumber ||
        static_cast<std::uint64_t>(cur.commandNumber) + 1 != next.commandNumber) {
        return false;
    }
    // The maximum is refused first because adding 1 to it would overflow a signed integer.
    if (*prev.serverTick == std::numeric_limits<std::int64_t>::max() ||
        *cur.serverTick != *prev.serverTick + 1 ||
        !BatchOptionalEqual(next.serverTick, cur.serverTick)) {
        return false;
    }
    if (!BatchOptionalEqual(cur.serverTime, next.serverTime) ||
        !BatchOptionalEqual(prev.tickInterval, cur.tickInterval) ||
        !BatchOptionalEqual(cur.tickInterval, next.tickInterval)) {
        return false;
    }
    // Times 10.0 and 10.015625 with an interval of 0.015625 leave a difference of 0. The negated
    // form also refuses a NaN.
    if (!(std::abs(*cur.serverTime - *prev.serverTime - *prev.tickInterval) <=
          kBatchClockEpsilon)) {
        return false;
    }
    if (!cur.positionKnown || !next.positionKnown ||
        !BatchVectorsExactlyEqual(cur.position, next.position)) {
        return false;
    }
    if (!cur.velocityKnown || !next.velocityKnown ||
        !BatchVelocitiesClose(cur.absVelocity, next.absVelocity)) {
        return false;
    }
    if (!BatchEstimatesAgree(cur, next)) {
        return false;
    }
    if (!cur.baseVelocityKnown || !next.baseVelocityKnown ||
        !BatchVectorsExactlyEqual(cur.baseVelocity, next.baseVelocity)) {
        return false;
    }
    // Only the pawn flags must be present; the other fields may be absent as long as both members
    // lack them.
    if (!cur.pawnFlags.has_value() || !BatchOptionalEqual(cur.pawnFlags, next.pawnFlags) ||
        !BatchOptionalEqual(cur.groundEntityHandle, next.groundEntityHandle) ||
        !BatchOptionalEqual(cur.groundIsStatic, next.groundIsStatic) ||
        !BatchOptionalEqual(cur.duckAmount, next.duckAmount) ||
        !BatchOptionalEqual(cur.ducked, next.ducked) ||
        !BatchOptionalEqual(cur.ducking, next.ducking) ||
        !BatchOptionalEqual(cur.isWalking, next.isWalking)) {
        return false;
    }
    if (!BatchHasFiniteInput(prev) || !BatchHasFiniteInput(cur) || !BatchHasFiniteInput(next)) {
        return false;
    }
    // When the earlier member repeated the previous input, dropping its moves loses nothing, so
    // the sub-tick tests are not needed.
    return sameInput || BatchChangedInputFits(prev, cur, next);
}

// A NaN angle counts as a change, because it equals nothing.
bool BatchViewChanged(const NadesThrowSample& earlier, const NadesThrowSample& merged) noexcept {
    return earlier.viewKnown != merged.viewKnown ||
           !(earlier.viewAngles.pitch == merged.viewAngles.pitch) ||
           !(earlier.viewAngles.yaw == merged.viewAngles.yaw) ||
           !(earlier.viewAngles.roll == merged.viewAngles.roll);
}

}  // namespace

bool HasSameInput(const NadesThrowSample& a, const NadesThrowSample& b) noexcept {
    return a.buttons0 == b.buttons0 && a.buttons1 == b.buttons1 && a.buttons2 == b.buttons2 &&
           a.forwardMove == b.forwardMove && a.leftMove == b.leftMove &&
           a.subtickMoves == b.subtickMoves;
}

// Each raw sample ends up in exactly one analysis sample, alone or as half of a pair, so 10 raw
// samples with 2 batches give 8.
DerivedAnalysisSamples DeriveEngineTickBatches(std::span<const NadesThrowSample> samples) {
    DerivedAnalysisSamples derived;
    derived.sampling = MakeSamplingEvidence();
    SamplingEvidence& sampling = derived.sampling;
    std::vector<NadesThrowSample>& analysis = derived.samples;
    const std::size_t count = samples.size();
    analysis.reserve(count);
    sampling.rawSampleCount = count;

    std::size_t a = 0;
    while (a < count) {
        // The first sample has no predecessor and the last no successor, so neither can be the
        // earlier member of a pair.
        if (a == 0 || a + 1 >= count) {
            analysis.push_back(samples[a]);
            ++a;
            continue;
        }
        // Read from the raw samples, not from `analysis`: right after a merge this is the later
        // member of the pair just folded.
        const NadesThrowSample& prev = samples[a - 1];
        const NadesThrowSample& cur = samples[a];
        const NadesThrowSample& next = samples[a + 1];
        const bool sameInput = HasSameInput(prev, cur);
        if (!IsEngineTickBatch(prev, cur, next, sameInput)) {
            analysis.push_back(cur);
            ++a;
            continue;
        }

        NadesThrowSample merged = next;
        // Changed input is combined with the earlier moves first, then the later ones not yet
        // held: A, B and B, C become A, B, C.
        if (!sameInput) {
            merged.subtickMoves = cur.subtickMoves;
            for (const NadesSubtickMove& move : next.subtickMoves) {
                if (!BatchContainsMove(merged.subtickMoves, move)) {
                    merged.subtickMoves.push_back(move);
                }
            }
            sampling.retainedBatchSubticks += cur.subtickMoves.size();
        }

        EngineTickBatch batch;
        batch.rawFirstIndex = a;
        batch.rawLastIndex = a + 1;
        // Taken before the merged sample is appended, so it is the index that sample is about to
        // get.
        batch.analysisIndex = analysis.size();
        batch.retainedSubticks = sameInput ? 0 : cur.subtickMoves.size();
        batch.earlierInputChanged = !sameInput;
        // Only the sub-tick moves of `merged` were altered, so its grenade and view values are
        // still the later member's.
        batch.grenadeObservationChanged =
            !BatchOptionalEqual(cur.grenadePinPulled, merged.grenadePinPulled) ||
            !BatchOptionalEqual(cur.grenadeThrowTime, merged.grenadeThrowTime) ||
            !BatchOptionalEqual(cur.grenadeThrowStrength, merged.grenadeThrowStrength);
        batch.viewObservationChanged = BatchViewChanged(cur, merged);
        batch.earlierGrenadePinPulled = cur.grenadePinPulled;
        batch.earlierGrenadeThrowTime = cur.grenadeThrowTime;
        batch.earlierGrenadeThrowStrength = cur.grenadeThrowStrength;
        sampling.batches.push_back(batch);

        analysis.push_back(std::move(merged));
        ++sampling.coalescedBatches;
        // Both members are used up, so no raw sample can belong to two batches.
        a += 2;
    }

    sampling.analysisSampleCount = analysis.size();
    // Without a batch the precision and reasons stay as MakeSamplingEvidence set them.
    if (sampling.coalescedBatches > 0) {
        sampling.timingPrecision = std::string(engine_tick_batch_reasons::kBatchTimingPrecision);
        sampling.reasons.emplace_back(engine_tick_batch_reasons::kBatchesDerived);
    }
    return derived;
}

}  // namespace vorelix::nades
