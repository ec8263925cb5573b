#pragma once
// The Nades loadout's items beside the weapons, and its menu's choice ids, without side effects:
// "primary:N", "secondary:N" and "knife:N" name the N-th row (from 0, in decimal) of the slot's
// weapon choices for the module. The prefixes are matched byte for byte (no case folding, no white
// space), and the number must be a plain run of decimal digits that fills the rest of the id. Pure;
// any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "training/loadout/weapon_catalog.h"

namespace vorelix::nades {

// The items every entry loadout gives beside the three weapons, in the order they are given.
inline constexpr std::array<std::string_view, 6> kNadesEntryLoadoutExtras = {
    "item_assaultsuit", "weapon_smokegrenade", "weapon_flashbang",
    "weapon_hegrenade", "weapon_molotov",      "weapon_incgrenade",
};

// One loadout slot of the menu: its id prefix and the key of its label.
struct NadesLoadoutSlotRow {
    training::WeaponSlot slot = training::WeaponSlot::kPrimary;
    std::string_view prefix;
    std::string_view labelKey;
};

inline constexpr std::array<NadesLoadoutSlotRow, 3> kNadesLoadoutSlots = {{
    {training::WeaponSlot::kPrimary, "primary:", "common.playerLoadout.primary"},
    {training::WeaponSlot::kSecondary, "secondary:", "common.playerLoadout.secondary"},
    {training::WeaponSlot::kKnife, "knife:", "common.playerLoadout.knife"},
}};

// A menu id split into the slot its prefix names and the text after the prefix.
struct NadesLoadoutMenuId {
    const NadesLoadoutSlotRow* row = nullptr;  // into kNadesLoadoutSlots
    std::string_view number;                   // a view into the id
};

// The slot whose prefix starts `id`; none when no prefix does (the id is no loadout choice).
std::optional<NadesLoadoutMenuId> ParseLoadoutMenuChoice(std::string_view id) noexcept;

// The index `number` names when it is a non-empty run of decimal digits only and below
// `choice_count`; none otherwise (signs, white space, other bytes and values too large for any
// index included).
std::optional<std::size_t> ParseLoadoutChoiceIndex(std::string_view number,
                                                   std::size_t choice_count) noexcept;

}  // namespace vorelix::nades
