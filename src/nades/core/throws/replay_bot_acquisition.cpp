#include "nades/core/throws/replay_bot_acquisition.h"

namespace vorelix::nades {

ReplayBotAcquisition::ReplayBotAcquisition(NadesModuleContext& ctx, NadesFeatureHost& host,
                                           training::TrainingBotProvisioningService& bots) noexcept
    : ctx_(ctx), host_(host), bots_(bots) {}

void ReplayBotAcquisition::QueueReplayBotRequest(const players::PlayerRef&,
                                                 const training::BotReplayRecording&,
                                                 players::PlayerTeam) {}

void ReplayBotAcquisition::ScheduleReplayBotCandidateScan(int, std::string_view) {}

void ReplayBotAcquisition::ScheduleReplayBotAvailability(const players::PlayerIdentity&,
                                                         std::string_view) {}

void ReplayBotAcquisition::TryStartPendingReplayPlaybackWithBot(const players::PlayerIdentity&, int,
                                                                std::string_view) {}

void ReplayBotAcquisition::ClearPendingReplayBot() noexcept {
    pending_.reset();
    requestWallTask_ = 0;
    requestTickTask_ = 0;
    candidateScanTask_ = 0;
    timeoutTask_ = 0;
}

void ReplayBotAcquisition::ResetRequests() noexcept {
    ClearPendingReplayBot();
    requestCounter_ = 0;
}

void ReplayBotAcquisition::FailReplayBotRequest(std::uint64_t, std::string_view) {}

std::vector<players::PlayerRef> ReplayBotAcquisition::SnapshotReplayBots() const {
    return {};
}

}  // namespace vorelix::nades
