#pragma once
// TrainingAttackLock: keeps a player's weapons from firing (filled by the training player work).

#include "players/player_identity.h"

namespace vorelix::spray {

class TrainingAttackLock {
  public:
    bool active = false;
};

}  // namespace vorelix::spray
