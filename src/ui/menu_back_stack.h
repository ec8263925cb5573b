#pragma once
// Per player slot, the menu pages a player came through, so that a "back" row reopens the
// previous page with the cursor where it was. A module pushes the page it leaves when a
// selection opens another page, pops on "back" and reopens the popped page with
// `ToOpenOptions`, and clears the slot when a menu is opened afresh or the player leaves.
//
// Game thread only. Slots outside 0..63 are ignored (Pop answers false).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menu_open_options.h"

namespace vorelix::ui {

struct MenuBackStackEntry {
    std::uint8_t pageId = 0;          // the owning module's page kind
    std::uint64_t selectedIndex = 0;  // the cursor row when the player left the page
    std::string selectedItemId;       // that row's id
};

class MenuBackStack {
  public:
    static constexpr std::size_t kSlotCount = 64;
    static constexpr std::size_t kMaxEntries = 16;

    // Appends the entry as the slot's newest; a full stack drops its oldest entry first. When
    // memory runs out the slot's whole stack is cleared: a half-kept history would send "back"
    // to the wrong page.
    void Push(std::int32_t slot, std::uint8_t pageId, std::uint64_t selectedIndex,
              std::string_view selectedItemId) noexcept;

    // Moves the slot's newest entry into `out` and removes it; false (and `out` untouched) for
    // an empty stack or a slot outside 0..63.
    bool Pop(std::int32_t slot, MenuBackStackEntry& out) noexcept;

    void Clear(std::int32_t slot) noexcept;

    // The cursor of the entry (index present, row id), no presentation.
    static MenuOpenOptions ToOpenOptions(const MenuBackStackEntry& entry);

  private:
    std::array<std::vector<MenuBackStackEntry>, kSlotCount> stacks_;
};

}  // namespace vorelix::ui
