#pragma once
// The binding of a slot as the plug-in core will do it, keeping the table's invariant: the
// owner is stored last (release), so a reader that sees it sees the binding's generation.

#include <cstddef>
#include <cstdint>

#include "ui/menu_input_router.h"

namespace vorelix::ui::testing {

inline void Bind(MenuInputRouter& router, std::int32_t slot, const void* owner,
                 std::uint64_t generation) {
    MenuInputSlot& entry = router.slots[static_cast<std::size_t>(slot)];
    const std::uint64_t bit = std::uint64_t{1} << slot;
    const void* previous = entry.owner.exchange(nullptr);
    entry.generation.store(generation);
    entry.lastButtons.store(0);
    entry.pendingInput.store(0);
    router.pendingMask.fetch_and(~bit);
    entry.owner.store(owner, std::memory_order_release);
    if (previous == nullptr) {
        router.boundCount.fetch_add(1);
    }
    router.boundMask.fetch_or(bit);
}

}  // namespace vorelix::ui::testing
