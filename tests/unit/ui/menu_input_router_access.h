#pragma once
// States of the menu input table that only a race leaves, for the tests: a level change caught
// between Reset's first step and its clearing of the entries, and keys the input hook recorded
// for a slot just as the game thread unbound it or took its pending bit.

#include <cstddef>
#include <cstdint>

#include "ui/menu_input_router.h"

namespace vorelix::ui::testing {

struct MenuInputRouterAccess {
    // Reset's first step alone: the generation moves on, the entries stay.
    static void MoveGeneration(MenuInputRouter& router, std::uint64_t generation) {
        router.generation_.store(generation, std::memory_order_release);
    }
    // Keys ORed into the slot's pending byte, whether or not it is bound, with its pending bit
    // set when `flagged`.
    static void LeaveKeys(MenuInputRouter& router, std::int32_t slot, std::uint8_t keys,
                          bool flagged = true) {
        router.slots_[static_cast<std::size_t>(slot)].pendingInput.fetch_or(keys);
        if (flagged) {
            router.pendingMask_.fetch_or(std::uint64_t{1} << slot);
        }
    }
    static void SetLastButtons(MenuInputRouter& router, std::int32_t slot, std::uint64_t buttons) {
        router.slots_[static_cast<std::size_t>(slot)].lastButtons.store(buttons);
    }
};

}  // namespace vorelix::ui::testing
