/*
 * Simulates thrown grenades from the throw to the burst, on entities that the lifecycle makes and
 * removes. Throw checks the player and the weapon, works out the launch state, and either calls
 * Appear at once or queues the throw in waiting_. RunTick counts the queue down, hands due throws
 * to Appear and moves what is in flying_. Entities can vanish without notice here, so lookups and
 * movement call Prune first. Motion is computed from the entries in flying_; Place and Set only
 * copy the results out to the entity.
 */
#include "sim/server/sim_projectiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <utility>

namespace vorelix::sim::server {
namespace {

struct GrenadeProjectileRow {
    std::string_view weapon;
    std::string_view projectile;
};

// Throw cuts "weapon_" off a listed name without checking it, so a new row must begin with that
// prefix. The last two rows share one projectile, so both take the same branch in Detonate. The
// views point at string literals, which is why ProjectileOf may return one.
constexpr std::array kGrenadeProjectiles = {
    GrenadeProjectileRow{"weapon_smokegrenade", "smokegrenade_projectile"},
    GrenadeProjectileRow{"weapon_flashbang", "flashbang_projectile"},
    GrenadeProjectileRow{"weapon_hegrenade", "hegrenade_projectile"},
    GrenadeProjectileRow{"weapon_decoy", "decoy_projectile"},
    GrenadeProjectileRow{"weapon_molotov", "molotov_projectile"},
    GrenadeProjectileRow{"weapon_incgrenade", "molotov_projectile"},
};

constexpr std::string_view kGrenadeWeaponPrefix = "weapon_";

std::string EventNumber(float value) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", static_cast<double>(value));
    return text.data();
}

GameEventValues EventPosition(const std::array<float, 3>& position) {
    return {{"x", EventNumber(position[0])},
            {"y", EventNumber(position[1])},
            {"z", EventNumber(position[2])}};
}

}  // namespace

std::optional<std::string_view> SimProjectiles::ProjectileOf(std::string_view weapon) {
    for (const GrenadeProjectileRow& row : kGrenadeProjectiles) {
        if (row.weapon == weapon) {
            return row.projectile;
        }
    }
    return std::nullopt;
}

SimProjectiles::SimProjectiles(PlayerWorld world, SimServer& server, SimEntityLifecycle& lifecycle,
                               SimGameServer& game_server)
    : world_(std::move(world)), server_(server), lifecycle_(lifecycle), gameServer_(game_server) {}

// Copies only if the field exists and is at least as wide as T. On failure `value` keeps what it
// held, so callers set a default first and may ignore the result. A null object is refused too,
// which lets Throw chain reads through pointers that were not found.
template <class T>
bool SimProjectiles::Get(const void* object, std::string_view class_name,
                         std::string_view field_name, T& value) const {
    std::int32_t offset = -1;
    std::int32_t size = 0;
    if (object == nullptr || !world_.field || !world_.field(class_name, field_name, offset, size) ||
        offset < 0 || static_cast<std::size_t>(size) < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, static_cast<const std::uint8_t*>(object) + offset, sizeof(T));
    return true;
}

// The field must lie fully within the bytes the entity is known to have, or a write would hit
// foreign memory. With a size of 1000, a 12-byte vector fits at offset 988 but not at 992.
std::uint8_t* SimProjectiles::Field(std::uint32_t handle, std::string_view class_name,
                                    std::string_view field_name, std::size_t width) const {
    const SimEntityState* state = lifecycle_.State(handle);
    void* entity = world_.findEntity ? world_.findEntity(handle) : nullptr;
    if (state == nullptr || entity == nullptr || !world_.field || !world_.classSize) {
        return nullptr;
    }
    // The entity's bytes: its class's served size, or its base's, as the factory made it.
    std::int32_t bytes = 0;
    if (const auto schemaClass = SimEntityLifecycle::ClassOfDesigner(state->designer)) {
        bytes = world_.classSize(*schemaClass);
        if (bytes <= 0) {
            bytes = world_.classSize(*SimEntityLifecycle::BaseOfDesigner(state->designer));
        }
    }
    // A negative size counts as 0 before the cast, since it would otherwise turn into a huge
    // size_t and let every offset pass.
    const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(std::max(bytes, 0)),
                                                   SimPlayers::kLeastEntityBytes);
    std::int32_t offset = -1;
    std::int32_t declared = 0;
    if (!world_.field(class_name, field_name, offset, declared) || offset < 0 ||
        static_cast<std::size_t>(declared) < width ||
        static_cast<std::size_t>(offset) + width > size) {
        return nullptr;
    }
    return static_cast<std::uint8_t*>(entity) + offset;
}

// Does nothing, and reports nothing, when Field refuses. T must have the width the field is
// written with, so flags are passed as a one-byte std::uint8_t.
template <class T>
void SimProjectiles::Set(std::uint32_t handle, std::string_view class_name,
                         std::string_view field_name, const T& value) const {
    if (std::uint8_t* field = Field(handle, class_name, field_name, sizeof(T))) {
        std::memcpy(field, &value, sizeof(T));
    }
}

void SimProjectiles::Fire(std::string_view name, GameEventValues values) const {
    if (world_.fireEvent) {
        world_.fireEvent(name, values);
    }
}

// The weapon, pawn and possession checks return before anything is changed or fired. The launch
// state is taken now even for a delayed throw, so a player who moves or turns meanwhile does not
// change its path.
bool SimProjectiles::Throw(std::int32_t slot, std::string_view weapon, std::uint32_t delay_ticks,
                           SimThrow& out, std::string& error) {
    const std::optional<std::string_view> designer = ProjectileOf(weapon);
    if (!designer) {
        error = std::string(weapon) + " is no grenade.";
        return false;
    }
    const std::uint32_t pawn = server_.Players().Entities(slot).pawn;
    const void* pawnObject = world_.findEntity ? world_.findEntity(pawn) : nullptr;
    if (pawnObject == nullptr) {
        error = "The player in slot " + std::to_string(slot) + " has no pawn to throw with.";
        return false;
    }
    const std::vector<std::uint32_t> held = server_.Weapons().Weapons(pawn);
    const bool holds = std::any_of(held.begin(), held.end(), [&](std::uint32_t handle) {
        // findEntity is set here, as pawnObject could not be non-null otherwise. Handles without
        // an entity or a designer name are passed over.
        const auto* entity = static_cast<const sdk::EntityInstance*>(world_.findEntity(handle));
        return entity != nullptr && entity->identity != nullptr &&
               entity->identity->designerName != nullptr &&
               weapon == entity->identity->designerName;
    });
    if (!holds) {
        error =
            "The player in slot " + std::to_string(slot) + " holds no " + std::string(weapon) + ".";
        return false;
    }

    // Where the pawn stands and looks: its scene node's origin, its view angles.
    SimProjectile projectile;
    projectile.designer = *designer;
    projectile.throwerSlot = slot;
    projectile.thrower = pawn;
    const void* body = nullptr;
    const void* node = nullptr;
    std::array<float, 3> origin{};
    std::array<float, 3> view{};
    // Two hops: pawn to body component, then to scene node. If either fails, node stays null, the
    // next read fails as well and origin stays at zero.
    if (Get(pawnObject, "CBaseEntity", "m_CBodyComponent", body)) {
        Get(body, "CBodyComponent", "m_pSceneNode", node);
    }
    Get(node, "CGameSceneNode", "m_vecAbsOrigin", origin);
    Get(pawnObject, "CBasePlayerPawn", "v_angle", view);
    // The angles are in degrees, while std::cos and std::sin take radians. A positive pitch looks
    // down, hence the minus on the vertical part. Pitch -30 and yaw 90 give a velocity of about
    // (0, 519.6, 300).
    const double pitch = view[0] * std::numbers::pi / 180.0;
    const double yaw = view[1] * std::numbers::pi / 180.0;
    projectile.position = {origin[0], origin[1], origin[2] + kEyeHeight};
    projectile.velocity = {static_cast<float>(kThrowSpeed * std::cos(pitch) * std::cos(yaw)),
                           static_cast<float>(kThrowSpeed * std::cos(pitch) * std::sin(yaw)),
                           static_cast<float>(-kThrowSpeed * std::sin(pitch))};
    // The flight ends at the height of the pawn's origin, whatever lies below the projectile: from
    // origin z 100 it starts at 164 and rests at 100.
    projectile.restHeight = origin[2];

    out.weapon = std::string(weapon.substr(kGrenadeWeaponPrefix.size()));
    out.projectile = sdk::kInvalidEntityHandle;
    Fire("grenade_thrown", {{"userid", std::to_string(slot)}, {"weapon", out.weapon}});
    // Only delays above 0 are queued, which the countdown in RunTick relies on.
    if (delay_ticks != 0) {
        waiting_.push_back({std::move(projectile), delay_ticks});
        return true;
    }
    if (!Appear(projectile)) {
        error = "The game could not make a " + std::string(*designer) + ".";
        return false;
    }
    out.projectile = projectile.handle;
    flying_.push_back(std::move(projectile));
    return true;
}

// Writes projectile.handle only on success. Creation must come before the Set calls, since Field
// needs the entity and its lifecycle state. The caller adds the entry to flying_.
bool SimProjectiles::Appear(SimProjectile& projectile) {
    const std::uint32_t handle = lifecycle_.CreateByName(projectile.designer);
    if (handle == sdk::kInvalidEntityHandle) {
        return false;
    }
    lifecycle_.Spawn(handle, {});
    lifecycle_.Place(handle, projectile.position);
    projectile.handle = handle;
    const float now = gameServer_.time;
    Set(handle, "CBaseEntity", "m_flCreateTime", now);
    Set(handle, "CBaseCSGrenadeProjectile", "m_flSpawnTime", now);
    Set(handle, "CBaseGrenade", "m_hThrower", projectile.thrower);
    Set(handle, "CBaseGrenade", "m_hOriginalThrower", projectile.thrower);
    Set(handle, "CBaseGrenade", "m_bIsLive", std::uint8_t{1});
    Set(handle, "CBaseEntity", "m_vecAbsVelocity", projectile.velocity);
    return true;
}

// A throw that comes due joins flying_ before the movement loop, so it already moves one step in
// the tick it appears.
void SimProjectiles::RunTick() {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // ticksLeft is unsigned and starts above 0, so it reaches 0 without wrapping: a delay of 3
        // goes 2, 1, 0 and appears in the third tick.
        if (--it->ticksLeft != 0) {
            ++it;
            continue;
        }
        // Taken out of the queue before Appear runs, so it is gone from there whether or not the
        // entity can be made. A failure here drops the throw, as its Throw call has already
        // returned true.
        SimProjectile projectile = std::move(it->projectile);
        it = waiting_.erase(it);
        if (Appear(projectile)) {
            flying_.push_back(std::move(projectile));
        }
    }
    Prune();
    const float seconds = gameServer_.secondsPerTick;
    for (SimProjectile& projectile : flying_) {
        if (projectile.resting || projectile.detonated) {
            continue;
        }
        // Gravity changes the velocity first, and the new velocity then moves the projectile. At
        // 1/64 s per tick the vertical speed drops by 12.5 a tick, so a level throw sinks about
        // 0.2 units in its first.
        projectile.velocity[2] -= kGravity * seconds;
        for (std::size_t i = 0; i < 3; ++i) {
            projectile.position[i] += projectile.velocity[i] * seconds;
        }
        // A step can end below the rest height, so z is clamped. The zeroed velocity is still
        // written out below, before later ticks skip the entry.
        if (projectile.position[2] <= projectile.restHeight) {
            projectile.position[2] = projectile.restHeight;
            projectile.velocity = {};
            projectile.resting = true;
        }
        lifecycle_.Place(projectile.handle, projectile.position);
        Set(projectile.handle, "CBaseEntity", "m_vecAbsVelocity", projectile.velocity);
    }
}

// Keeps the order of the remaining entries, which Newest relies on. Entries may move in memory, so
// a pointer from an earlier Find must not be used after it.
void SimProjectiles::Prune() {
    std::erase_if(flying_, [this](const SimProjectile& projectile) {
        return lifecycle_.State(projectile.handle) == nullptr;
    });
}

const SimProjectile* SimProjectiles::Find(std::uint32_t handle) {
    Prune();
    const auto found = std::find_if(flying_.begin(), flying_.end(),
                                    [&](const SimProjectile& p) { return p.handle == handle; });
    return found != flying_.end() ? &*found : nullptr;
}

std::uint32_t SimProjectiles::Newest() {
    Prune();
    return flying_.empty() ? sdk::kInvalidEntityHandle : flying_.back().handle;
}

// Only announces a bounce; position and velocity stay as they are. A resting or burst projectile
// is accepted too while its entity lives.
bool SimProjectiles::Bounce(std::uint32_t handle, std::string& error) {
    const SimProjectile* projectile = Find(handle);
    if (projectile == nullptr) {
        error = "No projectile lives with handle " + std::to_string(handle) + ".";
        return false;
    }
    GameEventValues values{{"userid", std::to_string(projectile->throwerSlot)}};
    const GameEventValues place = EventPosition(projectile->position);
    values.insert(values.end(), place.begin(), place.end());
    Fire("grenade_bounce", std::move(values));
    return true;
}

// Searches flying_ itself because Find returns a const pointer and the entry has to change. The
// entry stays listed after the burst, so Remove still finds it and a second Detonate is refused.
bool SimProjectiles::Detonate(std::uint32_t handle, std::string& event, std::string& error) {
    Prune();
    const auto found = std::find_if(flying_.begin(), flying_.end(),
                                    [&](const SimProjectile& p) { return p.handle == handle; });
    if (found == flying_.end()) {
        error = "No projectile lives with handle " + std::to_string(handle) + ".";
        return false;
    }
    SimProjectile& projectile = *found;
    if (projectile.detonated) {
        error = "The projectile " + std::to_string(handle) + " burst already.";
        return false;
    }
    // From here on RunTick skips the entry, so it stays where it burst, even in mid-air.
    projectile.detonated = true;
    projectile.velocity = {};
    Set(handle, "CBaseEntity", "m_vecAbsVelocity", projectile.velocity);
    Set(handle, "CBaseGrenade", "m_bIsLive", std::uint8_t{0});
    // A copy, so the Effect after the event does not depend on the entry if a listener changes
    // flying_.
    const std::array<float, 3> position = projectile.position;
    const std::string_view designer = projectile.designer;
    const std::string userId = std::to_string(projectile.throwerSlot);
    GameEventValues values{{"userid", userId},
                           {"entityid", std::to_string(handle & sdk::kEntityIndexMask)}};
    const GameEventValues place = EventPosition(position);
    values.insert(values.end(), place.begin(), place.end());
    event.clear();
    if (designer == "smokegrenade_projectile") {
        Set(handle, "CSmokeGrenadeProjectile", "m_bDidSmokeEffect", std::uint8_t{1});
        Set(handle, "CSmokeGrenadeProjectile", "m_vSmokeDetonationPos", position);
        event = "smokegrenade_detonate";
        Fire(event, std::move(values));
        Effect("env_particlesmokegrenade", position);
    } else if (designer == "molotov_projectile") {
        Set(handle, "CMolotovProjectile", "m_bDetonated", std::uint8_t{1});
        event = "molotov_detonate";
        // Built anew because `values` already holds the entity id.
        GameEventValues molotov{{"userid", userId}};
        molotov.insert(molotov.end(), place.begin(), place.end());
        Fire(event, std::move(molotov));
        Effect("inferno", position);
    } else {
        Set(handle, "CBaseCSGrenadeProjectile", "m_bDetonationRecorded", std::uint8_t{1});
        Set(handle, "CBaseCSGrenadeProjectile", "m_vecExplodeEffectOrigin", position);
        if (designer == "flashbang_projectile") {
            event = "flashbang_detonate";
        } else if (designer == "hegrenade_projectile") {
            event = "hegrenade_detonate";
        }
        if (!event.empty()) {
            Fire(event, std::move(values));
        }
    }
    return true;
}

// A failed creation is ignored, as the burst has already happened. The entity is not listed in
// flying_, so Remove does not find it, but Kill can reach it by designer name.
void SimProjectiles::Effect(std::string_view designer, const std::array<float, 3>& position) {
    const std::uint32_t handle = lifecycle_.CreateByName(designer);
    if (handle != sdk::kInvalidEntityHandle) {
        lifecycle_.Spawn(handle, {});
        lifecycle_.Place(handle, position);
    }
}

bool SimProjectiles::Remove(std::uint32_t handle, std::string& error) {
    if (Find(handle) == nullptr) {
        error = "No projectile lives with handle " + std::to_string(handle) + ".";
        return false;
    }
    lifecycle_.Remove(handle);
    Prune();
    return true;
}

// Works from the lifecycle's list rather than flying_, so it also reaches entities that are no
// projectiles, such as "inferno". The handles are collected before the first removal, so removing
// does not disturb the loop.
std::size_t SimProjectiles::Kill(std::string_view designer) {
    const std::vector<std::uint32_t> handles = lifecycle_.LiveOf(designer);
    for (const std::uint32_t handle : handles) {
        lifecycle_.Remove(handle);
    }
    Prune();
    return handles.size();
}

}  // namespace vorelix::sim::server
