#pragma once
// TrainingMovementFreeze: holds a player's Pawn still (filled by the training player work).

#include "players/player_identity.h"

namespace vorelix::spray {

class TrainingMovementFreeze {
  public:
    bool frozen = false;
};

}  // namespace vorelix::spray
