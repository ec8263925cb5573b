#include "nades/core/throws/near_throw_ground_probe.h"

namespace vorelix::nades {

NearThrowGroundProbe::NearThrowGroundProbe(NadesModuleContext& ctx, NadesFeatureHost& host) noexcept
    : ctx_(ctx), host_(host) {}

bool NearThrowGroundProbe::ProbeNearThrowGround(NadesDebugPointSelection& selection,
                                                const players::PlayerRef&, std::string& error) {
    error.clear();
    return selection.point.has_value();
}

}  // namespace vorelix::nades
