// PreAimModule: the operations a start, a stop, a plan or the player's entry call that later
// Prefire work fills. Each does nothing, or succeeds, until then; the comment names the work.

#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {

// Managed bot records and provisioning (10.110): the count, the removed list, surplus removal,
// the refresh request and the bot requests one at a time.
std::uint64_t PreAimModule::CountManagedBots() const noexcept {
    return 0;
}
void PreAimModule::RememberRemovedBot(players::PlayerIdentity) noexcept {}
bool PreAimModule::RemoveExcessBot(players::PlayerIdentity, std::string_view) noexcept {
    return false;
}
void PreAimModule::RequestTrainingBotsRefresh(std::int64_t) noexcept {}
void PreAimModule::RequestMissingTrainingBots(players::PlayerTeam, std::uint64_t,
                                              std::string_view) noexcept {}

// Bot team correction (10.111).
bool PreAimModule::StartBotTeamCorrection(players::PlayerIdentity, players::PlayerTeam,
                                          std::uint64_t) noexcept {
    return false;
}

// Bot refresh and respawn (10.112).
void PreAimModule::ReconcileTrainingBots() noexcept {}
void PreAimModule::ScheduleManagedBotRespawn(ManagedBotBinding&, std::string_view) noexcept {}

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

// The ".prefire" chat command (Prefire chat command, 10.130); every line passes until then.
commands::ChatDecision PreAimModule::HandleChatCommand(const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

}  // namespace vorelix::preaim
