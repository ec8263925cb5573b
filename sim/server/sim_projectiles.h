#pragma once
// SimProjectiles: the grenades the simulated players throw, from the throw to the burst.
//
// A throw (Throw) is the player pawn throwing a grenade weapon it holds: the game fires
// "grenade_thrown" ("userid" the player slot, "weapon" the weapon's name without "weapon_") and
// a projectile of the weapon's class appears at the pawn's eye (64 units above its origin) at
// once, or the given number of ticks later. The projectile's m_hThrower and
// m_hOriginalThrower name the pawn, m_flCreateTime and m_flSpawnTime are the server time when
// it appears, m_bIsLive is set. It flies at 600 units/s along the view (v_angle) the pawn had
// when it threw, under the gravity of 800 units/s², each simulated tick (RunTick, inside
// GameFrame), its scene node's m_vecAbsOrigin and its m_vecAbsVelocity kept up to date, until
// it falls to the height the pawn stood at, where it rests.
//
// Bounce fires "grenade_bounce" for the thrower ("userid", "x", "y", "z"). Detonate sets the
// class's detonation fields (m_bIsLive cleared) where the projectile is:
// - smoke: m_bDidSmokeEffect and m_vSmokeDetonationPos, "smokegrenade_detonate", and the
//   smoke's "env_particlesmokegrenade" there;
// - flashbang and HE grenade: m_bDetonationRecorded and m_vecExplodeEffectOrigin,
//   "flashbang_detonate" or "hegrenade_detonate";
// - molotov: m_bDetonated, "molotov_detonate", and its "inferno" there;
// - decoy: m_bDetonationRecorded and m_vecExplodeEffectOrigin, no event.
// The detonation events carry "userid", "entityid" (the projectile's entity index), "x", "y"
// and "z"; "molotov_detonate" no entity id. A burst projectile stops where it is. Remove
// removes the projectile, Kill every entity of a designer name (the server's
// "ent_fire CLASS kill").
//
// Fields the served Schema lacks are left alone. One at a time; game thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/game_abi.h"
#include "sim/server/sim_entity_lifecycle.h"
#include "sim/server/sim_game_server.h"
#include "sim/server/sim_players.h"
#include "sim/server/sim_server.h"

namespace vorelix::sim::server {

// A projectile in the world, as the game moves it.
struct SimProjectile {
    std::uint32_t handle = sdk::kInvalidEntityHandle;
    std::string designer;  // "smokegrenade_projectile", ...
    std::int32_t throwerSlot = -1;
    std::uint32_t thrower = sdk::kInvalidEntityHandle;  // the pawn
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    float restHeight = 0.0F;
    bool resting = false;
    bool detonated = false;
};

// What a throw did: the event's weapon text and the projectile, the invalid handle while it
// waits its ticks.
struct SimThrow {
    std::string weapon;  // "smokegrenade"
    std::uint32_t projectile = sdk::kInvalidEntityHandle;
};

class SimProjectiles {
  public:
    static constexpr float kThrowSpeed = 600.0F;
    static constexpr float kGravity = 800.0F;
    static constexpr float kEyeHeight = 64.0F;

    // The projectile designer name of a grenade weapon ("weapon_smokegrenade":
    // "smokegrenade_projectile"); none for another weapon.
    static std::optional<std::string_view> ProjectileOf(std::string_view weapon);

    // `world` fires the events and reads the Schema; the others must outlive this.
    SimProjectiles(PlayerWorld world, SimServer& server, SimEntityLifecycle& lifecycle,
                   SimGameServer& game_server);
    SimProjectiles(const SimProjectiles&) = delete;
    SimProjectiles& operator=(const SimProjectiles&) = delete;

    // The player pawn of `slot` throws `weapon` ("weapon_smokegrenade"), which it must hold;
    // the projectile appears after `delay_ticks` ticks (0: at once). False with a sentence in
    // `error` (no event, nothing made) for a slot without a pawn, a weapon that is no grenade
    // or one the pawn does not hold, or a projectile the game could not make.
    bool Throw(std::int32_t slot, std::string_view weapon, std::uint32_t delay_ticks, SimThrow& out,
               std::string& error);
    // One simulated tick: throws whose ticks are up appear, then every projectile in flight
    // moves.
    void RunTick();

    // Each false with a sentence in `error` when no projectile of that handle lives (Detonate
    // also for one that burst already); `event` is the event fired ("" for none).
    bool Bounce(std::uint32_t handle, std::string& error);
    bool Detonate(std::uint32_t handle, std::string& event, std::string& error);
    bool Remove(std::uint32_t handle, std::string& error);
    // Removes every live entity of `designer`; how many.
    std::size_t Kill(std::string_view designer);

    // A live projectile, or null; the newest live one's handle, or the invalid handle.
    const SimProjectile* Find(std::uint32_t handle);
    std::uint32_t Newest();
    // Throws whose projectile has not appeared yet.
    std::size_t Waiting() const noexcept { return waiting_.size(); }

  private:
    struct Pending {
        SimProjectile projectile;
        std::uint32_t ticksLeft = 0;
    };

    // Forgets projectiles whose entity is gone (removed by anyone).
    void Prune();
    // Makes the entity of a thrown projectile; false when the game could not.
    bool Appear(SimProjectile& projectile);
    // The field `class_name::field_name` of the live entity `handle` when the Schema has it at
    // least `width` bytes wide inside the entity; null otherwise.
    std::uint8_t* Field(std::uint32_t handle, std::string_view class_name,
                        std::string_view field_name, std::size_t width) const;
    template <class T>
    void Set(std::uint32_t handle, std::string_view class_name, std::string_view field_name,
             const T& value) const;
    // Reads a field of a player object (pawn) into `value`; false when it has none.
    template <class T>
    bool Get(const void* object, std::string_view class_name, std::string_view field_name,
             T& value) const;
    void Fire(std::string_view name, GameEventValues values) const;
    // An entity of `designer` spawned at `position`.
    void Effect(std::string_view designer, const std::array<float, 3>& position);

    PlayerWorld world_;
    SimServer& server_;
    SimEntityLifecycle& lifecycle_;
    SimGameServer& gameServer_;
    std::vector<SimProjectile> flying_;  // in the order they appeared
    std::vector<Pending> waiting_;
};

}  // namespace vorelix::sim::server
