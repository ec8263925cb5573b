/*
 * Turns a menu page, its cursor and the cluster it lists into the texts and rows of the selector
 * panel. BuildNadesLineupView checks the whole input first, and BuildView then relies on those
 * checks: it reads menu items and lineups without testing their indexes again. For each lineup row
 * in the window, ResolveLineupMenuName picks the label and GrenadeIconClass the icon. No state is
 * kept between calls, and the caller's view receives the result only when it is complete.
 */
#include "nades/core/nades_lineup_view.h"

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "nades/core/nades_menu_page.h"
#include "nades/tools/nades_text.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kInvalidViewSelection =
    "Nades lineup view requires a valid cluster and selected menu entry.";
constexpr std::string_view kInvalidItemIndex = "Nades lineup menu contains an invalid item index.";
constexpr std::string_view kViewAllocationFailed = "Nades lineup view allocation failed.";
constexpr std::string_view kUnnamedLineup = "Unnamed lineup";
constexpr std::string_view kWeaponPrefix = "weapon_";

bool IsPagingId(std::string_view id) noexcept {
    return id == kLineupsPreviousId || id == kLineupsNextId;
}

bool HasText(std::string_view text) noexcept {
    return !TrimWhitespace(text).empty();
}

// The first translation whose locale key matches `locale`; an empty locale matches nothing.
const NadesItemTranslation* FindEntry(const std::vector<NadesItemTranslation>& translations,
                                      std::string_view locale) noexcept {
    // Without this test an empty locale would match an entry whose own key is blank. It also
    // covers a locale that starts with a dash, whose part before the dash is empty.
    if (locale.empty()) {
        return nullptr;
    }
    for (const NadesItemTranslation& entry : translations) {
        if (EqualsTrimmedIgnoreAsciiCase(entry.locale, locale)) {
            return &entry;
        }
    }
    return nullptr;
}

// Tries ever looser matches. For "pt-BR" the order is "pt-BR", "pt", "en", then the first entry.
// For "zh-TW" it is "zh-TW", "zh", "zh-CN", so a plain "zh" entry wins over "zh-CN" there.
const NadesItemTranslation* SelectTranslation(const NadesItem& item,
                                              std::string_view locale) noexcept {
    const std::vector<NadesItemTranslation>& translations = item.translations;
    if (const NadesItemTranslation* hit = FindEntry(translations, locale)) {
        return hit;
    }
    if (const std::size_t dash = locale.find('-'); dash != std::string_view::npos) {
        if (const NadesItemTranslation* hit = FindEntry(translations, locale.substr(0, dash))) {
            return hit;
        }
    }
    // Also catches forms without a dash, such as "zh_TW", which the step above leaves alone; for
    // those "zh-CN" is tried before "zh".
    if (locale.size() >= 2 && EqualsTrimmedIgnoreAsciiCase(locale.substr(0, 2), "zh")) {
        for (const std::string_view chinese : {std::string_view("zh-CN"), std::string_view("zh")}) {
            if (const NadesItemTranslation* hit = FindEntry(translations, chinese)) {
                return hit;
            }
        }
    }
    if (const NadesItemTranslation* hit = FindEntry(translations, "en")) {
        return hit;
    }
    // Null only when the item has no translations at all.
    return translations.empty() ? nullptr : &translations.front();
}

// Needs input that BuildNadesLineupView has accepted: a cursor inside the menu, and item ids that
// are paging ids or parse to a lineup of this cluster. It may throw when memory runs out; the
// caller catches that.
NadesLineupView BuildView(const NadesCluster& cluster, const ui::MenuPage& menu,
                          std::uint64_t cursor, i18n::Localizer* localizer,
                          std::string_view locale) {
    NadesLineupView view;
    const std::string total = std::to_string(cluster.items.size());
    const std::array<std::string_view, 1> countArgs = {total};
    view.title = TranslateOrFallback(localizer, locale, "nades.selector.title", "Choose lineup");
    view.count =
        FormatLocalized(localizer, locale, "nades.selector.count", countArgs, total + " lineups");
    view.previous = TranslateOrFallback(localizer, locale, "nades.selector.previous", "Previous");
    view.next = TranslateOrFallback(localizer, locale, "nades.selector.next", "Next");
    view.confirm = TranslateOrFallback(localizer, locale, "nades.selector.confirm", "Select");
    view.close = TranslateOrFallback(localizer, locale, "nades.selector.close", "Close");
    view.back = TranslateOrFallback(localizer, locale, "nades.selector.back", "Back");

    const std::uint64_t items = menu.items.size();
    const std::uint64_t rows = std::min<std::uint64_t>(items, kNadesLineupRows);
    const std::uint64_t half = rows / 2;
    // Centres the window on the cursor and holds it inside the menu. With 12 items, rows is 5 and
    // half is 2: cursor 6 gives start 4 (items 4 to 8), cursor 11 gives min(9, 7) = 7 (items 7 to
    // 11), and cursor 1 gives 0. Comparing before subtracting keeps the unsigned difference from
    // wrapping below zero.
    const std::uint64_t start = std::min(cursor > half ? cursor - half : 0, items - rows);
    // Both point into view.rows, a fixed array that does not move while the rows are filled, and
    // are used only before the view is returned.
    const NadesLineupViewRow* firstLineup = nullptr;
    const NadesLineupViewRow* lastLineup = nullptr;
    for (std::uint64_t r = 0; r < rows; ++r) {
        NadesLineupViewRow& row = view.rows[r];
        const std::uint64_t m = start + r;
        const ui::MenuItem& item = menu.items[m];
        row.visible = true;
        row.selected = m == cursor;
        row.menuIndex = m;
        if (IsPagingId(item.id)) {
            row.navigation = true;
            row.name = item.label;
            continue;
        }
        std::uint64_t index = 0;
        // The result can be ignored because the same id was already parsed against the same lineup
        // count, so index is valid for the cluster.
        static_cast<void>(ParseItemSelectionId(item.id, cluster.items.size(), index));
        const NadesItem& lineup = cluster.items[index];
        row.itemIndex = index;
        row.number = std::to_string(index + 1);
        row.name = ResolveLineupMenuName(lineup, locale);
        row.iconClass = GrenadeIconClass(lineup.type);
        if (firstLineup == nullptr) {
            firstLineup = &row;
        }
        lastLineup = &row;
    }

    // Looks at the whole menu rather than the window, so the range text does not come and go as
    // paging rows scroll out of sight.
    const bool paging = std::any_of(menu.items.begin(), menu.items.end(),
                                    [](const ui::MenuItem& item) { return IsPagingId(item.id); });
    // A window holding only paging rows has no lineup numbers to show, so the range stays empty.
    // Otherwise it spans the lineups in the window, not the page: 12 lineups listed in cluster
    // order without paging rows, with the cursor on item 6, give 5 to 9 of 12.
    if (firstLineup != nullptr && (cluster.items.size() > kNadesLineupRows || paging)) {
        const std::array<std::string_view, 3> rangeArgs = {firstLineup->number, lastLineup->number,
                                                           total};
        view.range = FormatLocalized(localizer, locale, "nades.selector.range", rangeArgs,
                                     // U+2013, an en dash, in UTF-8.
                                     "Showing " + firstLineup->number + "\xE2\x80\x93" +
                                         lastLineup->number + " of " + total);
    }
    return view;
}

}  // namespace

// Only the ends are trimmed; white space inside a text still counts.
bool EqualsTrimmedIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept {
    return EqualsIgnoreAsciiCase(TrimWhitespace(a), TrimWhitespace(b));
}

std::string_view GrenadeIconClass(std::string_view type) noexcept {
    std::string_view name = TrimWhitespace(type);
    // The prefix is seven characters long, so the name must have at least that many. "
    // weapon_SmokeGrenade " is trimmed and cut to "SmokeGrenade", which gives IconSmoke; "weapon_"
    // alone becomes empty and falls through to the generic icon.
    if (name.size() > 6 &&
        EqualsIgnoreAsciiCase(name.substr(0, kWeaponPrefix.size()), kWeaponPrefix)) {
        name.remove_prefix(kWeaponPrefix.size());
    }
    for (const GrenadeIconRow& row : kGrenadeIconRows) {
        if (EqualsTrimmedIgnoreAsciiCase(name, row.type)) {
            return row.iconClass;
        }
    }
    return kGenericGrenadeIcon;
}

std::string_view ResolveLineupMenuName(const NadesItem& item, std::string_view locale) noexcept {
    // Only the one selected translation is consulted. If its texts are blank, the label falls back
    // to the item's type, not to another language.
    if (const NadesItemTranslation* entry = SelectTranslation(item, locale)) {
        // The source type is compared untrimmed, so "PRO" counts and "pro " does not. A pro lineup
        // with a blank menuName still gets the translation's name.
        if (EqualsIgnoreAsciiCase(item.sourceType, "pro") && HasText(entry->menuName)) {
            return entry->menuName;
        }
        if (HasText(entry->name)) {
            return entry->name;
        }
    }
    if (HasText(item.type)) {
        return item.type;
    }
    // Tests for empty rather than blank, so an id made of white space is returned as it is.
    if (!item.id.empty()) {
        return item.id;
    }
    return kUnnamedLineup;
}

bool BuildNadesLineupView(const NadesCluster& cluster, const ui::MenuPage& menu,
                          std::uint64_t cursor, i18n::Localizer* localizer, std::string_view locale,
                          NadesLineupView& view, std::string& error) noexcept {
    error.clear();
    try {
        // Inside the try because a fresh view constructs strings, which may allocate.
        view = NadesLineupView{};
        // The order matters: the cursor is compared with the item count before the item under it
        // is read.
        if (cluster.items.empty() || menu.items.empty() || menu.items.size() > ui::kMaxMenuItems ||
            cursor >= menu.items.size() || !menu.items[cursor].enabled) {
            runtime::AssignErrorView(error, kInvalidViewSelection);
            return false;
        }
        // Checks every item, not just those in the window, so whether a menu is accepted for its
        // ids does not depend on where the cursor stands.
        for (const ui::MenuItem& item : menu.items) {
            std::uint64_t index = 0;
            if (!IsPagingId(item.id) &&
                !ParseItemSelectionId(item.id, cluster.items.size(), index)) {
                runtime::AssignErrorView(error, kInvalidItemIndex);
                return false;
            }
        }
        view = BuildView(cluster, menu, cursor, localizer, locale);
        return true;
    } catch (const std::exception&) {
        // The view is still the fresh one: the built view replaces it only once complete.
        runtime::AssignErrorView(error, kViewAllocationFailed);
        return false;
    }
}

}  // namespace vorelix::nades
