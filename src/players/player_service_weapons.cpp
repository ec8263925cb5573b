// PlayerService: a player's weapons, through the PlayerWeaponService of the entity services:
// strip, give, drop and select, the weapon in hand and what a weapon is, its primary-attack
// cooldown and its ammunition. The game's strip, give and drop are called here, each through a
// target the weapon service has checked against the audited server library.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/player_weapon_service.h"
#include "players/player_service.h"
#include "players/player_service_detail.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"
#include "sdk/player_weapons.h"

namespace vorelix::players {
namespace {

using detail::BytesOf;
using entities::PlayerWeaponStatus;
using entities::WeaponCall;

// Field ids of the player Schema table these operations write.
namespace weapon_field {
constexpr std::uint8_t kClip1 = 24;                  // CBasePlayerWeapon::m_iClip1
constexpr std::uint8_t kReserveAmmo = 25;            // CBasePlayerWeapon::m_pReserveAmmo
constexpr std::uint8_t kNextPrimaryAttackTick = 66;  // CBasePlayerWeapon::m_nNextPrimaryAttackTick
}  // namespace weapon_field

constexpr std::size_t kMaxDesignerName = 64;
constexpr std::int32_t kAmmoLimit = 100000;

constexpr std::string_view kNotOwned = "Player does not own the requested weapon.";
constexpr std::string_view kCooldownRefused =
    "Weapon cooldown requires active game-thread player services.";
constexpr std::string_view kAmmoFieldsFailure =
    "Weapon ammo Schema fields are unavailable or unwritable.";

// 1..64 characters, each an ASCII letter, digit or '_': nothing else reaches the game.
bool IsDesignerName(std::string_view name) noexcept {
    return !name.empty() && name.size() <= kMaxDesignerName &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_';
           });
}

// The field's network-state-changed notification; false when no call could be made.
bool Notify(const engine::PlayerSchema& schema, std::uint8_t field_id, void* object) noexcept {
    const engine::PlayerSchemaEntry* entry = schema.Entry(field_id);
    return entry != nullptr && entry->resolved &&
           engine::NotifyNetworkStateChanged(object, entry->offset, entry->hasChainEntity,
                                             entry->plainLayout, entry->chainOffset,
                                             entry->stateChangedIndex);
}

}  // namespace

bool PlayerService::ResolveWeaponPlayer(const PlayerIdentity& identity, std::string_view refused,
                                        bool needs_lifecycle, PlayerEntities& entities,
                                        std::string& error) noexcept {
    if (!IsReady() || entityServices_.weapons == nullptr || !identity.IsComplete() ||
        (needs_lifecycle && entityServices_.lifecycle == nullptr)) {
        runtime::AssignErrorView(error, refused);
        return false;
    }
    return ResolvePlayerEntities(identity, PlayerEntityMode::kPlayerPawn, entities, error);
}

bool PlayerService::RemoveWeapons(const PlayerIdentity& identity, std::string& error) noexcept {
    error.clear();
    ++status_.weaponRemovals;
    const auto fail = [&] {
        ++status_.weaponFailures;
        return false;
    };
    PlayerEntities entities;
    if (!ResolveWeaponPlayer(identity, "Remove weapons requires a current game-thread player.",
                             false, entities, error)) {
        return fail();
    }
    entities::PlayerWeaponService& weapons = *entityServices_.weapons;
    weapons.CountCall(WeaponCall::kRemoveWeapons);
    void* items = nullptr;
    if (!weapons.GetWeaponServices(static_cast<entities::EntityHandle>(entities.playerPawnHandle),
                                   entities::WeaponServicesKind::kItems, items, error)) {
        weapons.CountFailure();
        return fail();
    }
    void* const target = weapons.AuditedTarget(WeaponCall::kRemoveWeapons, items, error);
    if (target == nullptr) {
        return fail();
    }
    reinterpret_cast<sdk::RemoveWeaponsFn>(target)(items, 0);
    weapons.MarkCalled(WeaponCall::kRemoveWeapons);
    weapons.SetStatus(PlayerWeaponStatus::kReady);
    return true;
}

std::optional<std::int32_t> PlayerService::GiveNamedItem(const PlayerIdentity& identity,
                                                         std::string_view designer_name,
                                                         std::string& error) noexcept {
    error.clear();
    ++status_.itemGives;
    const auto fail = [&]() -> std::optional<std::int32_t> {
        ++status_.weaponFailures;
        return std::nullopt;
    };
    PlayerEntities entities;
    if (!ResolveWeaponPlayer(identity, "Give item requires a current game-thread player.", false,
                             entities, error)) {
        return fail();
    }
    entities::PlayerWeaponService& weapons = *entityServices_.weapons;
    weapons.CountCall(WeaponCall::kGiveNamedItem);
    if (!IsDesignerName(designer_name)) {
        weapons.SetStatus(PlayerWeaponStatus::kBadName);
        weapons.CountFailure();
        runtime::AssignErrorView(error, "Give item requires a bounded ASCII designer name.");
        return fail();
    }
    void* items = nullptr;
    if (!weapons.GetWeaponServices(static_cast<entities::EntityHandle>(entities.playerPawnHandle),
                                   entities::WeaponServicesKind::kItems, items, error)) {
        weapons.CountFailure();
        return fail();
    }
    void* const target = weapons.AuditedTarget(WeaponCall::kGiveNamedItem, items, error);
    if (target == nullptr) {
        return fail();
    }
    // The game reads a NUL-terminated name; the bounded name fits the buffer.
    std::array<char, kMaxDesignerName + 1> name{};
    std::memcpy(name.data(), designer_name.data(), designer_name.size());
    void* const item = reinterpret_cast<sdk::GiveNamedItemFn>(target)(items, name.data());
    const entities::EntitySystem* system = weapons.Entities();
    const std::optional<entities::EntityHandle> handle =
        item != nullptr && system != nullptr ? system->HandleOf(item) : std::nullopt;
    if (!handle) {
        weapons.CountFailure();
        weapons.SetStatus(PlayerWeaponStatus::kNoEntityReturned);
        runtime::AssignErrorView(error, "GiveNamedItem did not return a current game entity.");
        return fail();
    }
    weapons.MarkCalled(WeaponCall::kGiveNamedItem);
    weapons.SetStatus(PlayerWeaponStatus::kReady);
    return static_cast<std::int32_t>(*handle);
}

bool PlayerService::ListWeapons(const PlayerIdentity& identity,
                                std::vector<WeaponIdentity>& weapons, std::string& error) noexcept {
    weapons.clear();
    error.clear();
    PlayerEntities entities;
    if (!ResolveWeaponPlayer(identity, "Weapon listing requires a current game-thread player.",
                             false, entities, error)) {
        return false;
    }
    std::vector<entities::WeaponIdentity> listed;
    if (!entityServices_.weapons->ListWeapons(
            static_cast<entities::EntityHandle>(entities.playerPawnHandle), listed, error)) {
        return false;
    }
    try {
        weapons.reserve(listed.size());
        for (entities::WeaponIdentity& weapon : listed) {
            weapons.push_back(
                {static_cast<std::int32_t>(weapon.handle), std::move(weapon.className)});
        }
    } catch (...) {
        weapons.clear();
        runtime::AssignErrorView(error, "Weapon listing could not allocate its result snapshot.");
        return false;
    }
    return true;
}

bool PlayerService::DropWeapon(const PlayerIdentity& identity, std::int32_t weapon,
                               std::string& error) noexcept {
    error.clear();
    ++status_.weaponRemovals;
    const auto fail = [&] {
        ++status_.weaponFailures;
        return false;
    };
    PlayerEntities entities;
    if (!ResolveWeaponPlayer(identity,
                             "Remove weapon requires current game-thread player services.", true,
                             entities, error)) {
        return fail();
    }
    entities::PlayerWeaponService& weapons = *entityServices_.weapons;
    weapons.CountCall(WeaponCall::kDropWeapon);
    const auto refuse = [&](std::string_view sentence) {
        weapons.CountFailure();
        weapons.SetStatus(PlayerWeaponStatus::kStaleHandle);
        runtime::AssignErrorView(error, sentence);
        return fail();
    };
    const entities::EntitySystem* system = weapons.Entities();
    if (system == nullptr) {
        return refuse("Drop weapon requires the active EntitySystem.");
    }
    void* const weaponEntity = system->IsReady() && weapon != -1
                                   ? system->Resolve(static_cast<entities::EntityHandle>(weapon))
                                   : nullptr;
    if (weaponEntity == nullptr) {
        return refuse("Drop weapon rejected a stale weapon handle.");
    }
    void* services = nullptr;
    if (!weapons.GetWeaponServices(static_cast<entities::EntityHandle>(entities.playerPawnHandle),
                                   entities::WeaponServicesKind::kWeapons, services, error)) {
        weapons.CountFailure();
        return fail();
    }
    void* const target = weapons.AuditedTarget(WeaponCall::kDropWeapon, services, error);
    if (target == nullptr) {
        return fail();
    }
    reinterpret_cast<sdk::DropWeaponFn>(target)(services, weaponEntity, nullptr, nullptr);
    weapons.MarkCalled(WeaponCall::kDropWeapon);
    weapons.SetStatus(PlayerWeaponStatus::kReady);
    if (!entityServices_.lifecycle->Remove(static_cast<entities::EntityHandle>(weapon), error)) {
        return fail();
    }
    return true;
}

bool PlayerService::SelectWeapon(const PlayerIdentity& identity, std::int32_t weapon,
                                 std::string& error) noexcept {
    error.clear();
    ++status_.weaponSelections;
    PlayerEntities entities;
    if (!ResolveWeaponPlayer(identity, "Select weapon requires a current game-thread player.",
                             false, entities, error) ||
        !entityServices_.weapons->SelectWeapon(
            static_cast<entities::EntityHandle>(entities.playerPawnHandle),
            static_cast<entities::EntityHandle>(weapon), error)) {
        ++status_.weaponFailures;
        return false;
    }
    return true;
}

bool PlayerService::SelectWeaponByName(const PlayerIdentity& identity,
                                       std::string_view designer_name,
                                       std::string& error) noexcept {
    error.clear();
    ++status_.weaponSelections;
    const auto fail = [&] {
        ++status_.weaponFailures;
        return false;
    };
    PlayerEntities entities;
    if (!ResolveWeaponPlayer(identity,
                             "Select weapon by name requires a current game-thread player.", false,
                             entities, error)) {
        return fail();
    }
    entities::PlayerWeaponService& weapons = *entityServices_.weapons;
    if (!IsDesignerName(designer_name)) {
        weapons.SetStatus(PlayerWeaponStatus::kBadName);
        runtime::AssignErrorView(error, "Weapon lookup requires a bounded ASCII designer name.");
        return fail();
    }
    const auto pawn = static_cast<entities::EntityHandle>(entities.playerPawnHandle);
    std::vector<entities::WeaponIdentity> held;
    if (!weapons.ListWeapons(pawn, held, error)) {
        return fail();
    }
    const auto found =
        std::find_if(held.begin(), held.end(), [&](const entities::WeaponIdentity& weapon) {
            return runtime::EqualsIgnoreCase(weapon.className, designer_name);
        });
    if (found == held.end()) {
        // Asking for a weapon the player does not carry is an answer, not a failure.
        runtime::AssignErrorView(error, kNotOwned);
        return false;
    }
    weapons.SetStatus(PlayerWeaponStatus::kReady);
    if (!weapons.SelectWeapon(pawn, found->handle, error)) {
        return fail();
    }
    return true;
}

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
    if (!ResolvePlayerPawn(player, "Active weapon lookup rejected a stale PlayerPawn handle.",
                           entities, error)) {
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

bool PlayerService::GetWeaponCooldown(std::int32_t weapon, WeaponCooldown& cooldown,
                                      std::string& error) noexcept {
    cooldown = WeaponCooldown{};
    error.clear();
    if (!IsReady() || entityServices_.weapons == nullptr) {
        runtime::AssignErrorView(error, kCooldownRefused);
        return false;
    }
    entities::WeaponCooldownSnapshot snapshot;
    if (!entityServices_.weapons->GetPrimaryAttackCooldown(
            static_cast<entities::EntityHandle>(weapon), snapshot, error)) {
        return false;
    }
    cooldown.nextPrimaryAttackTick = snapshot.nextPrimaryAttackTick;
    cooldown.mapToken = snapshot.mapGeneration;
    return true;
}

bool PlayerService::SetWeaponPrimaryAttackCooldown(std::int32_t weapon,
                                                   const WeaponCooldown& cooldown,
                                                   std::string& error) noexcept {
    error.clear();
    if (!IsReady() || entityServices_.weapons == nullptr) {
        runtime::AssignErrorView(error, kCooldownRefused);
        return false;
    }
    entities::PlayerWeaponService& weapons = *entityServices_.weapons;
    if (!weapons.IsReady() || cooldown.mapToken != weapons.MapGeneration()) {
        weapons.SetStatus(PlayerWeaponStatus::kInactiveMap);
        runtime::AssignErrorView(error, "Weapon cooldown rejected an inactive or different map.");
        return false;
    }
    const auto handle = static_cast<entities::EntityHandle>(weapon);
    entities::WeaponCooldownSnapshot current;
    if (!weapons.GetPrimaryAttackCooldown(handle, current, error)) {
        return false;
    }
    void* const entity = LookupEntity(weapon) ? entitySystem_->LookupHandle(handle) : nullptr;
    if (entity == nullptr) {
        return false;
    }
    if (current.nextPrimaryAttackTick == cooldown.nextPrimaryAttackTick) {
        weapons.SetStatus(PlayerWeaponStatus::kReady);
        return true;
    }
    if (WriteFieldSilently(weapon_field::kNextPrimaryAttackTick, entity,
                           cooldown.nextPrimaryAttackTick)) {
        if (Notify(*playerSchema_, weapon_field::kNextPrimaryAttackTick, entity)) {
            weapons.SetStatus(PlayerWeaponStatus::kReady);
            return true;
        }
        // A change the clients were not told of is undone.
        static_cast<void>(WriteFieldSilently(weapon_field::kNextPrimaryAttackTick, entity,
                                             current.nextPrimaryAttackTick));
        static_cast<void>(Notify(*playerSchema_, weapon_field::kNextPrimaryAttackTick, entity));
    }
    weapons.SetStatus(PlayerWeaponStatus::kFieldInvalid);
    runtime::AssignErrorView(error,
                             "Weapon primary attack cooldown could not be written and notified.");
    return false;
}

bool PlayerService::SetWeaponAmmo(const PlayerIdentity& identity, std::int32_t weapon,
                                  std::int32_t clip, std::int32_t reserve,
                                  std::string& error) noexcept {
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr || clip < 0 ||
        clip > kAmmoLimit || reserve < 0 || reserve > kAmmoLimit) {
        runtime::AssignErrorView(error, "Weapon ammo has an invalid context or value.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kController, entities, error)) {
        return false;
    }
    void* const entity =
        LookupEntity(weapon)
            ? entitySystem_->LookupHandle(static_cast<entities::EntityHandle>(weapon))
            : nullptr;
    if (entity == nullptr) {
        runtime::AssignErrorView(error, "Weapon ammo rejected a stale Weapon handle.");
        return false;
    }
    if (!WriteSchemaField(weapon_field::kClip1, entity, BytesOf(clip), kAmmoFieldsFailure, error)) {
        return false;
    }
    // Two 32-bit reserves; the second is not used by the game's weapons.
    const std::array<std::int32_t, 2> reserves{reserve, 0};
    return WriteSchemaField(weapon_field::kReserveAmmo, entity, BytesOf(reserves),
                            kAmmoFieldsFailure, error);
}

}  // namespace vorelix::players
