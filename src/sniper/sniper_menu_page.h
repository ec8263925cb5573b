#pragma once
// The Sniper centre menu's seven pages: a page value and a view of the module's state become a
// ui::MenuPage (title, items, footer "Move: F/R | Use: E | Close: TAB"). Opening the page, acting
// on a selection and paging back are the module's (sniper_module_menus.cpp).
//
// Item ids, by page:
//   main           "next", "previous", "restart", "page:maps", "page:modules", "page:loadout",
//                  "page:bot_ai", "stop" (no back item)
//   modules        "current_module" (disabled), "back" (only without a training menu registry)
//   maps           "map:<name>" (one per map), "back"; no items without maps
//   bot_ai         "ai:0".."ai:3", "back"
//   loadout pages  training::BuildPlayerLoadoutMenu's ("page:primary", "primary:<row>" ...)
//
// Labels are the localizer's texts of their keys in the view's locale (a key no bundle holds
// shows as itself), except the map rows built from data. Game thread; the builder never throws.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "training/loadout/weapon_catalog.h"
#include "ui/menu_page.h"

namespace vorelix::i18n {
class Localizer;
}

namespace vorelix::sniper {

enum class SniperMenuPage : std::uint8_t {
    kMain = 0,
    kModules = 1,
    kMaps = 2,
    kBotAi = 3,
    kLoadout = 4,
    kPrimary = 5,
    kKnife = 6,
};

// What the pages show; views into the module's state, valid for one build.
struct SniperMenuView {
    std::string_view locale = "en";
    std::string_view mapName;
    std::int64_t botAiDifficulty = 1;
    std::string_view primaryWeapon;
    std::string_view knifeWeapon;
    std::span<const training::WeaponCatalogRow> primaryChoices;
    std::span<const training::WeaponCatalogRow> knifeChoices;
    std::span<const std::string> mapNames;  // filled for the maps page only
};

// Clears `out` and `error`, then builds `page`. True for a page with items; false with
// "Sniper menu page has no items." (a page value outside the seven, a maps page without maps),
// training::BuildPlayerLoadoutMenu's error (the loadout pages), or "Sniper menu page allocation
// failed." (the page then empty). A current row is marked by "common.menu.currentSuffix", or
// "<label> (current)" when no bundle has it.
bool BuildSniperMenuPage(SniperMenuPage page, const SniperMenuView& view,
                         i18n::Localizer& localizer, ui::MenuPage& out,
                         std::string& error) noexcept;

// The main page's Bot AI item: "common.menu.botAiBinding" with the level's name (a level
// outside 0..3 counts as 1).
std::string BotAiBindingLabel(i18n::Localizer& localizer, std::string_view locale,
                              std::int64_t level);

}  // namespace vorelix::sniper
