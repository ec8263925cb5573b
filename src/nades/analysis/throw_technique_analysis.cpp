/*
 * Turns the raw samples of one throw into a technique analysis. Samples are first merged into
 * engine tick batches, and movement classification and run-up matching both work on the merged
 * samples rather than the raw ones. Results that rest on a merged batch are then downgraded: time
 * points get a less certain precision label, and a preparation anchor whose view changed within
 * its batch is dropped with a reason. A known run-up pattern finally replaces the step candidate.
 */
#include "nades/analysis/throw_technique_analysis.h"

#include <array>
#include <string>
#include <utility>

#include "nades/analysis/engine_tick_batches.h"
#include "nades/analysis/runup_template_matching.h"
#include "nades/analysis/throw_movement_classification.h"

namespace vorelix::nades {
namespace {

// The tick of the merged sample a batch produced, absent when the batch points outside the
// samples or its sample has no tick.
std::optional<std::int64_t> BatchMergedTick(const EngineTickBatch& batch,
                                            std::span<const NadesThrowSample> samples) noexcept {
    if (batch.analysisIndex >= samples.size()) {
        return std::nullopt;
    }
    return samples[batch.analysisIndex].serverTick;
}

// A point at tick 640 is marked when a batch has analysisIndex 3 and merged sample 3 carries tick
// 640.
void MarkTimePointIfBatched(ObservedTimePoint& point, std::span<const EngineTickBatch> batches,
                            std::span<const NadesThrowSample> samples) {
    // Two empty optionals compare equal, so without this exit a point with no tick would match a
    // batch with no merged tick.
    if (!point.tick.has_value()) {
        return;
    }
    for (const EngineTickBatch& batch : batches) {
        if (BatchMergedTick(batch, samples) == point.tick) {
            point.precision = std::string(technique_labels::kPrecisionBatchUncertain);
        }
    }
}

}  // namespace

RunupEvidence MakeRunupEvidence() {
    return RunupEvidence{};
}

GroundObservation MakeGroundObservation() {
    return GroundObservation{};
}

SamplingEvidence MakeSamplingEvidence() {
    return SamplingEvidence{};
}

void MarkBatchUncertainTimePoints(ThrowTechniqueAnalysis& analysis,
                                  std::span<const NadesThrowSample> analysisSamples) {
    if (analysis.sampling.coalescedBatches == 0) {
        return;
    }
    const std::span<const EngineTickBatch> batches = analysis.sampling.batches;
    ThrowCreationEvidence& evidence = analysis.evidence;
    ThrowButtonEvidence& buttons = analysis.buttonEvidence;
    // Pointers into the analysis itself, so the marks are written in place.
    const std::array<ObservedTimePoint*, 5> points = {
        &evidence.jumpEdge, &evidence.forwardPress, &evidence.forwardRelease,
        &buttons.firstReleaseEdge, &buttons.releaseEdge};
    for (ObservedTimePoint* point : points) {
        if (point->present) {
            MarkTimePointIfBatched(*point, batches, analysisSamples);
        }
    }
    for (ButtonTransition& transition : buttons.transitions) {
        MarkTimePointIfBatched(transition.edge, batches, analysisSamples);
    }

    if (!analysis.preparationAnchor.has_value()) {
        return;
    }
    const PreparationAnchor& anchor = *analysis.preparationAnchor;
    for (const EngineTickBatch& batch : batches) {
        if (!batch.viewObservationChanged || batch.analysisIndex >= analysisSamples.size()) {
            continue;
        }
        const NadesThrowSample& merged = analysisSamples[batch.analysisIndex];
        // Command number and server time must both match; a merged sample without a time never
        // matches.
        if (merged.commandNumber == anchor.sourceCommandNumber &&
            OptionalEqualsValue(merged.serverTime, anchor.sourceTime)) {
            // The reset ends the lifetime of the object `anchor` refers to, so the loop must not
            // go on after it.
            analysis.preparationAnchor.reset();
            analysis.anchorReasons.emplace_back(technique_reasons::kBatchPreparationViewUncertain);
            return;
        }
    }
}

// If either confidence or pattern is unknown, the earlier step candidate stays.
void ApplyRunupStepCandidate(ThrowTechniqueAnalysis& analysis) {
    if (analysis.runup.confidence != technique_labels::kRunupUnknown &&
        analysis.runup.pattern != technique_labels::kRunupUnknown) {
        analysis.stepCandidate = analysis.runup.pattern;
    }
}

ThrowTechniqueAnalysis AnalyzeThrowTechnique(std::span<const NadesThrowSample> samples,
                                             double creationTime,
                                             const ThrowAnalysisOptions& options) {
    DerivedAnalysisSamples derived = DeriveEngineTickBatches(samples);
    // This span views `derived.samples`, so `derived` must outlive the calls below; moving out its
    // sampling member leaves the samples intact.
    const std::span<const NadesThrowSample> analysisSamples = derived.samples;
    ThrowTechniqueAnalysis analysis = ClassifyThrowMovement(analysisSamples, creationTime, options);
    // Must precede the batch marking, which reads the batches from `analysis.sampling`.
    analysis.sampling = std::move(derived.sampling);
    analysis.runup = MatchObservedRunupTemplate(analysisSamples, creationTime, analysis);
    MarkBatchUncertainTimePoints(analysis, analysisSamples);
    ApplyRunupStepCandidate(analysis);
    return analysis;
}

}  // namespace vorelix::nades
