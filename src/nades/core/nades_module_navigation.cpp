// The Nades navigation: the lineup spot the training player stands at and its chosen lineup,
// the one-second HUD refresh, and the teleport onto a lineup.

#include <string>

#include "nades/core/nades_module.h"

namespace vorelix::nades {

std::string_view NadesModule::GetSelectedLineupId(const players::PlayerRef&) const {
    return {};
}

bool NadesModule::IsPlayerOnSelectedLineup(const players::PlayerRef&) {
    return false;
}

bool NadesModule::FindLineupById(std::string_view, std::size_t&, std::size_t&) const {
    return false;
}

void NadesModule::ClearLineupSelection(const std::optional<players::PlayerRef>&) {}

void NadesModule::UpdateProximitySelection(const players::PlayerRef&, std::string_view) {}

bool NadesModule::MarkClusterTouched(std::size_t) {
    return false;
}

void NadesModule::RefreshNavigationHud() {}

void NadesModule::RefreshProximity(std::string_view) noexcept {}

void NadesModule::ApplyProximitySelection(NadesClusterSelection,
                                          const std::optional<players::PlayerRef>&) noexcept {}

void NadesModule::ClearSelectionState() noexcept {}

void NadesModule::RefreshSelectionSnapshot() noexcept {}

void NadesModule::EnsureProximityHudRefresh() noexcept {}

void NadesModule::CancelProximityHudRefresh() noexcept {}

const NadesItem* NadesModule::GetSelectedClusterItem(std::size_t) const noexcept {
    return nullptr;
}

void NadesModule::HideHintHudForPlayer(const players::PlayerRef&) noexcept {}

bool NadesModule::TeleportToLineup(const players::PlayerRef&, std::size_t, std::size_t,
                                   std::string_view, std::string& error) noexcept {
    error.clear();
    return false;
}

bool NadesModule::LocateTargetLineup(std::string_view) noexcept {
    return false;
}

void NadesModule::StoreSelectedLineupPose(const players::PlayerRef&, const NadesItem&,
                                          const std::optional<NadesFloatVector3>&) noexcept {}

bool NadesModule::SelectLineupGrenade(const players::PlayerRef&, std::string_view,
                                      std::string& error) noexcept {
    error.clear();
    return false;
}

}  // namespace vorelix::nades
