#pragma once
// The run-up template matching: for a standing ground run-up ("ground-runup" while "running" or
// "walking") it rebuilds the ground speed curve from the analysis samples, measures its duration,
// path, speeds and plateaus, scores them against the calibrated run-up templates and decides
// whether the run was a one-step, two-step or continuous run-up and how firm that decision is.
// Any other throw only gets the reason why the matching stopped.
//
// Indices are signed sample indices into the span. Pure; any thread. Only std::bad_alloc can
// leave these functions.

#include <cstdint>
#include <optional>
#include <span>

#include "nades/analysis/runup_envelopes.h"
#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// A new run-up evidence for the analysis samples, the reference (creation) time and the analysis
// after movement classification (read only).
RunupEvidence MatchObservedRunupTemplate(std::span<const NadesThrowSample> samples,
                                         double referenceTime,
                                         const ThrowTechniqueAnalysis& analysis);

// The player stood still, without movement keys, for the four steps before the forward press at
// `pressIndex`, none of them before `lowerBound` (when present).
bool IsStationaryBeforePress(std::span<const NadesThrowSample> samples, std::int32_t pressIndex,
                             std::optional<double> lowerBound) noexcept;

// The step at `index` is a forward ground step of the given gait (lateral keys only before the
// motion window start `motionWindowStart`). Fills `step` and `lateral` (a lateral key or lateral
// sub-tick move).
bool IsContinuousForwardStep(std::span<const NadesThrowSample> samples, std::int32_t index,
                             std::int32_t motionWindowStart, bool walking,
                             RunupStepObservation& step, bool& lateral) noexcept;

// The proof of a continuous forward run that began before the observed run-up window, corrected
// its direction only before the current motion window and ends in a steady continuous tail.
std::optional<ContinuousRunupProof> MeasureGroundRunup(std::span<const NadesThrowSample> samples,
                                                       const ThrowTechniqueAnalysis& analysis,
                                                       const GroundObservation& observation,
                                                       std::int32_t start,
                                                       std::int32_t motionWindowStart,
                                                       std::int32_t end, double referenceTime);

}  // namespace vorelix::nades
