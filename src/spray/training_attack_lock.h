#pragma once
// TrainingAttackLock: keeps the training player from firing while the flow asks for it. While
// the lock is in force, every weapon his PlayerPawn carries whose next primary attack tick is
// at most 12 ticks ahead of the server tick T gets T + 24 instead, so it can never come due;
// the flow re-applies the lock every tick, which moves the tick along. On release (and for a
// weapon the player dropped meanwhile) each weapon gets back the tick it had, but only while it
// still shows the tick the lock wrote: a value the game changed since is the game's.
//
// The lock acts through TrainingAttackLockPort, the few player and engine operations it needs,
// so it is tested without the game; the PlayerService overloads wrap the services in that port.
// Its two lists are kept between calls and grow only when the player carries more weapons than
// before. Game thread only; nothing throws. Every refusal answers false with one sentence in
// `error`: the failing call's own, or this type's when that call left none. A release that
// cannot restore a weapon keeps that weapon, and a later release tries again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "players/player_identity.h"
#include "players/player_weapons.h"

namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::spray {

// What the lock asks of the player and engine services; each operation answers as the
// service's operation of the same name (false with its sentence).
class TrainingAttackLockPort {
  public:
    virtual ~TrainingAttackLockPort() = default;
    virtual bool IsBot(const players::PlayerRef& player) = 0;
    virtual bool IsAlive(const players::PlayerRef& player, bool& alive, std::string& error) = 0;
    virtual bool GetPlayerPawnHandle(const players::PlayerRef& player, std::int32_t& handle,
                                     std::string& error) = 0;
    // The handle resolves to a live entity (the entity system ready).
    virtual bool LookupEntity(std::int32_t handle) = 0;
    // The server tick; false when the engine has no valid timing.
    virtual bool ServerTick(std::int32_t& tick) = 0;
    // The weapon handles the player's PlayerPawn carries, in the game's order, into `handles`
    // (emptied first).
    virtual bool ListWeaponHandles(const players::PlayerRef& player,
                                   std::vector<std::int32_t>& handles, std::string& error) = 0;
    virtual bool GetWeaponCooldown(std::int32_t weapon, players::WeaponCooldown& cooldown,
                                   std::string& error) = 0;
    // Refused for a record read on another map.
    virtual bool SetWeaponCooldown(std::int32_t weapon, const players::WeaponCooldown& cooldown,
                                   std::string& error) = 0;
};

// One weapon seen while the lock was in force.
struct LockedWeapon {
    std::int32_t weapon = -1;
    std::int32_t savedTick = 0;    // the weapon's own next primary attack tick, to restore
    std::uint64_t generation = 0;  // the map token of the read that saved it
    std::int32_t lockTick = 0;     // the tick the lock wrote
    bool locked = false;           // the lock wrote lockTick and owns the weapon's value
};

class TrainingAttackLock {
  public:
    // A weapon due within this many ticks of T is pushed to T + kLockAheadTicks.
    static constexpr std::int32_t kDueWithinTicks = 12;
    static constexpr std::int32_t kLockAheadTicks = 24;
    // The last tick T for which T + kLockAheadTicks is an int32.
    static constexpr std::int32_t kLatestTick = 2147483647 - kLockAheadTicks;
    static constexpr std::size_t kMaxWeapons = 64;

    // Locks (or refreshes the lock of) `player`'s weapons; a lock held for another player or
    // another PlayerPawn is released first.
    bool Apply(TrainingAttackLockPort& port, const players::PlayerRef& player,
               std::string& error) noexcept;
    bool Apply(players::PlayerService& players, engine::EngineService& engine,
               const players::PlayerRef& player, std::string& error) noexcept;
    // Restores every locked weapon; true when none is left and the lock is off.
    bool Release(TrainingAttackLockPort& port, std::string& error) noexcept;
    bool Release(players::PlayerService& players, std::string& error) noexcept;
    // Puts the weapon's saved tick back when the lock still owns its value; a weapon on another
    // map or no longer resolving is nothing to restore (true).
    static bool RestoreWeapon(TrainingAttackLockPort& port, const LockedWeapon& entry,
                              std::string& error) noexcept;

    const players::PlayerRef& Player() const noexcept { return player_; }
    std::int32_t PlayerPawnHandle() const noexcept { return playerPawnHandle_; }
    const std::vector<LockedWeapon>& LockedWeapons() const noexcept { return lockedWeapons_; }

    bool active = false;

  private:
    bool ApplyLocked(TrainingAttackLockPort& port, const players::PlayerRef& player,
                     std::string& error);
    // The entry of `weapon`, appended (not locked) when there is none.
    LockedWeapon& EntryFor(std::int32_t weapon, const players::WeaponCooldown& read);

    players::PlayerRef player_;
    std::int32_t playerPawnHandle_ = -1;
    std::vector<LockedWeapon> lockedWeapons_;
    // The PlayerPawn's weapons as listed by the current call; emptied after use.
    std::vector<std::int32_t> inventory_;
    // The real port's listing with the weapons' names, kept so it need not grow on every call.
    std::vector<players::WeaponIdentity> listing_;
};

}  // namespace vorelix::spray
