// PreAimModule: the operations a start, a stop, a plan or the player's entry call that later
// Prefire work fills. Each does nothing, or succeeds, until then; the comment names the work.

#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

// Bot adoption and layout (10.113).
void PreAimModule::ScheduleBotAvailability(players::PlayerIdentity, std::string_view) noexcept {}
void PreAimModule::AdoptAvailableBot(players::PlayerIdentity, std::string_view) noexcept {}
void PreAimModule::EnsureTrainingBotsReady(std::string_view) noexcept {}
void PreAimModule::LayoutManagedBots(std::string_view) noexcept {}
void PreAimModule::LayoutManagedBot(players::PlayerIdentity, std::string_view) noexcept {}
void PreAimModule::ResetManagedBot(ManagedBotBinding&) noexcept {}
bool PreAimModule::IsPlacementCurrent(const ManagedBotBinding&,
                                      const players::PlayerRef&) const noexcept {
    return false;
}
bool PreAimModule::IsEquipmentCurrent(const ManagedBotBinding&,
                                      const players::PlayerRef&) const noexcept {
    return false;
}

// Bot placement and equipment (10.114).
bool PreAimModule::PlaceManagedBot(const players::PlayerRef&, ManagedBotBinding&,
                                   std::string& error) noexcept {
    error.clear();
    return false;
}
bool PreAimModule::EquipManagedBot(const players::PlayerRef&, ManagedBotBinding&,
                                   std::string& error) noexcept {
    error.clear();
    return false;
}

// Bot debug labels and glows (10.115).
void PreAimModule::RemoveAllBotDebugLabels() noexcept {}
void PreAimModule::ApplyBotGlow(const players::PlayerRef&, ManagedBotBinding&,
                                std::string_view) noexcept {}
void PreAimModule::RemoveBotGlow(ManagedBotBinding&) noexcept {}
std::uint64_t PreAimModule::SetBotGlowEnabled(std::string_view) noexcept {
    return 0;
}

// The game events of a session (Prefire game events, 10.103).
void PreAimModule::HandlePlayerSpawn(const events::PlayerSpawnEvent&) noexcept {}
void PreAimModule::HandlePlayerTeam(const events::PlayerTeamEvent&) noexcept {}
void PreAimModule::HandlePlayerDeath(const events::PlayerDeathEvent&) noexcept {}
// A client put in the server (Prefire game events, 10.103).
void PreAimModule::OnClientPutInServer(players::PlayerIdentity, std::int32_t) {}

// Practice restarts, completion and route changes (10.109).
bool PreAimModule::RestartPractice(std::string_view, std::string& error, bool, bool) noexcept {
    error.clear();
    return true;
}
bool PreAimModule::SetTargetMode(std::uint64_t, std::string& error) noexcept {
    error.clear();
    return false;
}
bool PreAimModule::ApplyBotAiDifficultyChange(std::uint64_t, std::string& error) noexcept {
    error.clear();
    return false;
}
void PreAimModule::CompletePracticeCycle() noexcept {}
bool PreAimModule::SwitchRoute(std::uint64_t, std::string_view, std::string& error) noexcept {
    error.clear();
    return false;
}

// The ".prefire" chat command (Prefire chat command, 10.130); every line passes until then.
commands::ChatDecision PreAimModule::HandleChatCommand(const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

}  // namespace vorelix::preaim
