#pragma once
// ThrownProjectileRecord: a grenade projectile found for a grenade_thrown event: who threw it,
// the event's weapon text, the projectile's class and handle, when it was spawned (game
// seconds) and when it was found (steady nanoseconds). A plain value.

#include <cstdint>
#include <string>

#include "engine/entities/entity_handle.h"
#include "players/player_identity.h"

namespace vorelix::nades {

struct ThrownProjectileRecord {
    players::PlayerIdentity thrower;
    std::string weapon;        // "smokegrenade", "molotov", ...
    std::string designerName;  // "smokegrenade_projectile", ...
    entities::EntityHandle handle = entities::kNoEntityHandle;
    float spawnTime = 0.0F;
    std::int64_t foundAt = 0;
};

}  // namespace vorelix::nades
