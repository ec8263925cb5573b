#pragma once
// Engine tick batches: two user commands run within one server tick can leave two raw samples
// with the same tick, time and pose. The earlier one repeats the command number of the sample
// before it at the next tick; the later one carries the next command number at the same tick and
// time. DeriveEngineTickBatches coalesces each such pair into one analysis sample that keeps the
// later command's observation with the combined input, records the pair as an EngineTickBatch and
// states in the SamplingEvidence how the analysis samples were derived. The raw samples are never
// changed.
//
// Pure; any thread. Only std::bad_alloc can leave these functions.

#include <span>

#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// The sampling reason added once any batch was coalesced, and the timing precision it sets.
namespace engine_tick_batch_reasons {
inline constexpr std::string_view kBatchesDerived =
    "same-clock-same-pose-command-batches-derived-for-analysis-raw-observations-retained";
inline constexpr std::string_view kBatchTimingPrecision =
    "engine-tick-batch-subtick-order-not-globally-proven";
}  // namespace engine_tick_batch_reasons

// The analysis samples of `samples` (in command order) and their sampling evidence. A span of zero
// samples gives zero analysis samples and all counts 0.
DerivedAnalysisSamples DeriveEngineTickBatches(std::span<const NadesThrowSample> samples);

// True when the two samples' button words, forward and left moves and sub-tick moves (all five
// members of each, in order) are equal.
bool HasSameInput(const NadesThrowSample& a, const NadesThrowSample& b) noexcept;

}  // namespace vorelix::nades
