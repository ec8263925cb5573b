#pragma once
// A pawn's weapons as the game holds them: the weapon services' list of weapon handles
// (CPlayer_WeaponServices::m_hMyWeapons, a growable vector) and the virtual slots of the item
// and weapon services objects that give, strip, drop and select weapons, with the arguments
// the game takes.

#include <cstddef>
#include <cstdint>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

// m_hMyWeapons: the number of handles, the storage, and how many handles the storage holds.
struct WeaponHandleVector {
    std::int32_t count = 0;
    std::int32_t reserved0 = 0;
    std::uint32_t* elements = nullptr;
    std::int32_t allocationCount = 0;
    std::int32_t reserved1 = 0;
};
static_assert(sizeof(WeaponHandleVector) == 24);
static_assert(offsetof(WeaponHandleVector, elements) == 8);
static_assert(offsetof(WeaponHandleVector, allocationCount) == 16);

namespace weapon_slot {
// CCSPlayer_ItemServices
inline constexpr std::uint32_t kGiveNamedItem = 23;
inline constexpr std::uint32_t kRemoveWeapons = 27;
// CCSPlayer_WeaponServices
inline constexpr std::uint32_t kDropWeapon = 28;
inline constexpr std::uint32_t kSelectWeapon = 30;
}  // namespace weapon_slot

// (item services, designer name): the weapon entity made and equipped, or null.
using GiveNamedItemFn = void*(VORELIX_GAME_CALL*)(void* item_services, const char* name);
// (item services, 0): every weapon of the pawn removed.
using RemoveWeaponsFn = void(VORELIX_GAME_CALL*)(void* item_services, std::int64_t flags);
// (weapon services, weapon entity, target position or null, velocity or null).
using DropWeaponFn = void(VORELIX_GAME_CALL*)(void* weapon_services, void* weapon,
                                              const void* target, const void* velocity);
// (weapon services, weapon entity, subtype): whether the weapon is now the active one.
using SelectWeaponFn = bool(VORELIX_GAME_CALL*)(void* weapon_services, void* weapon,
                                                std::int32_t subtype);

}  // namespace vorelix::sdk
