#pragma once
// LiveThrowCapture: watches the training player's user commands while throws are analysed
// (debug mode, or the coordinate capture armed on the official data). A window follows the
// player's pawn in one map generation and session, keeping the newest samples; a grenade throw
// freezes them into a pending throw that gathers a short tail, finds its projectile and is
// finished into a debug record. Every reset raises liveThrowGeneration; the tasks of an older
// generation do nothing.
//
// Its operations answer neutrally until the capture is built: no pawn is the training pawn, no
// window opens, no throw is taken; the reset drops what there is. Game thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "players/player_identity.h"

namespace vorelix::movement {
struct UserCmdSnapshot;
}  // namespace vorelix::movement

namespace vorelix::nades {

struct NadesModuleContext;
struct NadesThrowSample;
class NadesDebugMode;
class NadesFeatureHost;
class NearThrowGroundProbe;

// The window of one training pawn: what it was opened for, the throws it took and the creation
// time of the last finished one. Its sample history and pending throw join it with the samples.
struct NadesLiveThrowWindow {
    players::PlayerIdentity player;
    std::uint32_t pawnHandle = 0;
    std::uint64_t mapGeneration = 0;
    std::uint64_t sessionId = 0;
    std::uint64_t generation = 0;
    std::uint64_t throwCounter = 0;
    std::optional<double> lastCreationTime;
};

class LiveThrowCapture {
  public:
    LiveThrowCapture(NadesModuleContext& ctx, NadesFeatureHost& host, NearThrowGroundProbe& probe,
                     NadesDebugMode& debug_mode) noexcept;

    // User-command slots: whether `pawn` is the bound training pawn, and one of its commands.
    bool IsTrainingPawn(std::uint64_t pawn) const noexcept;
    void OnTrainingPawnCommand(std::uint64_t pawn, const movement::UserCmdSnapshot& snapshot);

    // Raises liveThrowGeneration and drops the window with its pending throw.
    void ResetLiveThrowCapture() noexcept;
    // Opens, keeps or drops the window for `player`; true when one is open for it.
    bool EnsureLiveThrowWindow(const players::PlayerRef& player);
    void SampleTrainingPlayerCommand(std::uint64_t pawn, const movement::UserCmdSnapshot& snapshot);
    void QueueLiveThrowFinish(const NadesThrowSample& sample);

    // The throw event, its projectile search (attempts 0 to 3) and its finish.
    void CaptureLiveThrowEvent(const players::PlayerRef& player, std::string_view weapon);
    bool ResolveLiveThrowEvent(std::uint64_t window_generation, std::uint64_t throw_sequence,
                               int attempt);
    void FinishLiveThrow(std::uint64_t window_generation, std::uint64_t throw_sequence);

    std::uint64_t LiveThrowGeneration() const noexcept { return liveThrowGeneration_; }
    const std::optional<NadesLiveThrowWindow>& Window() const noexcept { return window_; }

  private:
    [[maybe_unused]] NadesModuleContext& ctx_;
    [[maybe_unused]] NadesFeatureHost& host_;
    [[maybe_unused]] NearThrowGroundProbe& probe_;
    [[maybe_unused]] NadesDebugMode& debugMode_;
    std::uint64_t liveThrowGeneration_ = 0;
    std::optional<NadesLiveThrowWindow> window_;
};

}  // namespace vorelix::nades
