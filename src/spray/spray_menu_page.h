#pragma once
// The Spray centre menu's nine pages: a page value and what the module shows become a
// ui::MenuPage (title, items, footer "Move: F/R | Use: E | Close: TAB"). Opening the page,
// acting on a selection and paging back are the module's (spray_module_menus.cpp).
//
// Item ids, by page:
//   main           "page:modes", "next", "previous", "page:maps", "page:modules",
//                  "page:loadout", "page:bot_ai", "stop" (no back item)
//   modes          "mode:<name>" for the six modes (the current one disabled), "back"
//   maps           "map:<name>" (one per listed map), "back"
//   bot_ai         "ai:0".."ai:3", "back"
//   modules        "current_module" (disabled), "back" (only without a training menu registry)
//   loadout pages  training::BuildPlayerLoadoutMenu's ("page:primary", "primary:<row>" ...)
//
// Labels are the localizer's texts of their keys in the context's locale, except the map rows
// built from data. Game thread; the builder never throws.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "spray/shared/spray_mode_table.h"
#include "training/session/training_menu_pages.h"
#include "ui/menu_page.h"

namespace vorelix::i18n {
class Localizer;
}

namespace vorelix::spray {

enum class SprayControlMenuPage : std::uint8_t {
    kMain = 0,
    kModules = 1,
    kMaps = 2,
    kBotAi = 3,
    kLoadout = 4,
    kLoadoutPrimary = 5,
    kLoadoutSecondary = 6,
    kLoadoutKnife = 7,
    kModes = 8,
};

// What the pages show, filled by the module for each opening; views valid for one build.
struct SprayMenuContext {
    std::string_view locale = "en";
    std::string_view currentMap;
    std::int64_t botAiLevel = 1;
    training::PlayerLoadoutMenuState loadout;
    std::span<const std::string> mapNames;  // filled for the maps page only
    SprayMode currentMode = kDefaultSprayMode;
};

// `label`, marked by "common.menu.currentSuffix" ({0} the label) when `isCurrent`; the bare
// label when no bundle has the key.
std::string AppendSprayCurrentSuffix(std::string_view label, bool isCurrent,
                                     i18n::Localizer& localizer, std::string_view locale);

// Clears `out` and `error`, then builds `page`. True for a page with items (the maps page has
// its back item even without maps); false, the page empty, with "SprayControl menu page has no
// items." (a page value above 8), the loadout builder's error, or "SprayControl menu page
// allocation failed.". The main title is "spray.menu.mainTitle", " \u00B7 " and the mode's label.
bool BuildSprayMenuPage(SprayControlMenuPage page, const SprayMenuContext& context,
                        i18n::Localizer& localizer, ui::MenuPage& out, std::string& error) noexcept;

}  // namespace vorelix::spray
