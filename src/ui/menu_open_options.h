#pragma once
// How a menu is opened: where the cursor starts and, for a caller that draws the menu itself,
// its presentation. The menu service puts the cursor on the enabled row with `selectedItemId`,
// else on row `selectedIndex` when that row is enabled, else on the first enabled row.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vorelix::ui {

struct MenuPage;

// A caller's own drawing of a menu: `render` gets the slot, the map generation, the page (a
// copy), the cursor row and an error string, and says whether it drew; `close` takes it down.
struct MenuPresentation {
    std::function<bool(std::int32_t, std::uint64_t, MenuPage, std::uint64_t, std::string&)> render;
    std::function<void(std::int32_t)> close;
};

struct MenuOpenOptions {
    std::optional<std::uint64_t> selectedIndex;
    std::string selectedItemId;  // empty = none
    std::optional<MenuPresentation> presentation;
};

}  // namespace vorelix::ui
