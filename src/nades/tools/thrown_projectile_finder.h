#pragma once
// ThrownProjectileRecord: a grenade projectile found for a grenade_thrown event: who threw it,
// the event's weapon text, the projectile's class and handle, when it was spawned (game
// seconds) and when it was found (steady nanoseconds). A plain value.
//
// The search behind it (FindNewestThrownProjectile) and the liveness test (IsProjectileLive)
// read live entities through the projectile Schema fields' guard, and keep no address:
// - the candidate classes follow the weapon text ("smokegrenade": smoke projectiles only,
//   "molotov" and "incgrenade": molotov projectiles, an unknown weapon: all five classes), at
//   most 256 entities each;
// - a candidate counts when its m_hThrower or m_hOriginalThrower is the thrower's pawn, it is
//   live, and both its spawn and create times read; the newest by the larger of the two wins, of
//   two within 0.001 s the one with the larger handle;
// - a projectile is not live once m_bDetonationRecorded is set, a smoke once m_bDidSmokeEffect
//   is, a molotov once m_bDetonated is; an unreadable field is not live, with its sentence.
//
// Game thread only; nothing throws.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/entities/entity_handle.h"
#include "players/player_identity.h"

namespace vorelix::entities {
class EntitySystem;
}

namespace vorelix::nades {

class ProjectileSchemaFields;

struct ThrownProjectileRecord {
    players::PlayerIdentity thrower;
    std::string weapon;        // "smokegrenade", "molotov", ...
    std::string designerName;  // "smokegrenade_projectile", ...
    entities::EntityHandle handle = entities::kNoEntityHandle;
    float spawnTime = 0.0F;
    std::int64_t foundAt = 0;
};

// At most this many entities of one class are looked at per search.
inline constexpr std::size_t kMaxProjectileCandidatesPerClass = 256;
// Two candidates whose times differ by less than this are equally new.
inline constexpr float kProjectileTimeTolerance = 0.001F;

// The projectile classes searched for a thrown weapon's text, in order.
std::span<const std::string_view> ProjectileDesignerNames(std::string_view weapon) noexcept;

// Whether the projectile `handle` of class `designer_name` is still in flight. `error` is
// emptied first and holds the sentence of a missing dependency or an unreadable field.
bool IsProjectileLive(const entities::EntitySystem* entity_system,
                      const ProjectileSchemaFields& fields, entities::EntityHandle handle,
                      std::string_view designer_name, std::string& error) noexcept;

// The newest live projectile whose thrower or original thrower is `pawn`, for the event of
// `thrower` with `weapon`; found at `now` (steady nanoseconds). None when nothing counts.
std::optional<ThrownProjectileRecord> FindNewestThrownProjectile(
    const entities::EntitySystem& entity_system, const ProjectileSchemaFields& fields,
    entities::EntityHandle pawn, const players::PlayerIdentity& thrower, std::string_view weapon,
    std::int64_t now) noexcept;

}  // namespace vorelix::nades
