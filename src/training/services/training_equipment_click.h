#pragma once
// The equipment panel's click ids and the modules that have the panel: pure look-ups over
// constant tables, callable from any thread. Nothing here allocates or throws.
//
// A click's button text is one of "equipment_close", "equipment_tab_weapons",
// "equipment_tab_knives", or a weapon button: "equipment_primary_", "equipment_secondary_" or
// "equipment_knife_" followed by a catalogue row index in canonical decimal (no sign, no leading
// zero, below the row count of that table). Any other text is no click of the panel.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "training/loadout/weapon_catalog.h"

namespace vorelix::training {

// The loadout slot a weapon button names.
enum class EquipmentSlotKind : std::uint8_t { kPrimary = 0, kSecondary = 1, kKnife = 2 };

inline constexpr std::string_view kEquipmentCloseClick = "equipment_close";
inline constexpr std::string_view kEquipmentWeaponsTabClick = "equipment_tab_weapons";
inline constexpr std::string_view kEquipmentKnivesTabClick = "equipment_tab_knives";
inline constexpr std::string_view kEquipmentPrimaryPrefix = "equipment_primary_";
inline constexpr std::string_view kEquipmentSecondaryPrefix = "equipment_secondary_";
inline constexpr std::string_view kEquipmentKnifePrefix = "equipment_knife_";

// A weapon button: its slot kind, its index in that slot's catalogue table and the row there.
struct EquipmentWeaponClick {
    EquipmentSlotKind kind = EquipmentSlotKind::kPrimary;
    std::size_t index = 0;
    WeaponCatalogRow row;
};

// The weapon button `id` names; none for any other text.
std::optional<EquipmentWeaponClick> ParseEquipmentClickId(std::string_view id) noexcept;

// `id` is one of the panel's click ids: close, a tab, or a weapon button.
bool IsEquipmentClickId(std::string_view id) noexcept;

// The modules that have the panel, by exact name: "Nades", "PreAim", "SprayControl",
// "SniperTraining", "DevSceneEditor".
bool IsEquipmentModule(std::string_view module) noexcept;

}  // namespace vorelix::training
