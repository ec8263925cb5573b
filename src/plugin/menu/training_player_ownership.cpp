#include "plugin/menu/training_player_ownership.h"

namespace vorelix::plugin::menu {

bool MayChangeTraining(bool session_running, const players::PlayerIdentity& training_player,
                       const players::PlayerRef& actor) noexcept {
    if (!session_running || !training_player.IsComplete()) {
        return true;
    }
    // A later connection of the same slot is someone else.
    return actor == players::PlayerRef{training_player.slot, training_player.sessionId};
}

}  // namespace vorelix::plugin::menu
