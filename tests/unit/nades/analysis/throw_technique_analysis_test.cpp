// The throw analysis' result records (the empty analysis and the options every live throw uses)
// and the entry's own steps: the sampling evidence of the derived samples, the time points and
// the preparation anchor that a same-clock batch makes uncertain, and the step candidate taken
// from a decided run-up.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nades/analysis/command_steps.h"
#include "nades/analysis/engine_tick_batches.h"
#include "nades/analysis/preparation_anchor.h"
#include "nades/analysis/runup_envelopes.h"
#include "nades/analysis/runup_template_matching.h"
#include "nades/analysis/throw_button_analysis.h"
#include "nades/analysis/throw_debug_record.h"
#include "nades/analysis/throw_movement_classification.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "unit/nades/analysis/throw_sample_samples.h"

namespace vorelix::nades {
namespace {

// Each default is pinned twice: as a literal string, and by comparing the member with what the
// Make functions return. A label changed only in the struct, only in a factory, or in both
// together therefore fails one of the checks.
TEST(ThrowTechniqueRecords, EmptyAnalysisStartsAtItsNeutralLabelsAndVersions) {
    const ThrowTechniqueAnalysis analysis;
    EXPECT_EQ(analysis.version, "observed-action-v3");
    EXPECT_EQ(analysis.movement, "other");
    EXPECT_EQ(analysis.airAction, "unknown");
    EXPECT_EQ(analysis.posture, "unknown");
    EXPECT_EQ(analysis.motionPattern, "unknown");
    EXPECT_FALSE(analysis.needJump);
    EXPECT_TRUE(analysis.stepCandidate.empty());
    EXPECT_EQ(analysis.evidence.velocitySource, "median-position-difference");
    EXPECT_FALSE(analysis.preparationAnchor.has_value());
    EXPECT_EQ(analysis.buttonVersion, "observed-button-v1");
    EXPECT_EQ(analysis.mouseButton, "unknown");
    EXPECT_EQ(analysis.buttonEvidence.strengthButton, "unknown");
    // The member defaults must equal the factory results. That equality lets the literal checks on
    // the local `runup` and on MakeSamplingEvidence() hold for the default analysis as well.
    EXPECT_EQ(analysis.runup, MakeRunupEvidence());
    EXPECT_EQ(analysis.sampling, MakeSamplingEvidence());

    const RunupEvidence runup = MakeRunupEvidence();
    EXPECT_EQ(runup.version, "observed-runup-v5");
    EXPECT_EQ(runup.pattern, "unknown");
    EXPECT_EQ(runup.confidence, "unknown");
    EXPECT_EQ(runup.evidence, MakeGroundObservation());
    EXPECT_EQ(runup.evidence.speedSource, "raw-ground-observation");
    EXPECT_EQ(MakeSamplingEvidence().timingPrecision, "recorded-command-clock");
    EXPECT_EQ(MakeSamplingEvidence().version, "observed-sampling-v1");
}

TEST(ThrowTechniqueRecords, DebugRecordHoldsTheLiveDefaults) {
    const NadesThrowDebugRecord record;
    EXPECT_EQ(record.event.event, "grenade_thrown");
    EXPECT_EQ(record.event.resolutionStatus, "unresolved");
    EXPECT_FALSE(record.options.previousCreationTime.has_value());
    EXPECT_FALSE(record.options.nextCreationTime.has_value());
    EXPECT_DOUBLE_EQ(record.options.maxHistorySeconds, 12.0);
    EXPECT_DOUBLE_EQ(record.options.maxTailSeconds, 0.25);
    EXPECT_DOUBLE_EQ(record.options.anchorMinStableSeconds, 0.125);
    EXPECT_DOUBLE_EQ(record.options.anchorMaxSpeed, 1.0);
    EXPECT_DOUBLE_EQ(record.options.anchorMaxVerticalSpeed, 1.0);
    EXPECT_DOUBLE_EQ(record.options.anchorPositionTolerance, 0.25);
    EXPECT_DOUBLE_EQ(record.options.anchorVerticalTolerance, 0.25);
    EXPECT_DOUBLE_EQ(record.options.anchorDuckTolerance, 0.05);
    // Whole-record comparisons: a nested default that differs from the plain type's own default
    // fails here, even if its field is not named above.
    EXPECT_EQ(record.analysis, ThrowTechniqueAnalysis{});
    EXPECT_EQ(record.interaction, NadesDebugPointSelection{});
}

// A present time point at `tick`.
ObservedTimePoint PointAtTick(std::optional<std::int64_t> tick) {
    ObservedTimePoint point;
    point.time = 1.0;
    point.tick = tick;
    point.precision = "subtick";
    // Only present points are relabelled. The forwardRelease case clears this flag while keeping
    // tick 101, so presence alone decides its outcome.
    point.present = true;
    return point;
}

// Analysis samples at ticks 100, 101 and 102 whose sample 1 merged a batch that changed the view
// when `viewChanged`.
struct BatchedAnalysis {
    // Sample 1 is the one with command 11 and tick 101. The tests below aim their time points and
    // anchors at this pair to hit the batch, or just beside it to miss it.
    std::vector<NadesThrowSample> samples = test_samples::MakeSampleRun(3, 10, 100);
    ThrowTechniqueAnalysis analysis;

    explicit BatchedAnalysis(bool viewChanged) {
        EngineTickBatch batch;
        // Raw entries 1 and 2 became analysis sample 1. The tick of the batch has to be looked up
        // through analysisIndex: using rawLastIndex on the derived samples would give sample 2 and
        // tick 102, which must stay unmarked.
        batch.rawFirstIndex = 1;
        batch.rawLastIndex = 2;
        batch.analysisIndex = 1;
        batch.viewObservationChanged = viewChanged;
        analysis.sampling.batches = {batch};
        // The count is kept by hand beside the list. MarkBatchUncertainTimePoints changes nothing
        // while it is zero, whatever the list holds.
        analysis.sampling.coalescedBatches = 1;
    }
};

constexpr const char* kUncertain = "same-clock-batch-subtick-order-uncertain";

// Sets points at, beside and without the batch tick 101 and runs the marking once. Only the
// precision label is expected to change, and only for a present point whose tick is exactly 101.
// Button transitions follow the same rule as the single edges.
TEST(ThrowTechniqueEntry, TimePointsAtABatchTickBecomeUncertain) {
    BatchedAnalysis batched(false);
    ThrowTechniqueAnalysis& analysis = batched.analysis;
    analysis.evidence.jumpEdge = PointAtTick(101);
    analysis.evidence.forwardPress = PointAtTick(100);
    analysis.evidence.forwardRelease = PointAtTick(101);
    analysis.evidence.forwardRelease.present = false;
    analysis.buttonEvidence.firstReleaseEdge = PointAtTick(101);
    analysis.buttonEvidence.releaseEdge = PointAtTick(std::nullopt);
    ButtonTransition atBatch;
    atBatch.edge = PointAtTick(101);
    // Starts from "tick" instead of "subtick" to show that the coarser label is replaced too.
    atBatch.edge.precision = "tick";
    ButtonTransition later;
    later.edge = PointAtTick(102);
    analysis.buttonEvidence.transitions = {atBatch, later};

    MarkBatchUncertainTimePoints(analysis, batched.samples);
    EXPECT_EQ(analysis.evidence.jumpEdge.precision, kUncertain);
    EXPECT_EQ(analysis.evidence.forwardPress.precision, "subtick");
    EXPECT_EQ(analysis.evidence.forwardRelease.precision, "subtick");  // not present
    EXPECT_EQ(analysis.buttonEvidence.firstReleaseEdge.precision, kUncertain);
    EXPECT_EQ(analysis.buttonEvidence.releaseEdge.precision, "subtick");  // no tick
    EXPECT_EQ(analysis.buttonEvidence.transitions[0].edge.precision, kUncertain);
    EXPECT_EQ(analysis.buttonEvidence.transitions[1].edge.precision, "subtick");

    // Without coalesced batches nothing changes.
    BatchedAnalysis unbatched(true);
    // The batch stays in the list with its view change, and the jump edge and the anchor both
    // match it. Every condition for a change is met except the count, so the zero count alone must
    // stop the pass.
    unbatched.analysis.sampling.coalescedBatches = 0;
    unbatched.analysis.evidence.jumpEdge = PointAtTick(101);
    unbatched.analysis.preparationAnchor = PreparationAnchor{};
    unbatched.analysis.preparationAnchor->sourceCommandNumber = 11;
    unbatched.analysis.preparationAnchor->sourceTime = *unbatched.samples[1].serverTime;
    // Copied before the call so that the whole record can be compared afterwards, including the
    // anchor and its reasons.
    const ThrowTechniqueAnalysis before = unbatched.analysis;
    MarkBatchUncertainTimePoints(unbatched.analysis, unbatched.samples);
    EXPECT_EQ(unbatched.analysis, before);
}

TEST(ThrowTechniqueEntry, AnchorIsDroppedOnlyWhenItsBatchChangedTheView) {
    // Builds one anchor, runs the marking and returns the resulting analysis by value. Command 11
    // with offset 0 is exactly the batch's sample 1; another command or a nonzero offset makes the
    // anchor miss it.
    const auto anchorAfter = [](bool viewChanged, std::uint32_t command, double timeOffset,
                                int batchCount) {
        BatchedAnalysis batched(viewChanged);
        // Repeats the same batch, so a count of 2 gives two entries that both match the anchor.
        // The first match already drops the anchor, and the second must not add its reason again.
        for (int i = 1; i < batchCount; ++i) {
            batched.analysis.sampling.batches.push_back(batched.analysis.sampling.batches[0]);
        }
        PreparationAnchor anchor;
        anchor.sourceCommandNumber = command;
        anchor.sourceTime = *batched.samples[1].serverTime + timeOffset;
        batched.analysis.preparationAnchor = anchor;
        MarkBatchUncertainTimePoints(batched.analysis, batched.samples);
        return batched.analysis;
    };
    ThrowTechniqueAnalysis analysis = anchorAfter(true, 11, 0, 1);
    EXPECT_FALSE(analysis.preparationAnchor.has_value());
    EXPECT_EQ(analysis.anchorReasons,
              std::vector<std::string>{"same-clock-batch-preparation-view-uncertain"});
    // Several matching batches add the reason once.
    analysis = anchorAfter(true, 11, 0, 2);
    EXPECT_EQ(analysis.anchorReasons.size(), 1u);

    // Three near misses, each differing from the dropped anchor in one condition: the view did not
    // change, the command is 12 instead of 11, or the time is off. Each keeps its anchor.
    EXPECT_TRUE(anchorAfter(false, 11, 0, 1).preparationAnchor.has_value());
    EXPECT_TRUE(anchorAfter(true, 12, 0, 1).preparationAnchor.has_value());
    // The source time has to match exactly: an offset of one nanosecond already counts as a
    // different sample, so neither the anchor nor the reasons change.
    EXPECT_TRUE(anchorAfter(true, 11, 1e-9, 1).preparationAnchor.has_value());
    EXPECT_TRUE(anchorAfter(true, 11, 1e-9, 1).anchorReasons.empty());
}

// The candidate is the run-up pattern copied over, provided that neither pattern nor confidence is
// "unknown". A confidence of "candidate" is enough; "matched" is not required. Otherwise the step
// candidate stays empty.
TEST(ThrowTechniqueEntry, StepCandidateNeedsADecidedPatternAndConfidence) {
    struct Case {
        const char* pattern;
        const char* confidence;
        const char* stepCandidate;
    };
    const Case cases[] = {
        {"two-step", "matched", "two-step"},
        {"one-step", "candidate", "one-step"},
        {"continuous", "matched", "continuous"},
        {"one-step", "unknown", ""},
        {"unknown", "matched", ""},
        {"unknown", "unknown", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.confidence);
        ThrowTechniqueAnalysis analysis;
        analysis.runup.pattern = c.pattern;
        analysis.runup.confidence = c.confidence;
        ApplyRunupStepCandidate(analysis);
        EXPECT_EQ(analysis.stepCandidate, c.stepCandidate);
    }
}

TEST(ThrowTechniqueEntry, ResultCarriesTheSamplingOfTheDerivedSamples) {
    // prev, cur and next with cur and next at one clock and pose: one batch.
    const std::vector<NadesThrowSample> raw = {
        test_samples::MakeSample(10, 100), test_samples::MakeSample(10, 101),
        test_samples::MakeSample(11, 101), test_samples::MakeSample(12, 102)};
    // The time passed in is that of tick 102, the clock of the last raw sample.
    const ThrowTechniqueAnalysis analysis =
        AnalyzeThrowTechnique(raw, 102 * test_samples::kTick, ThrowAnalysisOptions{});
    // The entry must report the same sampling as a direct derivation from the raw list. Commands
    // 10 and 11 share tick 101 and merge into one sample, so four raw samples leave three.
    EXPECT_EQ(analysis.sampling, DeriveEngineTickBatches(raw).sampling);
    EXPECT_EQ(analysis.sampling.rawSampleCount, 4u);
    EXPECT_EQ(analysis.sampling.analysisSampleCount, 3u);
    EXPECT_EQ(analysis.buttonEvidence.strengthButton, "unknown");

    // No samples and a time that is not a number: the entry still returns, with the neutral
    // sampling record, no step candidate and an unknown strength button.
    const ThrowTechniqueAnalysis empty =
        AnalyzeThrowTechnique({}, std::numeric_limits<double>::quiet_NaN(), ThrowAnalysisOptions{});
    EXPECT_EQ(empty.sampling, MakeSamplingEvidence());
    EXPECT_TRUE(empty.stepCandidate.empty());
    EXPECT_EQ(empty.buttonEvidence.strengthButton, "unknown");
}

}  // namespace
}  // namespace vorelix::nades
