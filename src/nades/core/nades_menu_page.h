#pragma once
// The Nades module's centre-menu pages: one page value plus a read-only snapshot of the module
// becomes a ui::MenuPage (title, items, footer). Opening the page and acting on a selection are
// the module's. Texts go through the snapshot's locale and the localizer, with English fallbacks.
// Game thread; the builder never throws.
//
// Item ids: "reload", "stop", "page:maps", "page:modules", "page:loadout" (main page);
// "current_module" (disabled) and "back" (module page); "map:<name>" and "back" (maps);
// the loadout pages' own ids; the choices' ids, "empty" (disabled), "lineups:previous" and
// "lineups:next" (multi-item page).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nades/tools/nades_text.h"
#include "runtime/text_trim.h"
#include "training/session/training_menu_pages.h"
#include "ui/menu_page.h"

namespace vorelix::i18n {
class Localizer;
}

namespace vorelix::nades {

enum class NadesMenuPage : std::uint8_t {
    Main = 0,
    Modules = 1,
    Maps = 2,
    Loadout = 3,
    LoadoutPrimary = 4,
    LoadoutSecondary = 5,
    LoadoutKnife = 6,
    MultiItem = 7,
};

// One choice of the multi-item page: the item id to select ("item:" and the lineup's index in
// its cluster) and the lineup's name.
struct NadesMenuChoice {
    std::string_view id;
    std::string_view label;
};

// Views into the module's state, valid for one build.
struct NadesMenuContext {
    std::string_view locale = "en";
    // The map the Nades data belongs to; marks the current row of the maps page.
    std::string_view currentMap;
    // The training is active: "reload" and "stop" are enabled.
    bool active = false;
    // Passed to training::BuildPlayerLoadoutMenu unchanged.
    const training::PlayerLoadoutMenuState* loadoutMenu = nullptr;
    std::span<const NadesMapRow> maps;
    std::span<const NadesMenuChoice> choices;
    // Prefix of the multi-item title; empty for the translated default.
    std::string_view choiceTitle;
    // Requested page of the multi-item page, 0-based; lowered to the last page.
    std::uint64_t pageIndex = 0;
};

// Lineup rows on one page of several; a list of up to kMaxMenuItems fits one page alone.
inline constexpr std::uint64_t kNadesLineupsPerPage = 62;

// Clears `page` and `error`, then builds `which`. True for a page with at least one item; false
// with "Nades menu page has no items." (an unknown page value), the loadout builder's error, or
// "Nades menu allocation failed." (the page then empty). A null localizer gives the fallbacks.
bool BuildNadesMenuPage(NadesMenuPage which, const NadesMenuContext& context,
                        i18n::Localizer* localizer, ui::MenuPage& page,
                        std::string& error) noexcept;

// 1 for up to 64 entries, else (n - 1) / 62 + 1.
constexpr std::uint64_t ComputeMenuPageCount(std::uint64_t n) noexcept {
    return n <= ui::kMaxMenuItems ? 1 : (n - 1) / kNadesLineupsPerPage + 1;
}

// True for "item:" (case-sensitive) and one or more decimal digits only (leading zeros
// accepted), whose value fits 64 bits and is below `bound`; `index` is written only then.
bool ParseItemSelectionId(std::string_view id, std::uint64_t bound, std::uint64_t& index) noexcept;

// Equal lengths and equal bytes after folding 'A'..'Z'; runtime's one definition.
constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept {
    return runtime::EqualsIgnoreCase(a, b);
}

}  // namespace vorelix::nades
