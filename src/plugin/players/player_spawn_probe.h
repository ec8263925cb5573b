#pragma once
// PlayerSpawnProbe: the player read-only probe that the plug-in's own player_spawn listener
// runs. It looks for one spawned player whose controller and Pawn resolve through the
// PlayerService, so that the user-command hook installer has a live Pawn: a success records the
// controller and Pawn handles as the last spawned ones, counts, and marks "core.entity_schema"
// available with code 0; a failure counts as a deferral (a player_spawn often arrives before
// the player's entities are complete).
//
// Lines, each at most once per Load however many spawns and map changes follow:
//   "[VORELIX] game-event probe observed the first player_spawn."
//   "[VORELIX] player read-only probe passed: controller=C pawn=P team=T alive=yes|no."
//   "[VORELIX] player read-only probe deferred: <the failing step's sentence> (transient
//    player_spawn state)."
// The counters and handles are per map: the map start clears both, the map end the handles.
//
// Game thread only (the PlayerService's own checks refuse any other). Nothing here throws
// beyond std::bad_alloc of an error text.

#include <cstdint>
#include <string>

#include "players/player_service.h"
#include "plugin/console/console_printf.h"
#include "plugin/status/capability_list.h"

namespace vorelix::plugin {

class PlayerSpawnProbe {
  public:
    struct Counters {
        std::uint64_t events = 0;
        std::uint64_t attempts = 0;
        std::uint64_t successes = 0;
        std::uint64_t deferrals = 0;
    };

    enum class Outcome : std::uint8_t {
        kSkipped,   // a Pawn is known and the hook no longer needs one
        kPassed,    // the handles are recorded: hand the Pawn to the hook installer
        kDeferred,  // a step failed; LastDeferral() says which
    };

    // Sentences of the steps whose failure is an answer rather than an error.
    static constexpr const char* kStalePlayerText =
        "Player read-only probe found a stale or replaced player.";
    static constexpr const char* kInvalidPlayerText =
        "Player validity lookup found no connected, non-HLTV player with a Pawn.";
    static constexpr const char* kNoControllerHandleText = "Controller handle is invalid.";
    static constexpr const char* kNoPawnHandleText = "Controller Pawn handle is invalid.";

    // `players` and `capabilities` must outlive the probe.
    PlayerSpawnProbe(players::PlayerService& players, CapabilityList& capabilities,
                     ConsolePrintf print) noexcept
        : players_(players), capabilities_(capabilities), print_(print) {}

    // One player_spawn, with the controller its "userid" names (null when it names none).
    // `hook_settled`: the user-command hook is fully installed or given up, so once a Pawn is
    // known further spawns are skipped.
    Outcome Observe(const void* controller, bool hook_settled);

    // Load and the framework reset: everything, the once-only lines included.
    void ResetPerLoad() noexcept;
    // The map start: the counters and the handles.
    void ResetPerMap() noexcept;
    // The map end: the handles alone.
    void ForgetSpawnedEntities() noexcept;

    const Counters& GetCounters() const noexcept { return counters_; }
    // -1 when none.
    std::int32_t LastController() const noexcept { return lastController_; }
    std::int32_t LastPawn() const noexcept { return lastPawn_; }
    // The sentence of the last deferral; empty before the first.
    const std::string& LastDeferral() const noexcept { return lastDeferral_; }

  private:
    // Steps 3 and 4: true with both handles, or false with the failing step's sentence.
    bool Resolve(const void* controller, std::int32_t& controller_handle, std::int32_t& pawn_handle,
                 players::PlayerRef& player, std::string& error);
    void PrintPassed(const players::PlayerRef& player, std::int32_t controller_handle,
                     std::int32_t pawn_handle);

    players::PlayerService& players_;
    CapabilityList& capabilities_;
    ConsolePrintf print_;
    Counters counters_;
    std::int32_t lastController_ = -1;
    std::int32_t lastPawn_ = -1;
    std::string lastDeferral_;
    bool observedLinePrinted_ = false;
    bool passedLinePrinted_ = false;
    bool deferredLinePrinted_ = false;
};

}  // namespace vorelix::plugin
