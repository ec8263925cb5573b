#pragma once
// The chat readout of one analysed throw in debug mode, composed from its debug record: the
// technique label (DescribeThrowTechnique), reason lists joined within a bound
// (DescribeEvidenceConfidence), the lines that come before the interaction marker, the line
// that tells why there is no point, the lines that announce a marker, and the sampling line
// sent last. English, or Chinese when asked (UTF-8).
//
// Pure functions over the record; any thread. Nothing throws but std::bad_alloc.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nades/analysis/throw_debug_record.h"
#include "nades/analysis/throw_technique_analysis.h"

namespace vorelix::nades {

// The items joined by ", ", stopping after the item that takes the text past 220 bytes (that item
// is kept whole); "insufficient-evidence" for an empty list or one of empty items only.
std::string DescribeEvidenceConfidence(std::span<const std::string> reasons);

// The technique label of the analysis ("Candidate One-step run jump throw", "掉落中投掷").
std::string DescribeThrowTechnique(const ThrowTechniqueAnalysis& analysis, bool chinese);

// The lines of one readout, in the order they are sent: `leading` (the main line, the batching
// line, the run-up timing line, the peak line, the strength line, the button line, the run-up
// subtype line and the evidence line, each under its condition), then the marker's outcome, then
// `sampling` when it is not empty.
struct ThrowDebugReadout {
    std::vector<std::string> leading;
    std::string sampling;
};

// The language of a readout: the locale's first two bytes are exactly "zh".
bool IsDebugReadoutChinese(std::string_view locale) noexcept;

// Printf-formatted texts are cut to their buffers as snprintf cuts (byte-wise): the run-up
// timing line to 320 bytes with its two values to 96 and 64, the peak line to 224, the strength
// line to 192 and the sampling line to 240. `sampling` is empty only when its formatting failed.
ThrowDebugReadout ComposeThrowDebugReadout(const NadesThrowDebugRecord& record, bool chinese);

// The marker's outcome: the line for a throw without a point (its selection's reasons joined),
// the lines that announce a created marker (two for a reference point, one otherwise), and the
// line of a marker that could not be created (the creator's sentence, or "Interaction marker
// unavailable."; English only).
std::string DescribeMissingInteractionPoint(const NadesDebugPointSelection& selection,
                                            bool chinese);
std::vector<std::string_view> DescribeInteractionMarkerReady(bool reference, bool chinese);
std::string DescribeInteractionMarkerFailure(std::string_view error);

}  // namespace vorelix::nades
