#include "nades/tools/nades_marker_set.h"

namespace vorelix::nades {

// Until the world objects are written nothing is created and nothing is removed.

std::optional<entities::EntityToken> NadesMarkerSet::CreateWorldTextLabel(
    std::string_view, const NadesWorldTextLabelRequest&, std::string&) noexcept {
    return std::nullopt;
}

std::optional<entities::EntityToken> NadesMarkerSet::CreateWorldPanel(std::string_view,
                                                                      const NadesWorldPanelRequest&,
                                                                      std::string&) noexcept {
    return std::nullopt;
}

std::optional<NadesDebugMarker> NadesMarkerSet::CreateDebugMarker(const std::array<double, 3>&,
                                                                  std::string_view,
                                                                  std::string&) noexcept {
    return std::nullopt;
}

bool NadesMarkerSet::RemoveMarkerToken(entities::EntityToken&, std::string&) noexcept {
    return false;
}

bool NadesMarkerSet::RemoveEntity(NadesDebugMarker&, std::string&) noexcept {
    return false;
}

bool IsTriggerTouchable(const NadesMarkerSet&, const NadesDebugMarker&,
                        entities::EntityHandle) noexcept {
    return false;
}

}  // namespace vorelix::nades
