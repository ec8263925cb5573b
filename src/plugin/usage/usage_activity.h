#pragma once
// Whether usage time runs: the active module's training player is engaged (or a running period
// waits through the module's pending restart) and present (a connected human on team T or CT).
// A small decision over narrow inputs: the tracker's running flag, the coordinator's state and
// active module, and what the players know of one identity. Game thread only.

#include <cstdint>
#include <functional>

#include "players/player_identity.h"
#include "training/session/training_coordinator.h"
#include "training/session/training_module.h"

namespace vorelix::plugin {

// What the player service knows of one identity now.
struct UsagePlayerFacts {
    // The slot's session is active with the identity's session id on a ready service.
    bool current = false;
    bool human = false;
    // The validity test could be made and found the player valid.
    bool valid = false;
    // The team number, when it could be read.
    bool teamKnown = false;
    std::uint8_t team = 0;
};

// Asked only for a complete identity (slot 0..63, non-zero session id).
using UsagePlayerLookup = std::function<UsagePlayerFacts(const players::PlayerIdentity& player)>;

struct UsageActivity {
    bool engaged = false;
    bool present = false;

    friend bool operator==(const UsageActivity&, const UsageActivity&) = default;
};

// The identity is a complete one whose facts show a current, valid human on team 2 or 3 (a dead
// player stays on his team and so stays present).
bool UsagePlayerPresent(const players::PlayerIdentity& player, const UsagePlayerLookup& lookup);

// Neither without a session in state active with a module. Otherwise the module's training
// player status: engaged when the module says so, or when `period_running` and the module waits
// to restart (a restart keeps a running period; it never opens one); present as above.
// Exceptions of the module and the lookup pass to the caller.
UsageActivity DecideUsageActivity(bool period_running, training::TrainingCoordinatorState state,
                                  training::TrainingModule* active_module,
                                  const UsagePlayerLookup& lookup);

}  // namespace vorelix::plugin
