#pragma once
// The movement and action classification: whether the throw happened on the ground or in the
// air and why the player was airborne (a jump or a fall), the posture, and the motion pattern
// (standing still, a short directional tap of the forward key, a forward start into a jump, a
// walking or running ground run-up, or complex movement), with the timing evidence behind those
// labels. It runs the button analysis first and ends with the public action and preparation
// anchor checks.
//
// Pure; any thread. Only std::bad_alloc can leave it.

#include <span>

#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// A fresh analysis of the analysis samples (in command order) against the creation time, with
// the button evidence, the movement labels, the creation evidence and the preparation anchor
// filled. `sampling` and `runup` keep their initial values.
ThrowTechniqueAnalysis ClassifyThrowMovement(std::span<const NadesThrowSample> samples,
                                             double creationTime,
                                             const ThrowAnalysisOptions& options);

}  // namespace vorelix::nades
