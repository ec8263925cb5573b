// PLACEHOLDER until the movement classification lands on this branch: it answers with the empty
// analysis so that the analysis entry links. The real body replaces this file.
#include "nades/analysis/throw_movement_classification.h"

namespace vorelix::nades {

ThrowTechniqueAnalysis ClassifyThrowMovement(std::span<const NadesThrowSample>, double,
                                             const ThrowAnalysisOptions&) {
    return ThrowTechniqueAnalysis{};
}

}  // namespace vorelix::nades
