#pragma once
// Map names in the forms the drill modules show and request: the canonical name and the display
// name. One rule for the Nades and Spray modules (and the plug-in's notices, which name the map
// too); they differ only in the blanks trimmed from a typed name: the Nades forms trim spaces
// (0x20) alone, the Spray forms every blank of the C locale (" \t\n\v\f\r"). No state; nothing
// throws but the allocation of the result (std::bad_alloc).
// Comparisons and case changes are ASCII only; every other byte passes unchanged.

#include <span>
#include <string>
#include <string_view>

namespace vorelix::training {

// The blanks the Nades forms trim, and those the Spray forms trim.
inline constexpr std::string_view kNadesMapNameBlanks = " ";
inline constexpr std::string_view kSprayMapNameBlanks = " \t\n\v\f\r";

// One row of the map list.
struct NadesMapRow {
    std::string_view mapName;
    std::string_view displayName;
};

// The ten listed maps in the menus' order ("de_dust2" "Dust2" first, "de_vertigo" "Vertigo"
// last); static storage.
std::span<const NadesMapRow> NadesMapList() noexcept;

// Trimmed of the bytes in `blanks` at both ends and lower-cased; a name without '/' that does
// not begin with two letters and '_' (at four characters or more) gets "de_" in front. Empty
// stays empty.
std::string NormalizeMapName(std::string_view map, std::string_view blanks);

// The display name of `map` normalized with `blanks`: the ten listed maps by their table
// ("de_dust2" "Dust2" ...), an empty name "Unknown", any other the normalized name after its last
// '/', without a two-letter prefix and '_', with '_' as spaces and each word capitalised
// ("cs_office" "Office").
std::string MapDisplayName(std::string_view map, std::string_view blanks);

// The Nades forms: spaces alone are trimmed.
inline std::string NormalizeNadesMapName(std::string_view map) {
    return NormalizeMapName(map, kNadesMapNameBlanks);
}
inline std::string GetMapDisplayName(std::string_view map) {
    return MapDisplayName(map, kNadesMapNameBlanks);
}

// The Spray forms: every C-locale blank is trimmed ("\tMirage\n" is "de_mirage").
inline std::string NormalizeSprayMapName(std::string_view map) {
    return NormalizeMapName(map, kSprayMapNameBlanks);
}
inline std::string SprayMapDisplayName(std::string_view map) {
    return MapDisplayName(map, kSprayMapNameBlanks);
}

}  // namespace vorelix::training
