#pragma once
// PreAimTrainingPlayer: the human a Prefire session serves, as the module bound him, with the
// loadout he was last given.

#include <cstdint>
#include <string>

#include "players/player_identity.h"

namespace vorelix::preaim {

struct PreAimTrainingPlayer {
    // Slot and session of the training player; the stored user id is always -1.
    players::PlayerIdentity identity;
    // The player pawn's handle when the last loadout was given; -1 when none.
    std::int32_t loadoutPawnHandle = -1;
    // Weapon classes given with that loadout; empty when none.
    std::string primary;
    std::string secondary;
    std::string knife;
};

}  // namespace vorelix::preaim
