#include "nades/tools/throw_debug_readout.h"

namespace vorelix::nades {

std::string DescribeEvidenceConfidence(std::span<const std::string>) {
    return "insufficient-evidence";
}

std::string DescribeThrowTechnique(const ThrowTechniqueAnalysis&, bool) {
    return {};
}

bool IsDebugReadoutChinese(std::string_view locale) noexcept {
    return locale.size() >= 2 && locale.substr(0, 2) == "zh";
}

ThrowDebugReadout ComposeThrowDebugReadout(const NadesThrowDebugRecord&, bool) {
    return {};
}

std::string DescribeMissingInteractionPoint(const NadesDebugPointSelection&, bool) {
    return {};
}

std::vector<std::string_view> DescribeInteractionMarkerReady(bool, bool) {
    return {};
}

std::string DescribeInteractionMarkerFailure(std::string_view) {
    return {};
}

}  // namespace vorelix::nades
