// SniperModule: the staged path preparation (stub bodies, filled by the preparation work).

#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {
namespace {

bool RefusePreparation(std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace

bool SniperModule::QueueActivePathPreparation(const players::PlayerIdentity&, std::string_view,
                                              std::optional<std::uint64_t>,
                                              std::string& error) noexcept {
    return RefusePreparation(error);
}

bool SniperModule::QueueBotPathPreparation(const players::PlayerIdentity&, std::string_view,
                                           std::string& error) noexcept {
    return RefusePreparation(error);
}

void SniperModule::CancelPathPreparation(std::string_view) noexcept {
    pathPreparationQueue_.Clear();
    pathPreparationActive_ = false;
    ++pathPreparationGeneration_;
}

bool SniperModule::IsPathPreparationCurrent(const PathPreparationTicket& ticket) const noexcept {
    return state_.active && ticket.sessionId == state_.sessionId && pathPreparationActive_ &&
           ticket.generation == pathPreparationGeneration_ && ticket.player.IsComplete();
}

bool SniperModule::CheckLiveTrainingPlayer(const players::PlayerIdentity&,
                                           std::string& error) noexcept {
    return RefusePreparation(error);
}

bool SniperModule::QueueQueuedPathPreparationAfterReplay(PathPreparationTicket,
                                                         std::string& error) noexcept {
    return RefusePreparation(error);
}

bool SniperModule::QueueQueuedPathPreparationPlayerBoundaryStage(PathPreparationTicket,
                                                                 std::string& error) noexcept {
    return RefusePreparation(error);
}

bool SniperModule::QueueQueuedPathPreparationBotStage(PathPreparationTicket,
                                                      std::string& error) noexcept {
    return RefusePreparation(error);
}

bool SniperModule::QueueQueuedPathPreparationBotApplyStage(PathPreparationTicket,
                                                           std::string& error) noexcept {
    return RefusePreparation(error);
}

bool SniperModule::QueueQueuedPathPreparationFreezeStage(PathPreparationTicket,
                                                         std::string& error) noexcept {
    return RefusePreparation(error);
}

void SniperModule::RunPathPreparationBegin(const PathPreparationTicket&,
                                           std::optional<std::uint64_t>) noexcept {}

void SniperModule::RunPathPreparationReplayStage(const PathPreparationTicket&) noexcept {}

void SniperModule::RunPathPreparationPlayerBoundaryStage(const PathPreparationTicket&) noexcept {}

void SniperModule::RunPathPreparationBotStage(const PathPreparationTicket&) noexcept {}

void SniperModule::RunPathPreparationBotApplyStage(const PathPreparationTicket&) noexcept {}

void SniperModule::RunPathPreparationFreezeStage(const PathPreparationTicket&) noexcept {}

void SniperModule::CompletePathPreparation(std::uint64_t) noexcept {}

void SniperModule::FailPathPreparation(std::uint64_t, std::string_view, std::string_view, bool,
                                       bool) noexcept {}

bool SniperModule::PrepareActivePathSync(const players::PlayerIdentity&, std::string_view,
                                         std::optional<std::uint64_t>) noexcept {
    return false;
}

std::string_view SniperModule::ReplayLookupMap() const noexcept {
    return scenarios_.map.empty() ? std::string_view(state_.mapName)
                                  : std::string_view(scenarios_.map);
}

bool SniperModule::TryUseCachedActiveReplayRecording(const content::SniperPath&,
                                                     std::string& error) noexcept {
    return RefusePreparation(error);
}

bool SniperModule::QueueAsyncActiveReplayRecordingLoad(const PathPreparationTicket&,
                                                       const content::SniperPath&,
                                                       std::string& error) noexcept {
    return RefusePreparation(error);
}

void SniperModule::HandleReplayLoadCompleted(const ReplayLoadContext&,
                                             training::BotReplayLoadResult&&) noexcept {}

void SniperModule::HandleReplayLoadWatchdog(const ReplayLoadContext&) noexcept {}

bool SniperModule::StorePreparedReplayRecording(const content::SniperPath&, std::string_view,
                                                std::string_view,
                                                std::shared_ptr<const training::BotReplayRecording>,
                                                std::string& error) noexcept {
    return RefusePreparation(error);
}

const training::BotReplayRecording* SniperModule::FindPreparedReplayRecording(
    const content::SniperPath&) const noexcept {
    return nullptr;
}

}  // namespace vorelix::sniper
