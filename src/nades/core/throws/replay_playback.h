#pragma once
// ReplayPlayback: plays a recording through a bot for a viewer. It starts the bot playback
// (reusing a bot that is present or acquiring one), shows the viewer the bot's keys, lets the
// bot override slots apply the recorded commands, clears the buttons of a neutral key's
// commands, and stops one replay or all replay activity.
//
// A start refuses while a recording or another replay is under way, for a recording of another
// map and for a player who is not alive on a side; otherwise it reuses a living replay bot of the
// chosen team or queues the acquisition of one. The playback itself answers neutrally until it
// is built: no pawn is the replay bot's, no command is overridden, the hand-over to a bot starts
// nothing (it is only counted). Stopping all replay activity still drops what the recorder, the
// bot acquisition and the input panel hold. Game thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "players/player_identity.h"

namespace vorelix::movement {
struct UserCmdSnapshot;
}  // namespace vorelix::movement
namespace vorelix::training {
class BotReplayPlaybackService;
}  // namespace vorelix::training

namespace vorelix::nades {

struct NadesModuleContext;
class NadesFeatureHost;
class ReplayBotAcquisition;
class ReplayExchange;
class ReplayInputHud;
class ReplayRecorder;

// A hand-over of a bot to the playback, as asked for.
struct ReplayViewerRequest {
    std::optional<players::PlayerRef> owner;
    players::PlayerIdentity bot;
    players::PlayerTeam team = players::PlayerTeam::kTerrorist;
    std::string reason;
};

class ReplayPlayback {
  public:
    ReplayPlayback(NadesModuleContext& ctx, NadesFeatureHost& host,
                   training::BotReplayPlaybackService& service, ReplayInputHud& input_hud,
                   ReplayRecorder& recorder, ReplayBotAcquisition& acquisition,
                   ReplayExchange& exchange) noexcept;

    // Starts the playback of `recording` by `bot` for `owner` (none: nobody watches).
    void PrepareReplayViewer(const std::optional<players::PlayerRef>& owner,
                             const players::PlayerIdentity& bot,
                             const training::BotReplayRecording& recording,
                             players::PlayerTeam team,
                             std::vector<players::PlayerRef>&& existing_bots,
                             std::string_view reason);
    void AnnounceReplayStarted(const players::PlayerRef& player,
                               const training::BotReplayRecording& recording,
                               std::string_view bot_name);
    // Bot override slots: whether `key` is the playing bot's (or the neutral key), and one of
    // its commands.
    bool IsReplayPawn(std::uint64_t key) const noexcept;
    bool ApplyReplayBotCommand(std::uint64_t key, movement::UserCmdSnapshot& snapshot) noexcept;
    void StopReplay(std::string_view reason, bool announce);
    void StopAllReplayActivity(std::string_view reason, bool discard_recording);
    // Plays `recording` for `player`; `source` labels the playback of a reused bot.
    void StartReplayPlayback(const players::PlayerRef& player,
                             const training::BotReplayRecording& recording,
                             std::string_view source);
    // The session's locale ("en" when none).
    std::string_view CurrentLocale() const noexcept;

    // The hand-overs asked for while the playback is not built, and the last one (none before
    // the first).
    std::uint64_t ViewerRequests() const noexcept { return viewerRequests_; }
    const std::optional<ReplayViewerRequest>& LastViewerRequest() const noexcept {
        return lastViewerRequest_;
    }

    // The module's playback service (the demonstration reads and releases its start gate).
    training::BotReplayPlaybackService& Service() noexcept { return service_; }
    std::uint64_t NeutralInputKey() const noexcept { return neutralInputKey_; }
    void SetNeutralInputKey(std::uint64_t key) noexcept { neutralInputKey_ = key; }

  private:
    // The running level's name, else the map of the request that started the training.
    std::string CurrentMapName() const;
    // The first living non-human "VORELIX-REPLAY" (in any letter case) on `team`.
    std::optional<players::PlayerRef> FindLiveReplayBot(players::PlayerTeam team);

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    training::BotReplayPlaybackService& service_;
    ReplayInputHud& inputHud_;
    ReplayRecorder& recorder_;
    ReplayBotAcquisition& acquisition_;
    ReplayExchange& exchange_;
    std::uint64_t neutralInputKey_ = 0;
    std::uint64_t viewerRequests_ = 0;
    std::optional<ReplayViewerRequest> lastViewerRequest_;
};

}  // namespace vorelix::nades
