#pragma once
// The Prefire centre menu's twelve pages: a page value and a snapshot of the module's settings
// become a ui::MenuPage (title, items, footer "Move: F/R | Use: E | Close: TAB"). Opening the
// page, acting on a selection and paging back are the module's.
//
// Item ids, by page:
//   main           "next", "previous", "page:routes", "page:maps", "page:modules",
//                  "page:loadout", "page:bot_ai", "page:bot_weapon", "page:player_rule",
//                  "page:training_mode", "restart", "stop"
//   routes         "route:1".. (one per practice), "route_page:<n>" (another page of a long
//                  list, n 0-based), "back"
//   maps           "map:<name>" (one per map), "back"
//   modules        "current_module" (disabled), "back" (only without a training menu registry)
//   loadout pages  training::BuildPlayerLoadoutMenu's ("page:primary", "primary:<row>" ...)
//   bot_ai         "ai:0".."ai:3", "back"
//   bot_weapon     "bot_weapon:0" (random), "bot_weapon:1".."bot_weapon:18", "back"
//   player_rule    "player_rule:0".."player_rule:5", "back"
//   training_mode  "training_mode:0" (random), "training_mode:1" (full), "back"
//
// Labels are the localizer's texts of their keys in the context's locale (a key no bundle holds
// shows as itself), except the practice and map rows built from data and the bot weapon names.
// Game thread; the builder never throws.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content/scenario/prefire_scene.h"
#include "ui/menu_page.h"

namespace vorelix::i18n {
class Localizer;
}

namespace vorelix::preaim {

enum class PreAimMenuPage : std::uint8_t {
    kMain = 0,
    kRoutes = 1,
    kMaps = 2,
    kModules = 3,
    kLoadout = 4,
    kPrimary = 5,
    kSecondary = 6,
    kKnife = 7,
    kBotAi = 8,
    kBotWeapon = 9,
    kPlayerRule = 10,
    kTrainingMode = 11,
};

// What the pages show; views into the module's state, valid for one build.
struct PreAimMenuContext {
    std::string_view locale = "en";
    // The map the page is about: the current map; for the routes page the menu map.
    std::string_view map;
    // Index of the current practice when the listed practices are the running ones.
    std::optional<std::uint64_t> currentPractice;
    bool autoPractice = false;
    std::uint64_t trainingMode = 0;  // 0 random, 1 full
    std::uint64_t playerRule = 0;    // 0..5
    std::uint64_t botAi = 0;         // 0..3
    std::uint64_t botWeapon = 0;     // 0 random, 1..18
    // Weapon class names of the training player's loadout.
    std::string_view primary;
    std::string_view secondary;
    std::string_view knife;
    // The routes page of a list longer than one page shows, 0-based; lowered to the last page.
    std::uint64_t routePage = 0;
};

// One row of the maps page.
struct PreAimMapEntry {
    std::string name;
    std::uint64_t practiceCount = 0;
};

inline constexpr std::string_view kPreAimMenuModuleKey = "PreAim";
inline constexpr std::string_view kPreAimRoutePageItemPrefix = "route_page:";
// Up to this many practices the routes page is one page (with its back item, kMaxMenuItems
// rows); from the 64th practice on the list is cut into pages of kPreAimRoutesPerPage routes,
// each followed by "route_page:" items to the page before and after, and the back item.
inline constexpr std::uint64_t kPreAimRoutesOnOnePage = ui::kMaxMenuItems - 1;
inline constexpr std::uint64_t kPreAimRoutesPerPage = ui::kMaxMenuItems - 3;

// 1 for up to kPreAimRoutesOnOnePage practices, else one page per kPreAimRoutesPerPage.
constexpr std::uint64_t PreAimRoutePageCount(std::uint64_t practices) noexcept {
    return practices <= kPreAimRoutesOnOnePage ? 1 : (practices - 1) / kPreAimRoutesPerPage + 1;
}

// Clears `out` and `error`, then builds `page`. True for a page with items; false with
// "Prefire menu page has no items." (a page value outside 0..11), training::
// BuildPlayerLoadoutMenu's error (the loadout pages), or "Prefire menu allocation failed." (the
// page then empty).
bool BuildPreAimMenuPage(PreAimMenuPage page, const PreAimMenuContext& context,
                         std::span<const content::PreAimPractice> practices,
                         std::span<const PreAimMapEntry> maps, i18n::Localizer& localizer,
                         ui::MenuPage& out, std::string& error) noexcept;

}  // namespace vorelix::preaim
