#pragma once
// The item ids of the Nades menus, both ways: the ids and labels the multi-item page gives a
// spot's lineups, and the route a selected id takes. Ids are compared byte for byte (no case
// folding, no white space); a lineup index is accepted only below the spot's lineup count, a
// page step only inside the page count. Pure; any thread; nothing throws but the label and title
// texts' allocation (std::bad_alloc).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nades/core/nades_loadout_choice.h"
#include "nades/core/nades_menu_page.h"
#include "nades/tools/nades_lineup_data.h"

namespace vorelix::i18n {
class Localizer;
}

namespace vorelix::nades {

// What a selected id asks for, in the order the ids are tested.
enum class NadesMenuRouteKind : std::uint8_t {
    kLineupsPrevious,  // "lineups:previous" on the multi-item page
    kLineupsNext,      // "lineups:next" on the multi-item page
    kOpenPage,         // "page:modules", "page:maps", "page:loadout", "page:primary", ...
    kBack,             // "back"
    kItem,             // "item:N" on the multi-item page, N below the lineup count
    kItemInvalid,      // any other id starting "item:" on the multi-item page
    kClose,            // "close"
    kStop,             // "stop"
    kReload,           // "reload"
    kMap,              // "map:" and the map name (possibly empty)
    kModule,           // "module:" and the module key
    kLoadout,          // "primary:", "secondary:" or "knife:" and the choice number
    kOther,            // anything else: the menu closes
};

struct NadesMenuRoute {
    NadesMenuRouteKind kind = NadesMenuRouteKind::kOther;
    // kOpenPage: the page to open.
    NadesMenuPage page = NadesMenuPage::Main;
    // kItem: the lineup's index in its spot.
    std::uint64_t item = 0;
    // kMap: the map name after "map:"; kModule: the key after "module:"; kLoadout: the choice
    // number after the slot's prefix. A view into the id.
    std::string_view argument;
    // kLoadout: the slot its prefix names.
    std::optional<NadesLoadoutMenuId> loadout;
};

// The route of `id` selected on page `shown`; `item_count` is the lineup count of the spot the
// multi-item page lists (0 when none).
NadesMenuRoute ParseNadesMenuRoute(std::string_view id, NadesMenuPage shown,
                                   std::uint64_t item_count) noexcept;

// The page "lineups:previous" (forward false) or "lineups:next" (true) moves to from `page` of a
// list of `item_count` lineups; none when it would leave the pages (the menu stays as it is).
std::optional<std::uint64_t> StepLineupPage(std::uint64_t page, std::uint64_t item_count,
                                            bool forward) noexcept;

// A stored page index lowered to the last page of `item_count` lineups.
std::uint64_t ClampLineupPage(std::uint64_t page, std::uint64_t item_count) noexcept;

// "item:" and `index` in decimal.
std::string LineupItemId(std::uint64_t index);

// A lineup's row label: of its translation for `locale` (FindNadesItemTranslation) the menuName
// for a "pro" lineup (any case), else the name, when either has more than white space; else its
// type when it has; else its id when not empty; else "Unnamed lineup". Texts are kept untrimmed
// but cut to kLineupLabelMaxBytes at a UTF-8 character boundary, so that the row with its number
// stays within what a menu row may hold.
inline constexpr std::size_t kLineupLabelMaxBytes = 180;
std::string LineupChoiceLabel(const NadesItem& item, std::string_view locale);

// The description every lineup's translation shares, trimmed, when all are "pro" lineups with one
// and it is the same text; empty otherwise.
std::string LineupChoiceTitle(std::span<const NadesItem> items, std::string_view locale);

// The multi-item page's title: the bundles' "nades.selector.title" in `locale`, else the title
// the page builder gave (its "title · N" kept when no bundle holds the key).
std::string LineupSelectorTitle(i18n::Localizer* localizer, std::string_view locale,
                                std::string builder_title);

}  // namespace vorelix::nades
