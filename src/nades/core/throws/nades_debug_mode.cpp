#include "nades/core/throws/nades_debug_mode.h"

namespace vorelix::nades {

NadesDebugMode::NadesDebugMode(NadesModuleContext& ctx, NadesFeatureHost& host,
                               NearThrowGroundProbe& probe) noexcept
    : ctx_(ctx), host_(host), probe_(probe) {}

void NadesDebugMode::HandleDebugCommand(const players::PlayerRef&,
                                        std::span<const std::string_view>, std::string_view) {}

bool NadesDebugMode::ActivateDebugInteractionPoint(const players::PlayerRef&) {
    return false;
}

bool NadesDebugMode::OnDebugMarkerTouch(const entities::EntityOutputEvent&, bool) {
    return false;
}

void NadesDebugMode::ClearActiveInteraction(bool disable) {
    ++debugEpoch_;
    session_.reset();
    if (disable) {
        enabled_ = false;
        player_.reset();
    }
}

void NadesDebugMode::PresentThrowDebugReadout(const players::PlayerRef&,
                                              const NadesThrowDebugRecord&, bool) {}

void NadesDebugMode::ExportNadeDebugThrow(const players::PlayerRef&, std::string_view) {}

void NadesDebugMode::HandleDebugExportResponse(std::string_view) {}

void NadesDebugMode::ExportNadeDebugThrowTask(std::string_view, std::uint64_t) {}

}  // namespace vorelix::nades
