#pragma once
// ReplayRecorder: records one player's movement as replay frames (".record", the shortcut
// toggle) and keeps the last recording of at least two frames for playback and saving. At most
// one recording runs; it ends by itself at 19200 frames.
//
// Its operations answer neutrally until recording is built: nothing starts, so nothing ends or
// is cancelled; the last recording stays as it is until it is cleared. Game thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "players/player_identity.h"

namespace vorelix::nades {

struct NadesModuleContext;
class NadesFeatureHost;

// The recording in progress: its owner (user id -1), the user id and name read at its start
// (-1 and empty when unread), the map, the active-weapon name cache and the frames so far.
struct NadesActiveReplayRecording {
    players::PlayerIdentity owner;
    std::int32_t userId = -1;
    std::string playerName;
    std::string map;
    std::int32_t cachedWeaponHandle = -1;
    std::string cachedWeaponName;
    bool weaponNameCached = false;
    std::vector<training::BotReplayFrame> frames;
};

class ReplayRecorder {
  public:
    ReplayRecorder(NadesModuleContext& ctx, NadesFeatureHost& host) noexcept;

    void StartReplayRecording(const players::PlayerRef& player);
    void EndReplayRecording(const players::PlayerRef& player);
    void CancelReplayRecording(std::string_view reason, bool notify_owner);
    // ".record" with the words after the command word; the line always counts as handled.
    bool HandleRecordCommand(const players::PlayerRef& player,
                             std::span<const std::string_view> words);

    bool IsRecording() const noexcept { return active_.has_value(); }
    const std::optional<NadesActiveReplayRecording>& ActiveRecording() const noexcept {
        return active_;
    }
    const std::optional<training::BotReplayRecording>& LastRecording() const noexcept {
        return last_;
    }
    void ClearLastRecording() noexcept { last_.reset(); }
    // A recording loaded from the desktop becomes the last one.
    void ReplaceLastRecording(training::BotReplayRecording&& recording) noexcept {
        last_ = std::move(recording);
    }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    std::optional<NadesActiveReplayRecording> active_;
    std::optional<training::BotReplayRecording> last_;
};

}  // namespace vorelix::nades
