#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

RunupEvidence MakeRunupEvidence() {
    return RunupEvidence{};
}

GroundObservation MakeGroundObservation() {
    return GroundObservation{};
}

SamplingEvidence MakeSamplingEvidence() {
    return SamplingEvidence{};
}

}  // namespace vorelix::nades
