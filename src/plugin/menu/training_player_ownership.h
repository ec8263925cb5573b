#pragma once
// Who may change a running training from the training menu ("stop", a module switch): while a
// session runs whose module reports a training player, only that player (the same slot and
// connection); with no session, or a session bound to no player, any human may. Pure; any
// thread.

#include "players/player_identity.h"
#include "training/session/training_module.h"

namespace vorelix::plugin::menu {

// What anyone else is told (the modules' chat commands tell it too).
using training::kOnlyTrainingPlayerText;

// `session_running`: the coordinator holds an active module. `training_player`: that module's
// training player (incomplete when it has none). `actor`: the player who chose the row.
bool MayChangeTraining(bool session_running, const players::PlayerIdentity& training_player,
                       const players::PlayerRef& actor) noexcept;

}  // namespace vorelix::plugin::menu
