#pragma once
// The grenade catalogue: the weapon class of a lineup's free-form grenade type, the world model
// and marker colour of a class, the short labels of lineups and lineup spots shown in the world,
// and the test a world position passes before any entity is put there.
//
// A grenade class is a lower-case weapon class of the game. The six canonical ones are
// "weapon_smokegrenade", "weapon_flashbang", "weapon_hegrenade", "weapon_decoy",
// "weapon_molotov" and "weapon_incgrenade"; any other name of 7 or more bytes beginning
// "weapon_" is a class of its own, with the fallback model, colour and label. Markers show the
// molotov as the incendiary grenade: both are fire.
//
// Wherever these functions trim, they drop leading and trailing bytes of value 0x20 and below
// (spaces and control bytes; bytes of 0x80 and above stay), and a text counts as blank when it
// has no byte above 0x20. Case is folded for 'A'..'Z' only.
//
// Pure functions with no state; any thread. Nothing throws but the allocation of a returned text
// (std::bad_alloc).

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/world_position.h"

namespace vorelix::nades {

struct NadesCluster;
struct NadesItem;

// Four colour bytes in the order the game's colour fields store them.
struct GrenadeMarkerColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    bool operator==(const GrenadeMarkerColor&) const = default;
};

// The class of a grenade name that is already trimmed and lower-cased: by the alias table
// ("smoke", "smokegrenade" -> "weapon_smokegrenade"; "flash", "flashbang" -> "weapon_flashbang";
// "weapon_grenade", "he", "hegrenade", "grenade" -> "weapon_hegrenade"; "decoy"; "molotov";
// "incendiary", "inc" -> "weapon_incgrenade"; each canonical class to itself), else the name
// itself when it has 7 or more bytes and begins "weapon_", else "weapon_smokegrenade" (the empty
// name included). The lineup texts fold the type's case alike but trim only white space.
std::string CanonicalGrenadeClass(std::string folded_name);

// CanonicalGrenadeClass of `name` trimmed and lower-cased.
std::string NormalizeGrenadeName(std::string_view name);

// NormalizeGrenadeName, with "weapon_molotov" shown as "weapon_incgrenade".
std::string NormalizeMarkerGrenadeClass(std::string_view name);

// The marker class of the cluster's first lineup's type; "weapon_smokegrenade" when it has none.
std::string GetClusterMarkerGrenadeClass(const NadesCluster& cluster);

// The world model of a class, matched exactly (no normalising): the smoke grenade's, the
// flashbang's, the HE grenade's and the decoy's under "weapons/models/grenade/"; the incendiary
// grenade's ("weapons/models/grenade/incendiary/weapon_incendiarygrenade.vmdl") for every other
// text, the molotov included. A view of a constant.
std::string_view GetGrenadeWorldModel(std::string_view grenade_class) noexcept;

// The marker colour of a class, matched exactly: smoke 0,191,255; flashbang 144,238,144; HE
// 147,112,219; decoy 218,165,32; molotov and incendiary 255,69,0; any other text white; all
// opaque.
GrenadeMarkerColor GetGrenadeMarkerColor(std::string_view grenade_class) noexcept;

// The name of the lineup's first translation, in data order, whose trimmed locale equals the
// trimmed `locale` ignoring case and whose name is not blank; the name as stored. Empty when no
// entry matches.
std::string FindLineupTranslationName(const NadesItem& item, std::string_view locale);

// The lineup's name as the world labels show it, never empty; the first rule that gives a text:
// the translation of `locale` when it is not empty; for a trimmed locale of two or more bytes
// beginning "zh" in any case, that of "zh-CN", then "zh"; that of "en"; the first non-blank
// translated name; the type when not blank; the id when not empty; "Unnamed lineup".
std::string GetLineupLabel(const NadesItem& item, std::string_view locale);

// The short label of a lineup's grenade (of a smoke grenade when `item` is null): "SMK", "FL",
// "HE", "DEC", "FIRE" (molotov and incendiary), or in Chinese, for a trimmed locale of two or
// more bytes beginning "zh" in any case, "烟", "闪", "雷", "诱", "火". Another class is labelled
// with GetLineupLabel of the item.
std::string GetGrenadeShortLabel(const NadesItem* item, std::string_view locale);

// The world text of a lineup spot: the short label of its first lineup (of none when it has
// none), and for more than one lineup " x" and their count: "SMK x3".
std::string GetClusterLabel(const NadesCluster& cluster, std::string_view locale);

// Each of x, y, z finite and at most 10,000,000 in magnitude.
using runtime::IsFiniteWorldPosition;

}  // namespace vorelix::nades
