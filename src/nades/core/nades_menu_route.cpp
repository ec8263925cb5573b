/*
 * Works out what a selected menu id asks for, steps through the pages of a lineup list, and makes
 * the ids and labels of its rows. The parser tests exact ids and prefixes in a fixed order and
 * returns a route whose texts are views into the id, so the id must outlive the route. The label
 * functions choose among views of the lineup's texts and copy into a string only at the end. No
 * state is kept between calls.
 */
#include "nades/core/nades_menu_route.h"

#include <array>

#include "nades/tools/nades_text.h"

namespace vorelix::nades {
namespace {

struct NadesMenuPageIdRow {
    std::string_view id;
    NadesMenuPage page;
};

// Main and MultiItem have no row here, so no id opens them through kOpenPage.
constexpr std::array<NadesMenuPageIdRow, 6> kNadesMenuPageIds = {{
    {"page:modules", NadesMenuPage::Modules},
    {"page:maps", NadesMenuPage::Maps},
    {"page:loadout", NadesMenuPage::Loadout},
    {"page:primary", NadesMenuPage::LoadoutPrimary},
    {"page:secondary", NadesMenuPage::LoadoutSecondary},
    {"page:knife", NadesMenuPage::LoadoutKnife},
}};

constexpr std::string_view kRouteItemPrefix = "item:";
constexpr std::string_view kRouteMapPrefix = "map:";
constexpr std::string_view kRouteModulePrefix = "module:";

bool RouteHasText(std::string_view text) noexcept {
    return !TrimWhitespace(text).empty();
}

}  // namespace

NadesMenuRoute ParseNadesMenuRoute(std::string_view id, NadesMenuPage shown,
                                   std::uint64_t item_count) noexcept {
    NadesMenuRoute route;
    // Lineup ids count only while the multi-item page is shown. On another page "item:3" passes
    // every test below unmatched and keeps the default kOther.
    const bool multi_item = shown == NadesMenuPage::MultiItem;
    if (multi_item && id == "lineups:previous") {
        route.kind = NadesMenuRouteKind::kLineupsPrevious;
        return route;
    }
    if (multi_item && id == "lineups:next") {
        route.kind = NadesMenuRouteKind::kLineupsNext;
        return route;
    }
    for (const NadesMenuPageIdRow& row : kNadesMenuPageIds) {
        if (id == row.id) {
            route.kind = NadesMenuRouteKind::kOpenPage;
            route.page = row.page;
            return route;
        }
    }
    if (id == "back") {
        route.kind = NadesMenuRouteKind::kBack;
        return route;
    }
    if (multi_item && id.starts_with(kRouteItemPrefix)) {
        std::uint64_t index = 0;
        // With 5 lineups "item:4" gives kItem, while "item:5" and "item:x" give kItemInvalid, so
        // the caller can tell a bad index from an unknown id.
        if (ParseItemSelectionId(id, item_count, index)) {
            route.kind = NadesMenuRouteKind::kItem;
            route.item = index;
        } else {
            route.kind = NadesMenuRouteKind::kItemInvalid;
        }
        return route;
    }
    if (id == "close") {
        route.kind = NadesMenuRouteKind::kClose;
    } else if (id == "stop") {
        route.kind = NadesMenuRouteKind::kStop;
    } else if (id == "reload") {
        route.kind = NadesMenuRouteKind::kReload;
    } else if (id.starts_with(kRouteMapPrefix)) {
        route.kind = NadesMenuRouteKind::kMap;
        route.argument = id.substr(kRouteMapPrefix.size());
    } else if (id.starts_with(kRouteModulePrefix)) {
        route.kind = NadesMenuRouteKind::kModule;
        route.argument = id.substr(kRouteModulePrefix.size());
    } else if (std::optional<NadesLoadoutMenuId> loadout = ParseLoadoutMenuChoice(id)) {
        // Only the prefix is checked here: "primary:abc" is routed as well. The number still has
        // to go through ParseLoadoutChoiceIndex, which needs the slot's choice count.
        route.kind = NadesMenuRouteKind::kLoadout;
        route.argument = loadout->number;
        route.loadout = loadout;
    }
    return route;
}

std::optional<std::uint64_t> StepLineupPage(std::uint64_t page, std::uint64_t item_count,
                                            bool forward) noexcept {
    // For 130 lineups there are 3 pages: forward from page 1 gives 2, forward from page 2 gives
    // none.
    const std::uint64_t pages = ComputeMenuPageCount(item_count);
    if (forward) {
        if (page + 1 < pages) {
            return page + 1;
        }
        return std::nullopt;
    }
    // A page left beyond the end by a list that shrank gives none as well; ClampLineupPage brings
    // such a page back into range first.
    if (page > 0 && page < pages) {
        return page - 1;
    }
    return std::nullopt;
}

std::uint64_t ClampLineupPage(std::uint64_t page, std::uint64_t item_count) noexcept {
    const std::uint64_t pages = ComputeMenuPageCount(item_count);
    // There is at least one page, so an empty list gives page 0 and the subtraction cannot wrap.
    return page < pages ? page : pages - 1;
}

std::string LineupItemId(std::uint64_t index) {
    return std::string(kRouteItemPrefix).append(std::to_string(index));
}

namespace {

std::string_view RouteLabelText(const NadesItem& item, std::string_view locale) noexcept {
    if (const NadesItemTranslation* t = FindNadesItemTranslation(item, locale)) {
        // A "pro" lineup whose menuName is blank still gets the translated name below.
        if (EqualsIgnoreCase(item.sourceType, "pro") && RouteHasText(t->menuName)) {
            return t->menuName;
        }
        if (RouteHasText(t->name)) {
            return t->name;
        }
    }
    if (RouteHasText(item.type)) {
        return item.type;
    }
    // Unlike the texts above, the id is tested only for being empty, so one of mere white space is
    // used as it is.
    if (!item.id.empty()) {
        return item.id;
    }
    return "Unnamed lineup";
}

}  // namespace

std::string LineupChoiceLabel(const NadesItem& item, std::string_view locale) {
    std::string_view text = RouteLabelText(item, locale);
    if (text.size() > kLineupLabelMaxBytes) {
        // This is the first byte to be dropped, and the size test ensures it exists. If a
        // three-byte character covers bytes 179 to 181, byte 180 is a continuation byte, so the
        // cut moves back to 179 and the whole character goes.
        std::size_t cut = kLineupLabelMaxBytes;
        // Back off continuation bytes (10xxxxxx) so no character is split.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
            --cut;
        }
        text = text.substr(0, cut);
    }
    return std::string(text);
}

std::string LineupChoiceTitle(std::span<const NadesItem> items, std::string_view locale) {
    std::string_view title;
    for (const NadesItem& item : items) {
        const NadesItemTranslation* t = FindNadesItemTranslation(item, locale);
        const std::string_view description =
            t != nullptr ? TrimWhitespace(t->description) : std::string_view();
        if (!EqualsIgnoreCase(item.sourceType, "pro") || description.empty()) {
            return {};
        }
        // An empty title can stand for "none taken yet", because an empty description has already
        // returned above.
        if (title.empty()) {
            title = description;
        } else if (title != description) {
            return {};
        }
    }
    return std::string(title);
}

std::string LineupSelectorTitle(i18n::Localizer* localizer, std::string_view locale,
                                std::string builder_title) {
    std::string title =
        TranslateOrFallback(localizer, locale, "nades.selector.title", builder_title);
    // Covers a lookup that comes back empty, so the builder's title is used then too.
    return title.empty() ? builder_title : title;
}

}  // namespace vorelix::nades
