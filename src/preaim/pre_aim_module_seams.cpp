// PreAimModule: the operations a start, a stop and a plan call that later Prefire work fills.
// Each does nothing, or succeeds, until then; the comment names the work.

#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

// Adopting, requesting and removing managed bots (bot provisioning and refresh, 10.110/10.112).
void PreAimModule::RequestTrainingBotsRefresh(std::int64_t) noexcept {}

// The practice planned again and the player brought in again (practice restarts, 10.109).
bool PreAimModule::RestartPractice(std::string_view, std::string& error, bool, bool) noexcept {
    error.clear();
    return true;
}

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
