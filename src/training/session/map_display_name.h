#pragma once
// Map names in the Nades module's forms: the canonical name and the display name. They sit
// below the modules because the plug-in's notices name the map too; the Nades core calls them
// as its own (nades/tools/nades_text.h). No state; nothing throws.
// Comparisons and case changes are ASCII only; every other byte passes unchanged.

#include <span>
#include <string>
#include <string_view>

namespace vorelix::training {

// One row of the Nades map list.
struct NadesMapRow {
    std::string_view mapName;
    std::string_view displayName;
};

// The ten Nades maps in the Nades menu's order ("de_dust2" "Dust2" first, "de_vertigo"
// "Vertigo" last); static storage.
std::span<const NadesMapRow> NadesMapList() noexcept;

// Trimmed of spaces (0x20 only) and lower-cased; a name without '/' that does not begin with
// two letters and '_' (at four characters or more) gets "de_" in front. Empty stays empty.
std::string NormalizeNadesMapName(std::string_view map);

// The display name of `map`: the ten Nades maps by their table ("de_dust2" "Dust2" ...), an
// empty name "Unknown", any other the normalized name after its last '/', without a two-letter
// prefix and '_', with '_' as spaces and each word capitalised ("cs_office" "Office").
std::string GetMapDisplayName(std::string_view map);

}  // namespace vorelix::training
