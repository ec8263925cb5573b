// The Nades training player: binding the first human, resolving him and binding his input, the
// availability checks that publish what the module waits for, the module-entry respawn and
// loadout, and the lineup marker toggle.

#include <string>

#include "nades/core/nades_module.h"

namespace vorelix::nades {

std::optional<players::PlayerRef> NadesModule::ResolveTrainingPlayer(std::string& error) {
    CheckGameThread();
    error.clear();
    return std::nullopt;
}

bool NadesModule::BindInputToMovementServices(const players::PlayerRef&, std::string& error) {
    CheckGameThread();
    error.clear();
    return false;
}

void NadesModule::BindFirstHumanPlayer() noexcept {}

void NadesModule::BindTrainingPlayer(const players::PlayerRef&) {
    CheckGameThread();
}

void NadesModule::UnbindTrainingPlayer() noexcept {
    ctx_.trainingPlayer.bound = false;
    ctx_.trainingPlayer.ResetInput();
    ctx_.status.trainingPlayerBound = false;
    ctx_.status.trainingPlayerReady = false;
    ctx_.status.trainingPlayerName.clear();
}

void NadesModule::ResetTrainingPlayerState() noexcept {}

void NadesModule::SchedulePlayerAvailabilityRefresh(std::string_view, const players::PlayerRef&,
                                                    std::uint64_t) noexcept {}

void NadesModule::SchedulePlayerAvailabilityRefreshAfterLifecycleEvent(
    std::string_view, const players::PlayerRef&) noexcept {}

void NadesModule::RunPlayerAvailabilityRefresh(std::uint64_t, const players::PlayerRef&,
                                               std::string_view, bool) noexcept {}

void NadesModule::RefreshPlayerAvailability(std::string_view) noexcept {}

bool NadesModule::ModuleEntryRespawn(const players::PlayerRef&, std::string_view) noexcept {
    return false;
}

void NadesModule::RetryModuleEntryLoadout(const players::PlayerRef&) noexcept {}

bool NadesModule::ToggleGrenadePointMarkers(const players::PlayerRef&, bool& shown,
                                            std::string& error) noexcept {
    shown = false;
    error.clear();
    return false;
}

void NadesModule::CopyMarkerStatus(NadesModuleStatus&) const noexcept {}

void NadesModule::CancelAvailabilityRefreshes() noexcept {}

}  // namespace vorelix::nades
