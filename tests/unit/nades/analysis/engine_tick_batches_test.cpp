// Engine tick batches: a same-clock, same-pose pair of raw samples (the earlier one repeating the
// previous command number at the next tick, the later one the next command at the same tick)
// becomes one analysis sample. Each test of the pair at its limit, the sub-tick tests of an
// earlier member whose input changed, the merged sub-tick moves, the batch records and the
// sampling evidence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "nades/analysis/engine_tick_batches.h"
#include "unit/nades/analysis/throw_sample_samples.h"

namespace vorelix::nades {
namespace {

using test_samples::kTick;
using test_samples::MakeSample;

// A quiet NaN compares unequal to itself, so writing it to both members of a pair shows that two
// identical readings still do not count as equal.
constexpr double kBatchTestNan = std::numeric_limits<double>::quiet_NaN();
// Infinity equals itself, but infinity minus infinity is NaN, so a tolerance test on the
// difference fails even when both members carry it.
constexpr double kBatchTestInf = std::numeric_limits<double>::infinity();

// prev (command 10, tick 100), cur (10, tick 101), next (11, tick 101, cur's time), after (12,
// 102): cur and next form a batch at raw indices 1 and 2.
std::vector<NadesThrowSample> BatchRun() {
    NadesThrowSample next = MakeSample(11, 101);
    return {MakeSample(10, 100), MakeSample(10, 101), next, MakeSample(12, 102)};
}

// Unscoped, so the names convert to vector subscripts directly. The values must follow the order
// in BatchRun; kCur and kNext are also the raw indices 1 and 2 expected in the batch record.
enum BatchRunIndex { kPrev = 0, kCur = 1, kNext = 2, kAfter = 3 };

bool BatchesAfter(void (*change)(std::vector<NadesThrowSample>&)) {
    std::vector<NadesThrowSample> raw = BatchRun();
    change(raw);
    return DeriveEngineTickBatches(raw).sampling.coalescedBatches == 1;
}

// Four raw samples become three: prev goes to analysis index 0, cur and next share index 1, and
// after moves from raw index 3 to 2. The merged sample is next unchanged, because cur has no moves
// to put in front of next's jump.
TEST(EngineTickBatches, SameInputPairMergesIntoTheLaterSample) {
    std::vector<NadesThrowSample> raw = BatchRun();
    raw[kCur].subtickMoves = {};
    raw[kNext].subtickMoves = {{kNadesButtonJump, true, 0.5, 0, 0}};
    raw[kNext].buttons0 = kNadesButtonJump;
    // prev and cur carry the same input, so the sub-tick tests do not apply and only next's
    // moves remain.
    const DerivedAnalysisSamples derived = DeriveEngineTickBatches(raw);

    ASSERT_EQ(derived.samples.size(), 3u);
    EXPECT_EQ(derived.samples[0], raw[kPrev]);
    EXPECT_EQ(derived.samples[1], raw[kNext]);
    EXPECT_EQ(derived.samples[2], raw[kAfter]);

    const SamplingEvidence& sampling = derived.sampling;
    EXPECT_EQ(sampling.version, "observed-sampling-v1");
    EXPECT_EQ(sampling.rawSampleCount, 4u);
    EXPECT_EQ(sampling.analysisSampleCount, 3u);
    EXPECT_EQ(sampling.coalescedBatches, 1u);
    EXPECT_EQ(sampling.retainedBatchSubticks, 0u);
    EXPECT_EQ(sampling.timingPrecision, "engine-tick-batch-subtick-order-not-globally-proven");
    EXPECT_EQ(sampling.reasons,
              std::vector<std::string>{"same-clock-same-pose-command-batches-derived-for-"
                                       "analysis-raw-observations-retained"});
    ASSERT_EQ(sampling.batches.size(), 1u);
    const EngineTickBatch& batch = sampling.batches[0];
    // The two raw indices point into the input vector and analysisIndex into derived.samples, so
    // the record links the merged sample to the pair it came from.
    EXPECT_EQ(batch.rawFirstIndex, 1u);
    EXPECT_EQ(batch.rawLastIndex, 2u);
    EXPECT_EQ(batch.analysisIndex, 1u);
    EXPECT_EQ(batch.retainedSubticks, 0u);
    // This flag compares cur with prev, not with next: next holds jump here and cur does not, yet
    // the flag stays false.
    EXPECT_FALSE(batch.earlierInputChanged);
    EXPECT_FALSE(batch.grenadeObservationChanged);
    EXPECT_FALSE(batch.viewObservationChanged);
}

TEST(EngineTickBatches, WithoutBatchesTheSamplesAndEvidenceStayAsRecorded) {
    const std::vector<NadesThrowSample> raw = test_samples::MakeSampleRun(5);
    const DerivedAnalysisSamples derived = DeriveEngineTickBatches(raw);
    EXPECT_EQ(derived.samples, raw);
    // Starting from the default evidence and setting two counts makes the comparison cover the
    // remaining fields too, so an unexpected reason or batch record fails it.
    SamplingEvidence expected = MakeSamplingEvidence();
    expected.rawSampleCount = 5;
    expected.analysisSampleCount = 5;
    EXPECT_EQ(derived.sampling, expected);
    EXPECT_EQ(derived.sampling.timingPrecision, "recorded-command-clock");

    const DerivedAnalysisSamples none = DeriveEngineTickBatches({});
    EXPECT_TRUE(none.samples.empty());
    EXPECT_EQ(none.sampling, MakeSamplingEvidence());
}

// The earlier member needs a neighbour on each side: a sample before it whose command number it
// repeats, and a sample after it to merge into. The later member may be the last sample, as the
// three-sample run shows.
TEST(EngineTickBatches, FirstAndLastSamplesAreNeverTheEarlierMember) {
    const std::vector<NadesThrowSample> run = BatchRun();
    // Without the sample before it, cur cannot start a batch.
    const std::vector<NadesThrowSample> noPrev = {run[kCur], run[kNext], run[kAfter]};
    EXPECT_EQ(DeriveEngineTickBatches(noPrev).sampling.coalescedBatches, 0u);
    // Without the sample after it, cur is the last sample.
    const std::vector<NadesThrowSample> noNext = {run[kPrev], run[kCur]};
    EXPECT_EQ(DeriveEngineTickBatches(noNext).sampling.coalescedBatches, 0u);
    // Three samples are enough.
    const std::vector<NadesThrowSample> three = {run[kPrev], run[kCur], run[kNext]};
    const DerivedAnalysisSamples derived = DeriveEngineTickBatches(three);
    EXPECT_EQ(derived.sampling.coalescedBatches, 1u);
    EXPECT_EQ(derived.samples.size(), 2u);
}

TEST(EngineTickBatches, EveryPairTestHoldsAtItsLimit) {
    struct Case {
        const char* name;
        void (*change)(std::vector<NadesThrowSample>&);
        bool batches;
    };
    using Run = std::vector<NadesThrowSample>;
    // Rows start from the batching run and change what their name says. The unchanged row proves
    // that the run batches by itself, so a refusal in another row comes from its edit.
    const Case cases[] = {
        {"unchanged", [](Run&) {}, true},
        // Phase, clock, continuity and input.
        {"prev after the command",
         [](Run& r) { r[kPrev].phase = NadesSamplePhase::kPostRunCommand; }, false},
        {"next without tick", [](Run& r) { r[kNext].serverTick.reset(); }, false},
        {"cur frozen", [](Run& r) { r[kCur].frozen = true; }, false},
        {"next discontinuous", [](Run& r) { r[kNext].discontinuity = true; }, false},
        {"prev input unknown", [](Run& r) { r[kPrev].inputKnown = false; }, false},
        // Command numbers and ticks.
        {"cur takes the next command",
         [](Run& r) {
             // cur no longer repeats prev's command 10, while next still follows cur by one, so
             // the refusal rests on the repeated number alone.
             r[kCur].commandNumber = 11;
             r[kNext].commandNumber = 12;
         },
         false},
        {"next skips a command", [](Run& r) { r[kNext].commandNumber = 12; }, false},
        {"cur at prev's tick", [](Run& r) { r[kCur].serverTick = 100; }, false},
        {"next at the following tick", [](Run& r) { r[kNext].serverTick = 102; }, false},
        // Times and tick intervals.
        {"next at another time", [](Run& r) { *r[kNext].serverTime += 1e-9; }, false},
        {"next with another interval", [](Run& r) { r[kNext].tickInterval = 0.015; }, false},
        {"prev with another interval", [](Run& r) { r[kPrev].tickInterval = 0.015; }, false},
        {"cur's clock within a microsecond of one tick",
         [](Run& r) {
             *r[kCur].serverTime += 0.0000009;
             // next takes cur's shifted time so that the equal-time test still holds. What remains
             // is the step from prev to cur, which is 0.9 microseconds off one tick and passes.
             r[kNext].serverTime = r[kCur].serverTime;
         },
         true},
        {"cur's clock more than a microsecond off",
         [](Run& r) {
             *r[kCur].serverTime += 0.0000011;
             r[kNext].serverTime = r[kCur].serverTime;
         },
         false},
        // Pose.
        {"positions differ", [](Run& r) { r[kNext].position.x = 0.001; }, false},
        {"NaN positions",
         [](Run& r) {
             r[kCur].position.x = kBatchTestNan;
             r[kNext].position.x = kBatchTestNan;
         },
         false},
        {"next position unknown", [](Run& r) { r[kNext].positionKnown = false; }, false},
        // Absolute velocity.
        {"velocities 0.05 apart",
         [](Run& r) {
             // The three components are each 0.05 away from next's, and the pair still batches.
             // The length of that difference is about 0.087, so the limit applies to each
             // component and not to the length.
             r[kCur].absVelocity = {0.05, -0.05, 0.05};
         },
         true},
        {"velocities more than 0.05 apart", [](Run& r) { r[kCur].absVelocity.y = 0.0500001; },
         false},
        {"infinite velocities",
         [](Run& r) {
             r[kCur].absVelocity.z = kBatchTestInf;
             r[kNext].absVelocity.z = kBatchTestInf;
         },
         false},
        {"next velocity unknown", [](Run& r) { r[kNext].velocityKnown = false; }, false},
        // Velocity estimates.
        {"an estimate on cur only",
         [](Run& r) { r[kCur].velocityEstimate = NadesVelocityEstimate{}; }, true},
        {"the same estimate on both",
         [](Run& r) {
             r[kCur].velocityEstimate =
                 NadesVelocityEstimate{{1, 2, 3}, "m", kTick, 1, 2, 3, 4, 5, 6};
             r[kNext].velocityEstimate = r[kCur].velocityEstimate;
         },
         true},
        {"estimates with other values",
         [](Run& r) {
             r[kCur].velocityEstimate =
                 NadesVelocityEstimate{{1, 2, 3}, "m", kTick, 1, 2, 3, 4, 5, 6};
             r[kNext].velocityEstimate = r[kCur].velocityEstimate;
             r[kNext].velocityEstimate->value.y = 2.5;
         },
         false},
        {"estimates with other commands",
         [](Run& r) {
             r[kCur].velocityEstimate = NadesVelocityEstimate{};
             r[kNext].velocityEstimate = NadesVelocityEstimate{};
             r[kNext].velocityEstimate->sourceEndCommand = 9;
         },
         false},
        {"estimates with a NaN interval",
         [](Run& r) {
             r[kCur].velocityEstimate = NadesVelocityEstimate{};
             r[kCur].velocityEstimate->intervalSeconds = kBatchTestNan;
             r[kNext].velocityEstimate = r[kCur].velocityEstimate;
         },
         false},
        // Base velocity.
        {"base velocities differ", [](Run& r) { r[kCur].baseVelocity.x = 1; }, false},
        {"next base velocity unknown", [](Run& r) { r[kNext].baseVelocityKnown = false; }, false},
        // Pawn state.
        {"no pawn flags",
         [](Run& r) {
             // Clearing the flags on both members leaves them equal, yet the pair is refused:
             // equality is not enough, the flags have to be known.
             r[kCur].pawnFlags.reset();
             r[kNext].pawnFlags.reset();
         },
         false},
        {"other pawn flags", [](Run& r) { r[kNext].pawnFlags = 0u; }, false},
        {"other ground", [](Run& r) { r[kNext].groundEntityHandle = 5u; }, false},
        {"other duck amount", [](Run& r) { r[kNext].duckAmount = 0.1; }, false},
        {"ducking on next only", [](Run& r) { r[kNext].ducking = true; }, false},
        {"walking on next only", [](Run& r) { r[kNext].isWalking = true; }, false},
        // Finite input.
        {"prev forward move NaN",
         [](Run& r) {
             r[kPrev].forwardMove = kBatchTestNan;
             r[kCur].forwardMove = kBatchTestNan;
         },
         false},
        {"next with an infinite sub-tick delta",
         [](Run& r) {
             // prev and cur keep the same input, so the sub-tick tests of a changed input do not
             // apply. The refusal shows that next's moves must be finite even then.
             r[kNext].subtickMoves = {{kNadesButtonJump, true, 0.5, kBatchTestInf, 0}};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BatchesAfter(c.change), c.batches);
    }
}

// The run with cur's input changed from prev's: cur presses attack at when `when`, next repeats
// the held attack and carries `nextMoves`.
std::vector<NadesThrowSample> ChangedInputRun(double when,
                                              std::vector<NadesSubtickMove> nextMoves) {
    std::vector<NadesThrowSample> raw = BatchRun();
    raw[kCur].buttons0 = kNadesButtonAttack;
    raw[kCur].subtickMoves = {{kNadesButtonAttack, true, when, 0, 0}};
    raw[kNext].buttons0 = kNadesButtonAttack;
    raw[kNext].subtickMoves = std::move(nextMoves);
    return raw;
}

// cur's press at 0.5 comes before next's forward at 0.25 in the merged list, so the moves keep the
// order of the samples and are not sorted by their when. next's own copy of the press is dropped,
// which leaves two moves out of three.
TEST(EngineTickBatches, ChangedInputKeepsTheEarlierMovesFirst) {
    const NadesSubtickMove press{kNadesButtonAttack, true, 0.5, 0, 0};
    const NadesSubtickMove forward{kNadesButtonForward, true, 0.25, 1, 0};
    const std::vector<NadesThrowSample> raw = ChangedInputRun(0.5, {forward, press});
    const DerivedAnalysisSamples derived = DeriveEngineTickBatches(raw);
    ASSERT_EQ(derived.sampling.coalescedBatches, 1u);
    // cur's moves, then next's that are not among them; the rest is next's observation.
    NadesThrowSample expected = raw[kNext];
    expected.subtickMoves = {press, forward};
    EXPECT_EQ(derived.samples[1], expected);
    EXPECT_EQ(derived.sampling.retainedBatchSubticks, 1u);
    const EngineTickBatch& batch = derived.sampling.batches[0];
    EXPECT_EQ(batch.retainedSubticks, 1u);
    EXPECT_TRUE(batch.earlierInputChanged);
}

// When cur's input differs from prev's, a merge has to preserve it through sub-tick moves. The
// cases check the accepted range of when, from -0.125 to 1.125 with both ends included, moves that
// prev already made, the order of moves on one button, and the forward and left moves.
TEST(EngineTickBatches, ChangedInputNeedsOwnInRangeAndOrderedSubtickMoves) {
    struct Case {
        const char* name;
        double when;
        std::vector<NadesSubtickMove> nextMoves;
        void (*change)(std::vector<NadesThrowSample>&);
        bool batches;
    };
    using Run = std::vector<NadesThrowSample>;
    const auto none = [](Run&) {};
    // -0.125 and 1.125 are exact in binary, so the limit rows meet the comparison without
    // rounding. cur presses attack at 0.5: a move of attack by next at 0.25 would follow it in the
    // merged list with an earlier time and is refused, at 0.75 it is in order, and another button
    // at 0.25 does not matter.
    const Case cases[] = {
        {"press inside the command", 0.5, {}, none, true},
        {"press at the latest when", 1.125, {}, none, true},
        {"press at the earliest when", -0.125, {}, none, true},
        {"press after the latest when", 1.1250001, {}, none, false},
        {"press before the earliest when", -0.1250001, {}, none, false},
        {"press repeating one of prev's moves",
         0.5,
         {},
         [](Run& r) { r[kPrev].subtickMoves = r[kCur].subtickMoves; },
         false},
        {"next moves cur's button earlier",
         0.5,
         {{kNadesButtonAttack, false, 0.25, 0, 0}},
         none,
         false},
        {"next moves cur's button later",
         0.5,
         {{kNadesButtonAttack, false, 0.75, 0, 0}},
         none,
         true},
        {"next moves another button earlier",
         0.5,
         {{kNadesButtonJump, true, 0.25, 0, 0}},
         none,
         true},
        {"next with another forward move",
         0.5,
         {},
         [](Run& r) { r[kNext].forwardMove = 1; },
         false},
        {"next with another left move", 0.5, {}, [](Run& r) { r[kNext].leftMove = -1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NadesThrowSample> raw = ChangedInputRun(c.when, c.nextMoves);
        c.change(raw);
        EXPECT_EQ(DeriveEngineTickBatches(raw).sampling.coalescedBatches == 1, c.batches);
    }
}

// Forward is up in prev, down in cur and up again in next. The merged sample keeps next's buttons,
// so without moves the press would vanish; the pair is merged when the moves of the two samples
// together hold the press and the release.
TEST(EngineTickBatches, ButtonToggledThereAndBackNeedsPressAndRelease) {
    const auto toggledRun = [](std::vector<NadesSubtickMove> curMoves,
                               std::vector<NadesSubtickMove> nextMoves) {
        std::vector<NadesThrowSample> raw = BatchRun();
        raw[kCur].buttons0 = kNadesButtonForward;
        raw[kCur].subtickMoves = std::move(curMoves);
        raw[kNext].buttons0 = 0;
        raw[kNext].subtickMoves = std::move(nextMoves);
        return DeriveEngineTickBatches(raw).sampling.coalescedBatches == 1;
    };
    const NadesSubtickMove press{kNadesButtonForward, true, 0.25, 0, 0};
    const NadesSubtickMove release{kNadesButtonForward, false, 0.75, 0, 0};
    // The rows go from no moves, to a press without its release, to the two split over the pair.
    // In the last, both belong to cur and next adds nothing, which is enough although cur's
    // buttons still show forward down.
    EXPECT_FALSE(toggledRun({}, {}));
    EXPECT_FALSE(toggledRun({press}, {}));
    EXPECT_TRUE(toggledRun({press}, {release}));
    EXPECT_TRUE(toggledRun({press, release}, {}));
}

// Grenade and view differences do not stop a batch; they are recorded on it. The record stores
// cur's grenade readings, since the merged sample carries next's.
TEST(EngineTickBatches, BatchRecordsTheEarlierGrenadeAndViewChanges) {
    std::vector<NadesThrowSample> raw = BatchRun();
    raw[kCur].grenadePinPulled = true;
    raw[kCur].grenadeThrowTime = 1.5;
    raw[kNext].grenadePinPulled = true;
    raw[kNext].grenadeThrowTime = 1.5;
    // Pin and throw time agree on the pair, so the strength, which cur does not have, is what sets
    // the grenade flag.
    raw[kNext].grenadeThrowStrength = 0.5;
    raw[kCur].viewAngles.yaw = 10;
    DerivedAnalysisSamples derived = DeriveEngineTickBatches(raw);
    ASSERT_EQ(derived.sampling.batches.size(), 1u);
    EngineTickBatch batch = derived.sampling.batches[0];
    EXPECT_TRUE(batch.grenadeObservationChanged);
    EXPECT_TRUE(batch.viewObservationChanged);
    EXPECT_EQ(batch.earlierGrenadePinPulled, true);
    EXPECT_EQ(batch.earlierGrenadeThrowTime, 1.5);
    // cur's missing strength stays empty and is not filled with next's 0.5.
    EXPECT_FALSE(batch.earlierGrenadeThrowStrength.has_value());

    raw = BatchRun();
    raw[kCur].viewKnown = false;
    // Copied by value: the vector belongs to a temporary that ends with this statement, so a
    // reference into it would dangle.
    batch = DeriveEngineTickBatches(raw).sampling.batches.at(0);
    EXPECT_TRUE(batch.viewObservationChanged);
    EXPECT_FALSE(batch.grenadeObservationChanged);

    // A NaN angle differs even from a NaN.
    raw = BatchRun();
    raw[kCur].viewAngles.pitch = kBatchTestNan;
    raw[kNext].viewAngles.pitch = kBatchTestNan;
    EXPECT_TRUE(DeriveEngineTickBatches(raw).sampling.batches.at(0).viewObservationChanged);
}

// n1, at raw index 2, closes the first batch and then serves as prev for c2, which repeats its
// command 11 at the next tick. Six raw samples minus one for each batch leave four.
TEST(EngineTickBatches, BatchesNeverOverlapAndTheLaterMemberIsTheNextPrev) {
    // p, c1, n1 (batch), c2, n2 (batch with n1 as prev), after.
    const std::vector<NadesThrowSample> raw = {MakeSample(10, 100), MakeSample(10, 101),
                                               MakeSample(11, 101), MakeSample(11, 102),
                                               MakeSample(12, 102), MakeSample(13, 103)};
    const DerivedAnalysisSamples derived = DeriveEngineTickBatches(raw);
    ASSERT_EQ(derived.sampling.coalescedBatches, 2u);
    EXPECT_EQ(derived.sampling.analysisSampleCount, 4u);
    EXPECT_EQ(derived.sampling.reasons.size(), 1u);
    const std::vector<EngineTickBatch>& batches = derived.sampling.batches;
    EXPECT_EQ(batches[0].rawFirstIndex, 1u);
    EXPECT_EQ(batches[0].analysisIndex, 1u);
    EXPECT_EQ(batches[1].rawFirstIndex, 3u);
    EXPECT_EQ(batches[1].rawLastIndex, 4u);
    // Analysis index 2 against raw index 3: the first batch already took one sample out ahead of
    // this one.
    EXPECT_EQ(batches[1].analysisIndex, 2u);
    EXPECT_EQ(derived.samples[2], raw[4]);
    EXPECT_EQ(derived.samples[3], raw[5]);
}

// Two samples have the same input when buttons, moves and the number of moves agree. leftDelta is
// the last value in a move, so a change there shows that the comparison reaches the end of it.
TEST(EngineTickBatches, SameInputComparesEveryMoveMember) {
    NadesThrowSample a = MakeSample(1, 1);
    NadesThrowSample b = a;
    a.subtickMoves = {{kNadesButtonJump, true, 0.5, 0, 0}};
    b.subtickMoves = a.subtickMoves;
    EXPECT_TRUE(HasSameInput(a, b));
    b.subtickMoves[0].leftDelta = 0.1;
    EXPECT_FALSE(HasSameInput(a, b));
    b = a;
    b.buttons2 = 4;
    EXPECT_FALSE(HasSameInput(a, b));
    b = a;
    // The added move repeats the one already there, so the lists differ in length alone and a
    // duplicate still counts.
    b.subtickMoves.push_back(a.subtickMoves[0]);
    EXPECT_FALSE(HasSameInput(a, b));
}

}  // namespace
}  // namespace vorelix::nades
