#pragma once
// ReplayPlayback: plays a recording through a bot for a viewer. It starts the bot playback
// (reusing a bot that is present or acquiring one), shows the viewer the bot's keys, lets the
// bot override slots apply the recorded commands, clears the buttons of a neutral key's
// commands, and stops one replay or all replay activity.
//
// A start refuses while a recording or another replay is under way, for a recording of another
// map and for a player who is not alive on a side; otherwise it reuses a living replay bot of the
// chosen team or queues the acquisition of one. The hand-over of a ready bot goes first to a
// demonstration of its owner waiting for its bot; otherwise it replaces any running playback,
// starts the new one (held at the source gate, under the professional's name, for a
// demonstration in its bot-ready phase), hides the owner's hint panel and starts the input panel.
//
// The service's callbacks land here: they change the module's state and schedule what follows,
// never reset or replace the service. Every sentence meant for a playback's owner goes to him
// only while his identity still resolves (the slot may hold someone else by then). Game thread
// only.

#include <cstdint>
#include <optional>
#include <span>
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
struct BotReplayPlaybackStopSummary;
}  // namespace vorelix::training

namespace vorelix::nades {

struct NadesModuleContext;
class NadesFeatureHost;
class ReplayBotAcquisition;
class ReplayExchange;
class ReplayInputHud;
class ReplayRecorder;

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

    // The service's callbacks: a diagnostic, a stopped playback and a completed one.
    void OnPlaybackDiagnostic(std::uint8_t severity, std::string_view code,
                              std::string_view message) noexcept;
    void OnPlaybackStopped(const training::BotReplayPlaybackStopSummary& summary);
    void OnPlaybackCompleted(const training::BotReplayPlaybackStopSummary& summary);

    // The module's playback service (the demonstration reads and releases its start gate).
    training::BotReplayPlaybackService& Service() noexcept { return service_; }
    std::uint64_t NeutralInputKey() const noexcept { return neutralInputKey_; }
    void SetNeutralInputKey(std::uint64_t key) noexcept { neutralInputKey_ = key; }

  private:
    // The running level's name, else the map of the request that started the training.
    std::string CurrentMapName() const;
    bool OnGameThread() const noexcept;
    // The slot of `owner` while his identity still resolves.
    std::optional<std::int32_t> OwnerSlot(const players::PlayerIdentity& owner);
    // `text` in the session's locale to `owner` while his identity still resolves.
    void TellOwner(const players::PlayerIdentity& owner, std::string_view key,
                   std::string_view fallback, std::span<const std::string_view> arguments = {});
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
};

}  // namespace vorelix::nades
