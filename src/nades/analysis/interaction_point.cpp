#include "nades/analysis/interaction_point.h"

#include <cmath>

namespace vorelix::nades {

bool IsBoundedWorldPosition(const NadesVector3& position) noexcept {
    constexpr double kLimit = 1048576.0;
    return std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) &&
           std::fabs(position.x) <= kLimit && std::fabs(position.y) <= kLimit &&
           std::fabs(position.z) <= kLimit;
}

NadesDebugPointSelection ResolveThrowInteractionPoint(std::span<const NadesThrowSample>,
                                                      const ThrowTechniqueAnalysis&,
                                                      std::optional<double>, std::optional<double>,
                                                      const NadesInteractionOptions&) {
    return {};
}

bool QueryNearThrowGround(NadesDebugPointSelection& selection, const NadesGroundTrace&,
                          std::string& error, const NadesGroundProbeOptions&) {
    error.clear();
    return selection.point.has_value();
}

}  // namespace vorelix::nades
