#pragma once
// QueuedSpawnPreparation: what the three queued operations of one spawn-driven preparation of
// the training player share (the vitals, the loadout, the placement), held by all three under
// shared ownership and released with the last. Plain values.

#include <cstdint>
#include <string>

#include "players/player_identity.h"
#include "training/loadout/training_player_loadout_service.h"

namespace vorelix::spray {

struct QueuedSpawnPreparation {
    std::int32_t slot = -1;  // the spawn event's slot
    players::PlayerRef player;
    std::uint64_t scenarioIndex = 0;
    std::uint64_t generation = 0;  // the session generation when queued
    std::uint64_t sequence = 0;    // the spawn preparation sequence of this preparation
    std::string reason;            // "restart-on-player-spawn" or "restart-scheduled-player-spawn"
    bool restartAfter = false;     // restart the scenario once prepared
    std::int32_t pawnHandle = -1;  // the PlayerPawn read after the loadout
    training::TrainingPlayerLoadout loadout;
    bool loadoutReused = false;
};

}  // namespace vorelix::spray
