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

// ---- Entry and input (the player entry work) --------------------------------------------------

void SniperModule::ScheduleTrainingPlayerReadyProbe() noexcept {}

void SniperModule::ScheduleTrainingBotReadyProbe() noexcept {}

void SniperModule::ProbeTrainingPlayerReady() noexcept {}

void SniperModule::ProbeTrainingBotReady(std::uint64_t) noexcept {}

void SniperModule::ScheduleModuleEntryCountdown(const players::PlayerRef&) noexcept {}

void SniperModule::ShowModuleEntryCountdown(std::uint64_t, std::uint64_t, players::PlayerIdentity,
                                            std::int32_t, const std::string&) noexcept {}

bool SniperModule::BindTrainingPlayerInput(const players::PlayerRef&, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

// The input drain's tick task comes with the player entry work: until a player can press a
// key there is nothing to drain, and a session's frame carries no task for it.
void SniperModule::ScheduleInputDrain() noexcept {}

// The round flow's drain takes the latch.
void SniperModule::RunInputDrain(std::uint64_t) noexcept {}

bool SniperModule::WantsUserCmdSnapshot(std::uint64_t pawn) {
    return pawn != 0 && pawn == input_.inputKey.load();
}

void SniperModule::ObserveUserCmdSnapshot(std::uint64_t, const movement::UserCmdSnapshot&) {}

// ---- Staged path preparation (the preparation work) -------------------------------------------

bool SniperModule::QueueActivePathPreparation(const players::PlayerRef&, std::string_view,
                                              std::optional<std::uint64_t>,
                                              std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::QueueBotPathPreparation(std::string_view, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

// Until the stages come: the queue emptied and every queued stage made stale.
void SniperModule::CancelPathPreparation(std::string_view) noexcept {
    pathPreparationQueue_.Clear();
    pathPreparationActive_ = false;
    ++pathPreparationGeneration_;
}

bool SniperModule::IsPathPreparationCurrent(const PathPreparationTicket& ticket) const noexcept {
    return state_.active && ticket.sessionId == state_.sessionId &&
           ticket.generation == pathPreparationGeneration_;
}

void SniperModule::RunPathPreparationBegin(const PathPreparationTicket&,
                                           std::optional<std::uint64_t>) noexcept {}

void SniperModule::RunPathPreparationPlayerStage(const PathPreparationTicket&) noexcept {}

void SniperModule::RunPathPreparationBotStage(const PathPreparationTicket&) noexcept {}

bool SniperModule::QueueQueuedPathPreparationAfterReplay(const PathPreparationTicket&,
                                                         std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::QueueQueuedPathPreparationPlayerBoundaryStage(const PathPreparationTicket&,
                                                                 std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::QueueQueuedPathPreparationBotStage(const PathPreparationTicket&,
                                                      std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::QueueQueuedPathPreparationBotApplyStage(const PathPreparationTicket&,
                                                           std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::QueueQueuedPathPreparationFreezeStage(const PathPreparationTicket&,
                                                         std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

void SniperModule::CompletePathPreparation(const PathPreparationTicket&) noexcept {}

void SniperModule::FailPathPreparation(const PathPreparationTicket&, std::string_view,
                                       std::string_view, bool, bool) noexcept {}

bool SniperModule::PrepareActivePathSync(const players::PlayerRef&, std::string_view,
                                         std::optional<std::uint64_t>) noexcept {
    return false;
}

bool SniperModule::TryUseCachedActiveReplayRecording(std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::QueueAsyncActiveReplayRecordingLoad(const PathPreparationTicket&,
                                                       std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

void SniperModule::StorePreparedReplayRecording(training::BotReplayLoadResult&&) noexcept {}

// ---- The training player (the player preparation work) ---------------------------------------

std::optional<players::PlayerRef> SniperModule::ResolveTrainingPlayer(std::string&) noexcept {
    return std::nullopt;
}

bool SniperModule::PrepareTrainingPlayerForPath(const players::PlayerRef&, std::string_view,
                                                std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::PreserveTrainingPlayerForPath(const players::PlayerRef&, std::string_view,
                                                 std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::CanPreserveTrainingPlayer(const players::PlayerRef&) const noexcept {
    return false;
}

void SniperModule::ActivatePathBoundary(const players::PlayerRef&) noexcept {}

bool SniperModule::FreezePlayerMovement(const players::PlayerRef&, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

// Nothing is frozen until the round flow freezes.
void SniperModule::RestorePlayerMovement(const players::PlayerIdentity&,
                                         std::string_view) noexcept {}

// ---- The training bot (the bot acquisition work) ----------------------------------------------

std::optional<players::PlayerRef> SniperModule::ResolveTrainingBot(std::string&) noexcept {
    return std::nullopt;
}

bool SniperModule::EnsureTrainingBot(const players::PlayerRef&, bool, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

void SniperModule::HandleBotRequestTimeout(std::uint64_t, std::uint64_t) noexcept {}

bool SniperModule::PrepareTrainingBotForPath(const players::PlayerRef&,
                                             std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::SelectPreparedBotWeapon(const players::PlayerRef&, std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

// ---- Rounds and events (the round flow work) --------------------------------------------------

bool SniperModule::StartRoundFreeze(const players::PlayerRef&, const players::PlayerRef&,
                                    std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

bool SniperModule::MakeRoundReadyWithoutFreeze(const players::PlayerRef&, const players::PlayerRef&,
                                               std::string& error) noexcept {
    return RefuseUnbuilt(error);
}

void SniperModule::ShowFreezeCountdown(std::uint64_t, std::uint64_t, std::int32_t) noexcept {}

void SniperModule::StartMovementCountdown() noexcept {}

void SniperModule::StartTargetMovement(std::uint64_t, std::uint64_t) noexcept {}

void SniperModule::ScheduleRoundTransition(bool, std::string_view, std::string_view) noexcept {}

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
