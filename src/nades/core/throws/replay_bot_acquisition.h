#pragma once
// ReplayBotAcquisition: gets a bot for a replay. It asks for one on the requested team,
// watches the players put in and spawned for the bot that was added (or one already named
// "VORELIX-REPLAY"), waits until it is ready and hands it to the playback; it gives up after
// 10 s. At most one request is pending.
//
// The request asks the replay bots' provisioning service for a bot once the bot world has
// settled, then scans the bots every 2 ticks (25 scans) for the first one that was not there
// before. A bot that was there before is taken only when it is named "VORELIX-REPLAY" (any ASCII
// case), alive and on the requested team; the scan and the connect and spawn offers judge it
// alike. The chosen bot is checked every 2 ticks (25 attempts): switched to the team, respawned,
// and, for a demonstration waiting for its bot, its owner back in his own pawn. Every task
// re-checks that its request is still the pending one. Game thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "nades/tools/demonstration_names.h"
#include "players/player_identity.h"

namespace vorelix::training {
class TrainingBotProvisioningService;
}  // namespace vorelix::training

namespace vorelix::nades {

struct NadesModuleContext;
class NadesFeatureHost;

// `name` is "VORELIX-REPLAY" ignoring ASCII case.
bool IsReplayBotName(std::string_view name) noexcept;

// The pending request: its id (from 1), who asked, the team, the module's copy of the
// recording, the bots present when it was queued and the player taken to be the new bot.
struct PendingReplayBotRequest {
    std::uint64_t requestId = 0;
    players::PlayerRef owner;
    players::PlayerTeam team = players::PlayerTeam::kTerrorist;
    training::BotReplayRecording recording;
    std::vector<players::PlayerRef> botsBeforeAdd;
    std::optional<players::PlayerIdentity> candidateBot;
};

class ReplayBotAcquisition {
  public:
    ReplayBotAcquisition(NadesModuleContext& ctx, NadesFeatureHost& host,
                         training::TrainingBotProvisioningService& bots) noexcept;

    void QueueReplayBotRequest(const players::PlayerRef& owner,
                               const training::BotReplayRecording& recording,
                               players::PlayerTeam team);
    void ScheduleReplayBotCandidateScan(int attempt, std::string_view reason);
    void ScheduleReplayBotAvailability(const players::PlayerIdentity& player,
                                       std::string_view reason);
    void TryStartPendingReplayPlaybackWithBot(const players::PlayerIdentity& bot, int attempt,
                                              std::string_view reason);
    // Drops the pending request and cancels its tracked timers.
    void ClearPendingReplayBot() noexcept;
    // ClearPendingReplayBot, and the request ids start again from 1 (the runtime reset).
    void ResetRequests() noexcept;
    void FailReplayBotRequest(std::uint64_t request_id, std::string_view message);
    // The registered bots, in the player service's order.
    std::vector<players::PlayerRef> SnapshotReplayBots() const;

    bool IsPending() const noexcept { return pending_.has_value(); }
    const std::optional<PendingReplayBotRequest>& Pending() const noexcept { return pending_; }
    // The id of the last request (0 before the first).
    std::uint64_t RequestCounter() const noexcept { return requestCounter_; }

  private:
    // Why a readiness attempt failed; its text ends the request after the last attempt.
    enum class NotReady : std::uint8_t { kBotInvalid, kTeamSwitch, kRespawn, kViewerNotSpawned };

    void RunRequestTask(std::uint64_t request_id, players::PlayerTeam team);
    void RunTimeoutTask(std::uint64_t request_id);
    void RunCandidateScan(int attempt, std::string_view reason);
    // A bot that was on the server before the request: taken only by its name, alive and on the
    // requested team.
    bool IsReusableReplayBot(const players::PlayerRef& bot) const;
    bool WasPresentBefore(const players::PlayerIdentity& player) const noexcept;
    // The bot's state now; the team switch or respawn it needs is asked for here.
    std::optional<NotReady> CheckBotReady(const players::PlayerIdentity& bot);
    // A demonstration of the owner waiting for its bot needs him alive, on his team, in his own
    // pawn.
    bool IsViewerReady(const std::optional<players::PlayerRef>& owner) const;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    training::TrainingBotProvisioningService& bots_;
    std::optional<PendingReplayBotRequest> pending_;
    std::uint64_t requestCounter_ = 0;
    std::uint64_t requestWallTask_ = 0;
    std::uint64_t requestTickTask_ = 0;
    std::uint64_t candidateScanTask_ = 0;
    std::uint64_t timeoutTask_ = 0;
};

}  // namespace vorelix::nades
