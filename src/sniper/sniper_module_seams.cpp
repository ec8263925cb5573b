// SniperModule: the operations whose work is still to come, each with the least behaviour that
// keeps a session consistent meanwhile; the comment over each group names the work that fills
// it. Nothing here changes the round or talks to the player.

#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {
namespace {

// The refusal of an operation whose work is still to come: false with
// kTrainingModuleNotBuiltText.
bool RefuseUnbuilt(std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace

// ---- Round events and transitions (the round work) -------------------------------------------

void SniperModule::ScheduleRoundTransition(bool, std::string_view, std::string_view,
                                           bool) noexcept {}

void SniperModule::RunRoundTransition(std::uint64_t, std::uint64_t) noexcept {}

void SniperModule::ResetRoundRuntime(std::string_view) noexcept {}

void SniperModule::HandlePlayerSpawn(const events::PlayerSpawnEvent&) noexcept {}

void SniperModule::HandlePlayerTeam(const events::PlayerTeamEvent&) noexcept {}

void SniperModule::HandlePlayerDeath(const events::PlayerDeathEvent&) noexcept {}

void SniperModule::HandlePlayerHurt(const events::PlayerHurtEvent&) noexcept {}

void SniperModule::HandleItemEquip(void*) noexcept {}

void SniperModule::HandleReplayTrace(std::uint8_t, std::string_view, std::string_view) noexcept {}

void SniperModule::HandleReplayPlaybackStopped(
    const training::BotReplayPlaybackStopSummary&) noexcept {}

void SniperModule::HandleReplayPlaybackCompleted(
    const training::BotReplayPlaybackStopSummary&) noexcept {}

// ---- Path start, engagement and duel (the path start work) ------------------------------------

bool SniperModule::StartPath(const players::PlayerRef&, const players::PlayerRef&,
                             const content::SniperPath&, std::string_view) noexcept {
    return false;
}

bool SniperModule::StartReplayPath(const players::PlayerRef&, const players::PlayerRef&,
                                   const content::SniperPath&, std::string_view) noexcept {
    return false;
}

bool SniperModule::StartPointPath(const players::PlayerRef&, const players::PlayerRef&,
                                  const content::SniperPath&, std::string_view) noexcept {
    return false;
}

void SniperModule::CheckBotEngagement(const players::PlayerRef&, std::string_view) noexcept {}

bool SniperModule::TraceBotSightLine(const players::PlayerRef&,
                                     const players::PlayerRef&) noexcept {
    return false;
}

void SniperModule::LogReplayTraceSummary(std::string_view) noexcept {}

bool SniperModule::StartDuelCombat(const players::PlayerRef&, std::string_view) noexcept {
    return false;
}

void SniperModule::AnnounceDuelStart(const players::PlayerRef&, std::string_view) noexcept {}

bool SniperModule::WantsBotUserCmdOverride(std::uint64_t) {
    return false;
}

bool SniperModule::OverrideBotUserCmd(std::uint64_t, movement::UserCmdSnapshot&) {
    return false;
}

// ---- Controls: chat, menus, loadout, difficulty (the controls work) ---------------------------

// The session registers the handler now; until the chat command comes, every line passes.
commands::ChatDecision SniperModule::HandleChatCommand(const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

bool SniperModule::OpenMenuPage(const players::PlayerRef&, std::uint8_t,
                                std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::ReopenPreviousMenuPage(const players::PlayerRef&, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::SelectEquipment(const players::PlayerRef&, training::WeaponSlot,
                                   std::string_view, std::string& error) noexcept {
    gameThread_.Check("SniperTraining");
    return RefuseUnbuilt(error);
}

bool SniperModule::SetLoadoutChoice(const players::PlayerRef&, training::WeaponSlot,
                                    std::string_view, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::SwitchScenarioByStep(const players::PlayerRef&, std::int32_t,
                                        std::string& message) noexcept {
    return RefuseUnbuilt(message);
}

bool SniperModule::RestartCurrentRound(const players::PlayerRef&, std::string& message) noexcept {
    return RefuseUnbuilt(message);
}

bool SniperModule::SetBotAiDifficulty(std::int64_t, std::int64_t, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::RecreateBotForDifficulty(std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::RestartCurrentPathForDifficulty(std::string_view, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

}  // namespace vorelix::sniper
