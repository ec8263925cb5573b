#pragma once
// ReplayRecorder: records one player's movement as replay frames (".record", the shortcut
// toggle) and keeps the last recording of at least two frames for playback and saving. At most
// one recording runs; the live capture appends one frame per command of its owner, and the
// append that brings it to 19200 frames ends it as ".record end" would. Ending moves the frames
// into the last recording, which only a later recording of two frames or more, a recording
// loaded from the desktop or ClearLastRecording replace. Refusals are chat lines to the
// requesting player and change nothing. Game thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "players/player_identity.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::nades {

struct NadesModuleContext;
struct NadesReplyText;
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
    // Room reserved for the frames at a start: eight seconds of commands.
    static constexpr std::size_t kReservedFrames = 512;

    ReplayRecorder(NadesModuleContext& ctx, NadesFeatureHost& host) noexcept;

    void StartReplayRecording(const players::PlayerRef& player);
    void EndReplayRecording(const players::PlayerRef& player);
    // Drops the recording, whoever owns it; silent while nothing records.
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

    // ---- The live capture's side -------------------------------------------------------------
    // The designer name of the owner's active weapon (`player`), knives folded, through the
    // recording's cache: read again only when the weapon in hand changes or its name could not
    // be read yet. Empty while not recording, when the weapon in hand cannot be read or its name
    // not yet. The view lasts until the next call or the recording's end.
    std::string_view ActiveWeaponName(players::PlayerService& players,
                                      const players::PlayerRef& player) noexcept;
    // Appends `frame` as the recording's next frame, its index set to the frames before it; the
    // append that reaches 19200 frames ends the recording for its owner. Nothing while not
    // recording. May throw std::bad_alloc, and then appends nothing.
    void AppendReplayFrame(training::BotReplayFrame&& frame);
    // The same with the frame built in its place by `fill(frame)` on a default frame, its index
    // set after: when `fill` throws, the frame is taken back and the exception passes on.
    template <class Fill>
    void AppendReplayFrameInPlace(Fill&& fill) {
        if (!active_.has_value()) {
            return;
        }
        std::vector<training::BotReplayFrame>& frames = active_->frames;
        training::BotReplayFrame& frame = frames.emplace_back();
        try {
            fill(frame);
        } catch (...) {
            frames.pop_back();
            throw;
        }
        frame.index = static_cast<std::int32_t>(frames.size() - 1);
        if (frames.size() >= training::kBotReplayMaxFrames) {
            FinishRecording();
        }
    }
    // One failed read or store of a frame: counted, and logged with its code and text.
    void NoteCaptureFailure(std::string_view code, std::string_view error) noexcept;
    // The failures noted since the module was built.
    std::uint64_t CaptureFailures() const noexcept { return captureFailures_; }

  private:
    // Steps 3 on of the end: the recording taken out, kept as the last one when it has two
    // frames or more, and its owner told.
    void FinishRecording() noexcept;
    void Send(std::int32_t slot, const NadesReplyText& text,
              std::span<const std::string_view> arguments = {}) noexcept;

    NadesModuleContext& ctx_;
    NadesFeatureHost& host_;
    std::optional<NadesActiveReplayRecording> active_;
    std::optional<training::BotReplayRecording> last_;
    std::uint64_t captureFailures_ = 0;
    std::string weaponError_;
};

}  // namespace vorelix::nades
