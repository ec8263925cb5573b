#pragma once
// ReplayInputHud: the panel that shows a replay's viewer which keys the replay bot holds (W, A,
// S, D, Shift, Ctrl, Jump and both mouse buttons), following the recording's frames as the bot
// plays them, for one playback generation.
//
// A start makes the state and schedules an update every tick; the layout opens with the first
// frame applied to the bot. Each update takes in the frames applied since the last one, in
// order, and sends only the key classes that changed (all nine and the root's "Hidden" the
// first time). A viewer or bot no longer current, a stopped playback or another generation hide
// the panel silently; a refused HUD call or a frame no longer in the playback is logged as
// "replay-input-hud-failed" and hides it. Hiding cancels the task and closes the layout. Game
// thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "players/player_identity.h"

namespace vorelix::training {
class BotReplayPlaybackService;
}  // namespace vorelix::training

namespace vorelix::nades {

struct NadesModuleContext;
class NadesFeatureHost;

inline constexpr std::size_t kReplayInputKeyCount = 9;

// The key caps in panel order: each panel's name after "ReplayKey" and the bit of a frame's
// first button word that holds it.
struct ReplayInputKey {
    std::string_view panel;
    std::uint64_t bit;
};
inline constexpr std::array<ReplayInputKey, kReplayInputKeyCount> kReplayInputKeys = {{
    {"ReplayKeyW", 0x8},
    {"ReplayKeyA", 0x200},
    {"ReplayKeyS", 0x10},
    {"ReplayKeyD", 0x400},
    {"ReplayKeyShift", 0x10000},
    {"ReplayKeyCtrl", 0x4},
    {"ReplayKeyJump", 0x2},
    {"ReplayKeyMouseLeft", 0x1},
    {"ReplayKeyMouseRight", 0x800},
}};
inline constexpr std::string_view kReplayInputLayoutPath =
    "panorama/layout/custom_game/vorelix/nades_replay_input.xml";

// The viewer, the bot whose inputs are shown, the playback generation followed, the layout
// (-1 until opened), the next frame to take into account and each key's state.
struct ReplayInputHudState {
    players::PlayerRef viewer;
    players::PlayerRef replayPlayer;
    std::uint64_t generation = 0;
    std::int32_t layoutHandle = -1;
    std::uint64_t nextFrame = 0;
    std::array<bool, kReplayInputKeyCount> keyPressed{};
    std::array<bool, kReplayInputKeyCount> keyShown{};
    bool shown = false;
};

class ReplayInputHud {
  public:
    ReplayInputHud(NadesModuleContext& ctx, NadesFeatureHost& host,
                   const training::BotReplayPlaybackService& playback) noexcept;

    // Starts the panel for the running playback; nothing without the custom HUD or a playback.
    void BeginReplayInputHud(const players::PlayerRef& viewer,
                             const players::PlayerRef& replay_player);
    // The repeating task for the playback `generation`.
    void RenderReplayInputHud(std::uint64_t generation);
    void HideReplayInputHud() noexcept;
    void FailReplayInputHud(std::string_view message) noexcept;
    // The bot was given frame `frame_index` of the playback `generation`.
    void NoteAppliedFrame(std::uint64_t generation, std::uint64_t frame_index) noexcept;

    bool IsActive() const noexcept { return state_.has_value(); }
    const std::optional<ReplayInputHudState>& State() const noexcept { return state_; }
    // The generation followed (0 none) and the highest frame index applied to the bot plus 1.
    std::uint64_t Generation() const noexcept { return generation_; }
    std::uint64_t AppliedFrameCount() const noexcept { return appliedFrames_; }
    std::uint64_t TickTask() const noexcept { return tickTask_; }

  private:
    bool OnGameThread() const noexcept;
    // Takes in the frames applied since the last update; false when one is gone (it failed).
    bool TakeAppliedFrames(ReplayInputHudState& state);
    // Opens the layout when needed and sends what changed; false when it failed.
    bool Display(ReplayInputHudState& state);

    NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    const training::BotReplayPlaybackService& playback_;
    std::optional<ReplayInputHudState> state_;
    std::uint64_t generation_ = 0;
    std::uint64_t appliedFrames_ = 0;
    std::uint64_t tickTask_ = 0;
};

}  // namespace vorelix::nades
