#pragma once
// ReplayInputHud: the panel that shows a replay's viewer which keys the replay bot holds (W, A,
// S, D, Shift, Ctrl, Jump and both mouse buttons), following the recording's frames as the bot
// plays them, for one playback generation.
//
// Its operations answer neutrally until the panel is built: it never becomes active, so hiding
// changes nothing. Game thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "players/player_identity.h"

namespace vorelix::nades {

struct NadesModuleContext;
class NadesFeatureHost;

inline constexpr std::size_t kReplayInputKeyCount = 9;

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
    ReplayInputHud(NadesModuleContext& ctx, NadesFeatureHost& host) noexcept;

    void BeginReplayInputHud(const players::PlayerRef& viewer,
                             const players::PlayerRef& replay_player);
    // The repeating task for the playback `generation`.
    void RenderReplayInputHud(std::uint64_t generation);
    void HideReplayInputHud() noexcept;
    void FailReplayInputHud(std::string_view message) noexcept;

    bool IsActive() const noexcept { return state_.has_value(); }
    const std::optional<ReplayInputHudState>& State() const noexcept { return state_; }
    // The highest frame index applied to the replay bot plus 1.
    std::uint64_t AppliedFrameCount() const noexcept { return appliedFrames_; }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    std::optional<ReplayInputHudState> state_;
    std::uint64_t generation_ = 0;
    std::uint64_t appliedFrames_ = 0;
    std::uint64_t tickTask_ = 0;
};

}  // namespace vorelix::nades
