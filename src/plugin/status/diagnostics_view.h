#pragma once
// DiagnosticsView: the host's status display's view of the plug-in, served as
// IVorelixDiagnostics: the capability list, and the players the PlayerService knows (its
// enumerations, per listed player the session, the engine's user id, team, life state and
// name, and its state: position, view, velocity, crouch, weapon in hand and observer), and the
// training session (the coordinator's status, the registered modules, the event publisher), and
// a training module's own status line (asked of the module host). Reads only:
// it changes no record and calls nothing that acts on a player (the service's own enumeration and
// name-read counters do count its questions). Game thread only: off that thread the player service
// answers as not ready.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "players/player_service.h"
#include "plugin/status/capability_list.h"
#include "plugin/status/diagnostics_interface.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_module_registry.h"

namespace vorelix::plugin {

class DiagnosticsView final : public IVorelixDiagnostics {
  public:
    // The status line of the module named `name` (exact case) into `line`; false for a module
    // that is unknown or has no line.
    using ModuleStatusReader = std::function<bool(std::string_view name, std::string& line)>;

    // What the view reads of the training session.
    struct Training {
        const training::TrainingCoordinator& coordinator;
        const training::TrainingEventPublisher& publisher;
        const training::TrainingModuleRegistry& modules;
        // Empty: no module has a status line.
        ModuleStatusReader moduleStatus = {};
    };

    // Everything given must outlive the view.
    DiagnosticsView(const CapabilityList& list, players::PlayerService& players,
                    Training training) noexcept
        : list_(list), players_(players), training_(std::move(training)) {}

    VORELIX_GAME_CALL std::size_t CapabilityCount() override;
    // False, and `out` untouched, for a null `out` or an index past the list.
    VORELIX_GAME_CALL bool GetCapability(std::size_t index, CapabilitySnapshot* out) override;
    // ListPlayers, ListBots and ListAlivePlayers counted (-1 for one that failed) and
    // FindFirstHuman's slot (-1 for none or a failure). False with only `ready` (false) set
    // while the service is not ready; false for a null `out`.
    VORELIX_GAME_CALL bool GetPlayers(PlayersSnapshot* out) override;
    // The player at `index` in ListPlayers' order. A failed team, life-state or name query
    // leaves its bit out of `known` (and its value zero or empty). The name is the engine's, as
    // it holds it (at most 127 bytes, any of them but NUL): whoever prints it makes it
    // console-safe.
    // False, and `out` untouched, for a null `out`, a service that is not ready, a listing
    // that fails or an index past it.
    VORELIX_GAME_CALL bool GetPlayer(std::size_t index, PlayerSnapshot* out) override;
    // The player at `index` in ListPlayers' order as GetPosition, GetViewAngles, GetVelocity,
    // GetCrouchState, GetActiveWeaponName and GetObserverState read it, each on its own: one
    // that fails (a spectator's crouch, a living player's observer state) leaves its bit out of
    // `known`. A weapon name too long for the field is unknown. False, and `out` untouched, as
    // GetPlayer.
    VORELIX_GAME_CALL bool GetPlayerState(std::size_t index, PlayerStateSnapshot* out) override;
    // The coordinator's status (the phase by its state's name, the active map as the engine
    // gave it: whoever prints it makes it console-safe), the registered modules' names in
    // registration order and the publisher's readiness and counts. A text too long for its
    // field is cut there. False, and `out` untouched, for a null `out`.
    VORELIX_GAME_CALL bool GetTraining(TrainingSnapshot* out) override;
    // The module's line as the reader gives it, cut at a character boundary to `capacity` - 1
    // bytes and terminated. False, and `out` untouched, for a null `name` or `out`, a zero
    // `capacity`, no reader, a module without a line, or a line that could not be built.
    VORELIX_GAME_CALL bool GetModuleStatus(const char* name, char* out,
                                           std::size_t capacity) override;

  private:
    // The listed player at `index` in the player service's order; nothing while it is not ready,
    // when the listing fails or `index` is past its end.
    std::optional<players::PlayerRef> ListedPlayer(std::size_t index);

    const CapabilityList& list_;
    players::PlayerService& players_;
    Training training_;
};

}  // namespace vorelix::plugin
