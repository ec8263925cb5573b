/*
 * Keeps a bounded list of left pages for each player slot, newest last. Push appends at the back
 * and Pop takes from there, so pages come back in the reverse order of leaving them. ToOpenOptions
 * turns a popped entry into the cursor for reopening its page.
 */
#include "ui/menu_back_stack.h"

#include <utility>

namespace vorelix::ui {

namespace {

// Unsigned, so that a negative slot is out of range as well.
bool IsStackSlot(std::int32_t slot) noexcept {
    // For example, -1 becomes 4294967295, which is not below 64.
    return static_cast<std::uint32_t>(slot) < MenuBackStack::kSlotCount;
}

}  // namespace

void MenuBackStack::Push(std::int32_t slot, std::uint8_t pageId, std::uint64_t selectedIndex,
                         std::string_view selectedItemId) noexcept {
    if (!IsStackSlot(slot)) {
        return;
    }
    std::vector<MenuBackStackEntry>& stack = stacks_[static_cast<std::size_t>(slot)];
    try {
        // The id is copied before the trim, so a view into the entry about to be dropped is still
        // read intact.
        MenuBackStackEntry entry{pageId, selectedIndex, std::string(selectedItemId)};
        // At 16 entries one erase leaves 15, and the push restores 16.
        while (stack.size() >= kMaxEntries) {
            stack.erase(stack.begin());
        }
        stack.push_back(std::move(entry));
    } catch (...) {
        stack.clear();
    }
}

bool MenuBackStack::Pop(std::int32_t slot, MenuBackStackEntry& out) noexcept {
    if (!IsStackSlot(slot)) {
        return false;
    }
    std::vector<MenuBackStackEntry>& stack = stacks_[static_cast<std::size_t>(slot)];
    if (stack.empty()) {
        return false;
    }
    out = std::move(stack.back());
    stack.pop_back();
    return true;
}

void MenuBackStack::Clear(std::int32_t slot) noexcept {
    if (!IsStackSlot(slot)) {
        return;
    }
    // Gives the memory back too: a departed player's history is not kept warm.
    std::vector<MenuBackStackEntry>().swap(stacks_[static_cast<std::size_t>(slot)]);
}

MenuOpenOptions MenuBackStack::ToOpenOptions(const MenuBackStackEntry& entry) {
    MenuOpenOptions options;
    options.selectedIndex = entry.selectedIndex;
    options.selectedItemId = entry.selectedItemId;
    return options;
}

}  // namespace vorelix::ui
