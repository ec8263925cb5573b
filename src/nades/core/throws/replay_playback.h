#pragma once
// ReplayPlayback: plays a recording through a bot for a viewer. It starts the bot playback
// (reusing a bot that is present or acquiring one), shows the viewer the bot's keys, lets the
// bot override slots apply the recorded commands, clears the buttons of a neutral key's
// commands, and stops one replay or all replay activity.
//
// Its operations answer neutrally until playback is built: no pawn is the replay bot's, no
// command is overridden, no playback starts. Stopping all replay activity still drops what the
// recorder, the bot acquisition and the input panel hold. Game thread only.

#include <cstdint>
#include <optional>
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

    std::uint64_t NeutralInputKey() const noexcept { return neutralInputKey_; }
    void SetNeutralInputKey(std::uint64_t key) noexcept { neutralInputKey_ = key; }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] training::BotReplayPlaybackService& service_;
    ReplayInputHud& inputHud_;
    ReplayRecorder& recorder_;
    ReplayBotAcquisition& acquisition_;
    ReplayExchange& exchange_;
    std::uint64_t neutralInputKey_ = 0;
};

}  // namespace vorelix::nades
