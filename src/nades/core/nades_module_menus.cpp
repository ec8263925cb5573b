// The module's menu pages: opening a page for a player, its selections and closing it.
#include "nades/core/nades_module.h"

namespace vorelix::nades {

bool NadesModule::OpenMenuPage(const players::PlayerRef&, std::int32_t,
                               std::string& error) noexcept {
    error.clear();
    return false;
}

void NadesModule::CloseMenu() noexcept {}

}  // namespace vorelix::nades
