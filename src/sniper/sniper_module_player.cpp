// SniperModule: the training player's binding, preparation and freeze (stub bodies, filled by
// the player work).

#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {
namespace {

bool RefusePlayer(std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace

bool SniperModule::ResolveTrainingPlayer(players::PlayerIdentity&, std::string& error) noexcept {
    return RefusePlayer(error);
}

void SniperModule::RunPathPreparationPlayerStage(const PathPreparationTicket&) noexcept {}

bool SniperModule::PrepareTrainingPlayerForPath(const players::PlayerIdentity&,
                                                const content::SniperScenario&,
                                                const content::SniperPath&, std::string_view,
                                                std::string& error, bool, bool) noexcept {
    return RefusePlayer(error);
}

bool SniperModule::CanPreserveTrainingPlayer(const players::PlayerIdentity&,
                                             const content::SniperScenario&) noexcept {
    return false;
}

bool SniperModule::PreserveTrainingPlayerForPath(const players::PlayerIdentity&,
                                                 const content::SniperScenario&,
                                                 const content::SniperPath&, std::string_view,
                                                 std::string& error) noexcept {
    return RefusePlayer(error);
}

void SniperModule::RecordPreparedPlayerState(const players::PlayerIdentity&,
                                             const content::SniperScenario&,
                                             const content::SniperPath&) noexcept {}

void SniperModule::ActivatePathBoundary(const players::PlayerIdentity&,
                                        const content::SniperScenario&, const content::SniperPath&,
                                        std::string_view) noexcept {}

bool SniperModule::ReplaceTrainingPlayerSlotWeapon(const players::PlayerIdentity&,
                                                   training::WeaponSlot,
                                                   std::string& error) noexcept {
    return RefusePlayer(error);
}

void SniperModule::FreezePlayerMovement(const players::PlayerRef&, std::string_view) noexcept {}

void SniperModule::RestorePlayerMovement(std::string_view,
                                         std::optional<players::PlayerIdentity>) noexcept {
    frozenPlayers_.clear();
}

}  // namespace vorelix::sniper
