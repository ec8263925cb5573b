// PLACEHOLDER until the run-up template matching lands on this branch: it answers with the empty
// run-up evidence so that the analysis entry links. The real body replaces this file.
#include "nades/analysis/runup_template_matching.h"

namespace vorelix::nades {

RunupEvidence MatchObservedRunupTemplate(std::span<const NadesThrowSample>, double,
                                         const ThrowTechniqueAnalysis&) {
    return MakeRunupEvidence();
}

}  // namespace vorelix::nades
