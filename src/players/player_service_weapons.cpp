// PlayerService: a player's weapons, through the PlayerWeaponService of the entity services: the
// weapon in hand and what a weapon is.

#include <optional>
#include <string>
#include <utility>

#include "entities/player_weapon_service.h"
#include "players/player_service.h"
#include "players/player_service_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::players {

using detail::IdentityOf;

bool PlayerService::GetActiveWeapon(const PlayerRef& player, std::int32_t& handle,
                                    std::string& error) noexcept {
    handle = -1;
    error.clear();
    entities::PlayerWeaponService* weapons = entityServices_.weapons;
    if (!IsReady() || weapons == nullptr) {
        runtime::AssignErrorView(error,
                                 "Active weapon lookup requires a ready game-thread player.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPlayerPawn, entities,
                               error) ||
        entities.playerPawn == nullptr) {
        runtime::AssignErrorIfEmpty(error,
                                    "Active weapon lookup rejected a stale PlayerPawn handle.");
        return false;
    }
    const std::optional<entities::EntityHandle> active = weapons->GetActiveWeapon(
        static_cast<entities::EntityHandle>(entities.playerPawnHandle), error);
    if (!active) {
        return false;
    }
    handle = static_cast<std::int32_t>(*active);
    return true;
}

bool PlayerService::GetActiveWeaponName(const PlayerRef& player, std::string& name,
                                        std::string& error) noexcept {
    std::int32_t handle = -1;
    if (!GetActiveWeapon(player, handle, error)) {
        name.clear();
        return false;
    }
    return GetWeaponDesignerName(handle, name, error);
}

bool PlayerService::GetWeaponIdentity(std::int32_t weapon, WeaponIdentity& identity,
                                      std::string& error) noexcept {
    identity.handle = -1;
    identity.className.clear();
    error.clear();
    entities::PlayerWeaponService* weapons = entityServices_.weapons;
    if (!IsReady() || weapons == nullptr) {
        runtime::AssignErrorView(error,
                                 "Weapon identity requires active game-thread player services.");
        return false;
    }
    entities::WeaponIdentity found;
    if (!weapons->GetWeaponIdentity(static_cast<entities::EntityHandle>(weapon), found, error)) {
        return false;
    }
    identity.handle = static_cast<std::int32_t>(found.handle);
    identity.className = std::move(found.className);
    return true;
}

bool PlayerService::GetWeaponDesignerName(std::int32_t weapon, std::string& name,
                                          std::string& error) noexcept {
    name.clear();
    WeaponIdentity identity;
    if (!GetWeaponIdentity(weapon, identity, error)) {
        return false;
    }
    name = std::move(identity.className);
    return true;
}

}  // namespace vorelix::players
