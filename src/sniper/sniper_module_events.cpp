// SniperModule: the round's events and its transition. (Being built.)

#include "sniper/sniper_module.h"

namespace vorelix::sniper {

void SniperModule::ScheduleRoundTransition(bool, std::string_view, std::string_view,
                                           bool) noexcept {}

void SniperModule::RunRoundTransition(std::uint64_t, std::uint64_t) noexcept {}

void SniperModule::ResetRoundRuntime(std::string_view) noexcept {}

void SniperModule::HandlePlayerSpawn(const events::PlayerSpawnEvent&) noexcept {}

void SniperModule::HandlePlayerTeam(const events::PlayerTeamEvent&) noexcept {}

void SniperModule::HandlePlayerDeath(const events::PlayerDeathEvent&) noexcept {}

void SniperModule::HandlePlayerHurt(const events::PlayerHurtEvent&) noexcept {}

void SniperModule::HandleItemEquip(void*) noexcept {}

}  // namespace vorelix::sniper
