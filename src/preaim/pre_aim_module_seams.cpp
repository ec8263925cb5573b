// PreAimModule: the operations a start, a stop and a plan call that later Prefire work fills.
// Each does nothing, or succeeds, until then; the comment names the work.

#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

// The training player's loadout sync for "PreAim" (training player loadout, 10.132).
bool PreAimModule::ApplyPlayerLoadout(std::string& error) noexcept {
    error.clear();
    return true;
}

// The probe that waits for a human on a team (training player entry, 10.131).
void PreAimModule::ScheduleTrainingPlayerReadyProbe(std::int64_t) noexcept {}

// The 3, 2, 1 countdown before the player is placed (training player entry, 10.131).
void PreAimModule::ScheduleModuleEntryCountdown() noexcept {}

// Adopting, requesting and removing managed bots (bot provisioning and refresh, 10.110/10.112).
void PreAimModule::RequestTrainingBotsRefresh(std::int64_t) noexcept {}

// The training player's menu input and HUD binding (training player surface, 10.133).
void PreAimModule::BindPlayerSurface() noexcept {}

// A HUD or menu surface that failed (training player surface, 10.133).
void PreAimModule::ReportSurfaceFailure(std::string_view) noexcept {}

// Letting go of the training player (training player binding, 10.134).
void PreAimModule::UnbindTrainingPlayer() noexcept {}

// A managed bot the new plan has no target for (managed bot records, 10.110).
void PreAimModule::RemoveExcessBot(ManagedBotBinding&, std::string_view) noexcept {}

// Managed bots laid out, or requested, at the player's entry (bot adoption and layout, 10.113).
void PreAimModule::EnsureTrainingBotsReady(std::string_view) noexcept {}

// The game events of a session (Prefire game events, 10.103).
void PreAimModule::HandlePlayerSpawn(const events::PlayerSpawnEvent&) noexcept {}
void PreAimModule::HandlePlayerTeam(const events::PlayerTeamEvent&) noexcept {}
void PreAimModule::HandlePlayerDeath(const events::PlayerDeathEvent&) noexcept {}

// The ".prefire" chat command (Prefire chat command, 10.130); every line passes until then.
commands::ChatDecision PreAimModule::HandleChatCommand(const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

// A client put in the server (Prefire game events, 10.103).
void PreAimModule::OnClientPutInServer(players::PlayerIdentity, std::int32_t) {}

}  // namespace vorelix::preaim
