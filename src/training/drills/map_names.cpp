/*
 * Turns a raw map name into a canonical lower-case one and into a title for players.
 * MapDisplayName normalizes first, then looks the result up in the fixed table, and builds a title
 * from the name itself only when no row matches.
 */
#include "training/drills/map_names.h"

#include <array>
#include <cstddef>

#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

// The listed maps, in the menus' order.
constexpr std::array<NadesMapRow, 10> kMapDisplayNames = {{
    {"de_dust2", "Dust2"},
    {"de_mirage", "Mirage"},
    {"de_inferno", "Inferno"},
    {"de_ancient", "Ancient"},
    {"de_nuke", "Nuke"},
    {"de_anubis", "Anubis"},
    {"de_overpass", "Overpass"},
    {"de_train", "Train"},
    {"de_cache", "Cache"},
    {"de_vertigo", "Vertigo"},
}};

constexpr bool IsAsciiLetter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr char ToLowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Changes ASCII letters only; other bytes, such as those of UTF-8 sequences, pass through
// unchanged.
constexpr char ToUpperAscii(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "de_", "cs_", "ar_": two letters and '_' in front of at least one more character.
constexpr bool HasMapPrefix(std::string_view name) noexcept {
    return name.size() >= 4 && IsAsciiLetter(name[0]) && IsAsciiLetter(name[1]) && name[2] == '_';
}

}  // namespace

std::span<const NadesMapRow> NadesMapList() noexcept {
    return kMapDisplayNames;
}

std::string NormalizeMapName(std::string_view map, std::string_view blanks) {
    const std::size_t first = map.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // The last search cannot fail here, because a character outside blanks was already found.
    map = map.substr(first, map.find_last_not_of(blanks) - first + 1);
    std::string name(map);
    for (char& c : name) {
        c = ToLowerAscii(c);
    }
    // A name holding a path is kept whole, since a prefix in front of its first folder would alter
    // the path. A bare "Dust2" becomes "de_dust2", while "cs_office" stays as it is.
    if (name.find('/') != std::string::npos || HasMapPrefix(name)) {
        return name;
    }
    return "de_" + name;
}

std::string MapDisplayName(std::string_view map, std::string_view blanks) {
    std::string name = NormalizeMapName(map, blanks);
    for (const NadesMapRow& row : kMapDisplayNames) {
        if (runtime::EqualsIgnoreCase(name, row.mapName)) {
            return std::string(row.displayName);
        }
    }
    if (name.empty()) {
        return "Unknown";
    }
    const std::size_t slash = name.rfind('/');
    // A name ending in '/' keeps its path, as cutting there would leave nothing to show.
    if (slash != std::string::npos && slash + 1 < name.size()) {
        name.erase(0, slash + 1);
    }
    // This also removes the "de_" that normalizing added to a bare name. "workshop/1/de_my_map" is
    // cut to "de_my_map", then "my_map", and ends as "My Map".
    if (HasMapPrefix(name)) {
        name.erase(0, 3);
    }
    bool word_start = true;
    for (char& c : name) {
        if (c == '_') {
            c = ' ';
        }
        if (c == ' ') {
            word_start = true;
            // word_start stays set across a run of spaces or underscores, so the next other
            // character is the one raised.
            continue;
        }
        c = word_start ? ToUpperAscii(c) : ToLowerAscii(c);
        word_start = false;
    }
    return name;
}

}  // namespace vorelix::training
