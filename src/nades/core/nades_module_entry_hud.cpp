// The Nades lineup entry HUD (what can be done at the spot the training player stands at) and the
// choice among the several lineups of one spot, by menu or by number.

#include <string>

#include "nades/core/nades_module.h"

namespace vorelix::nades {

void NadesModule::RenderLineupEntryHud(const players::PlayerRef&, std::size_t) noexcept {}

bool NadesModule::CanFollowLastProjectile(const players::PlayerRef&) const noexcept {
    return false;
}

void NadesModule::CloseMenus(std::int32_t) noexcept {}

void NadesModule::CloseMultiItemMenuOfCluster(const players::PlayerRef&, std::size_t) {}

std::uint64_t NadesModule::QueueOpenMultiItemSelectionMenu(const players::PlayerRef&,
                                                           std::size_t) noexcept {
    return 0;
}

void NadesModule::ScheduleMultiItemMenuSelection(const players::PlayerRef&, std::size_t,
                                                 std::size_t) noexcept {}

bool NadesModule::SelectClusterItemByIndex(const players::PlayerRef&, std::int64_t,
                                           std::string_view, std::string& error) noexcept {
    error.clear();
    return false;
}

}  // namespace vorelix::nades
