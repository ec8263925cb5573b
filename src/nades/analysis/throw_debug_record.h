#pragma once
// NadesThrowDebugRecord: the complete result of one finished live throw, kept for the debug
// tools: the throw, the raw samples handed to the analysis, the confirmed creation time, the
// options the analysis ran with, the technique analysis and the interaction point found.
//
// The live window keeps the record of its last finished throw; the debug mode keeps its own
// copy for ".nadedebug" and the export. A plain value; default construction gives the empty
// record. Pure; any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "nades/analysis/interaction_point.h"
#include "nades/analysis/throw_sample.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

struct NadesThrowDebugRecord {
    // Generation of the live window that produced the record, and the throw's sequence number
    // inside that window.
    std::uint64_t windowGeneration = 0;
    std::uint64_t throwSequence = 0;
    NadesThrowEvent event;
    std::vector<NadesThrowSample> samples;
    std::optional<double> creationTime;
    ThrowAnalysisOptions options;
    ThrowTechniqueAnalysis analysis;
    NadesDebugPointSelection interaction;
};

}  // namespace vorelix::nades
