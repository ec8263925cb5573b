#pragma once
// What the lineup selector panel shows, built from the lineups of one spot (a NadesCluster), the
// multi-item centre menu page that lists them (Nades menu page 7) and the menu's cursor: a title,
// the lineup count, a window of five rows around the cursor (a grenade icon class, a number and a
// name per lineup; the paging rows with their labels), a range text and the labels of the
// navigation hints. Texts go through the locale and the localizer with English fallbacks.
//
// Pure functions; any thread; nothing throws. Comparisons are ASCII case-insensitive; white space
// is space, tab, line feed, vertical tab, form feed and carriage return.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nades/tools/nades_lineup_data.h"
#include "ui/menu_page.h"

namespace vorelix::i18n {
class Localizer;
}

namespace vorelix::nades {

inline constexpr std::size_t kNadesLineupRows = 5;

// The grenade icon classes, in the order the panel switches them.
inline constexpr std::array<std::string_view, 7> kGrenadeIconClasses = {
    "IconSmoke", "IconFlash", "IconHe", "IconMolotov", "IconInc", "IconDecoy", "IconGeneric"};
inline constexpr std::string_view kGenericGrenadeIcon = "IconGeneric";

// The grenade type names the panels know and their icon classes, in match order; any other type
// shows kGenericGrenadeIcon.
struct GrenadeIconRow {
    std::string_view type;
    std::string_view iconClass;
};
inline constexpr std::array<GrenadeIconRow, 11> kGrenadeIconRows = {{
    {"smoke", "IconSmoke"},
    {"smokegrenade", "IconSmoke"},
    {"flash", "IconFlash"},
    {"flashbang", "IconFlash"},
    {"he", "IconHe"},
    {"hegrenade", "IconHe"},
    {"grenade", "IconHe"},
    {"molotov", "IconMolotov"},
    {"incendiary", "IconInc"},
    {"incgrenade", "IconInc"},
    {"decoy", "IconDecoy"},
}};

// The ids of the multi-item page's paging rows.
inline constexpr std::string_view kLineupsPreviousId = "lineups:previous";
inline constexpr std::string_view kLineupsNextId = "lineups:next";

struct NadesLineupViewRow {
    // The row shows a menu item.
    bool visible = false;
    // The row's item is the cursor's.
    bool selected = false;
    // The row is a paging item.
    bool navigation = false;
    // The row's item in the menu page.
    std::uint64_t menuIndex = 0;
    // The row's lineup in the cluster (lineup rows only).
    std::optional<std::uint64_t> itemIndex;
    // The lineup's number (item index + 1) in decimal; empty for a paging row.
    std::string number;
    // The lineup's name, or the paging item's label.
    std::string name;
    std::string iconClass = std::string(kGenericGrenadeIcon);
};

// A fresh view: empty texts, five invisible rows with the generic icon.
struct NadesLineupView {
    std::string title;
    std::string count;
    // "Showing FIRST–LAST of N"; empty when every lineup fits the window and nothing pages.
    std::string range;
    std::string previous;
    std::string next;
    std::string confirm;
    std::string close;
    std::string back;
    std::array<NadesLineupViewRow, kNadesLineupRows> rows;
};

// Both texts without white space at either end, equal ignoring ASCII case.
bool EqualsTrimmedIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept;

// The icon class of a grenade type: trimmed, a leading "weapon_" (any case) dropped, then
// "smoke"/"smokegrenade" IconSmoke, "flash"/"flashbang" IconFlash, "he"/"hegrenade"/"grenade"
// IconHe, "molotov" IconMolotov, "incendiary"/"incgrenade" IconInc, "decoy" IconDecoy, anything
// else IconGeneric.
std::string_view GrenadeIconClass(std::string_view type) noexcept;

// A lineup's label, the centre menu's rule. The translation: the one whose locale key equals
// `locale` (trimmed, any case; an empty locale matches nothing), else the part of `locale` before
// its first '-', else for a locale whose first two bytes trim to "zh" "zh-CN" then "zh", else
// "en", else the first. Of that translation its menuName for a lineup of sourceType "pro" (any
// case), else its name, when the text has more than white space; else the item's type when it
// has, else its id when non-empty, else "Unnamed lineup". The text is returned as stored, a view
// into the item (or of a constant) that lives as long as the item does.
std::string_view ResolveLineupMenuName(const NadesItem& item, std::string_view locale) noexcept;

// Builds the view of `cluster` listed by the multi-item `menu` with the cursor on item `cursor`.
// `view` is reset first, `error` cleared. False with
// - "Nades lineup view requires a valid cluster and selected menu entry." for a cluster without
//   lineups, a menu without items or over 64 items, or a cursor past the items or on a disabled
//   one;
// - "Nades lineup menu contains an invalid item index." when an item is neither a paging row nor
//   an "item:" id below the cluster's lineup count;
// - "Nades lineup view allocation failed." when memory runs out.
bool BuildNadesLineupView(const NadesCluster& cluster, const ui::MenuPage& menu,
                          std::uint64_t cursor, i18n::Localizer* localizer, std::string_view locale,
                          NadesLineupView& view, std::string& error) noexcept;

}  // namespace vorelix::nades
