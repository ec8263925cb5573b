#pragma once
// A centre menu's page as callers describe it: a title, rows and an optional footer. The menu
// service checks the bounds below when a page is opened; the panel builder only needs a
// non-empty row list and a cursor on one of its rows.

#include <cstddef>
#include <string>
#include <vector>

namespace vorelix::ui {

inline constexpr std::size_t kMaxMenuTitleBytes = 128;
inline constexpr std::size_t kMaxMenuFooterBytes = 256;
inline constexpr std::size_t kMaxMenuItems = 64;
inline constexpr std::size_t kMaxMenuItemIdBytes = 64;
inline constexpr std::size_t kMaxMenuItemLabelBytes = 192;

struct MenuItem {
    // 1 to 64 bytes, no NUL ("back", "page:maps", "item:7").
    std::string id;
    // 1 to 192 bytes, no NUL; player-facing, escaped when drawn.
    std::string label;
    bool enabled = true;
};

struct MenuPage {
    // 1 to 128 bytes, no NUL.
    std::string title;
    // 1 to 64 rows, at least one enabled.
    std::vector<MenuItem> items;
    // 0 to 256 bytes, no NUL; drawn as a status line (" | " between parts).
    std::string footer;
};

}  // namespace vorelix::ui
