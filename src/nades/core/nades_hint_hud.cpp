#include "nades/core/nades_hint_hud.h"

namespace vorelix::nades {

bool NadesHintHud::RenderHintHud(const players::PlayerRef&, const NadesHintContent&) {
    return false;
}

void NadesHintHud::HideHintHud(std::int32_t, bool) {}

bool NadesHintHud::SetHintHudClass(std::string_view, std::string_view, bool, std::string& error) {
    error.clear();
    return false;
}

bool NadesHintHud::IsMenuOpenForSlot(std::int32_t) const {
    return false;
}

}  // namespace vorelix::nades
