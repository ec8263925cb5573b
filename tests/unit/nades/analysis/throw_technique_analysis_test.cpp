// The throw analysis' result records: the empty analysis and the options every live throw uses.

#include <gtest/gtest.h>

#include "nades/analysis/command_steps.h"
#include "nades/analysis/engine_tick_batches.h"
#include "nades/analysis/preparation_anchor.h"
#include "nades/analysis/runup_envelopes.h"
#include "nades/analysis/runup_template_matching.h"
#include "nades/analysis/throw_button_analysis.h"
#include "nades/analysis/throw_debug_record.h"
#include "nades/analysis/throw_movement_classification.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {
namespace {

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
    EXPECT_EQ(record.analysis, ThrowTechniqueAnalysis{});
    EXPECT_EQ(record.interaction, NadesDebugPointSelection{});
}

}  // namespace
}  // namespace vorelix::nades
