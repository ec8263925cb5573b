#include "ui/menu_input_router.h"

#include <bit>
#include <cstddef>
#include <initializer_list>

namespace vorelix::ui {

namespace {

std::uint64_t SlotBit(std::int32_t slot) noexcept {
    return std::uint64_t{1} << static_cast<unsigned>(slot);
}

}  // namespace

void MenuInputRouter::Reset(std::uint64_t newGeneration) noexcept {
    // The generation first: a reader that still sees an old entry no longer matches it.
    generation.store(newGeneration, std::memory_order_release);
    boundCount.store(0, std::memory_order_release);
    boundMask.store(0, std::memory_order_release);
    pendingMask.store(0, std::memory_order_release);
    for (std::atomic<std::uint64_t>* counter :
         {&observedCommands, &matchedCommands, &keyEdges, &newKeys, &mergedKeys}) {
        counter->store(0, std::memory_order_relaxed);
    }
    for (MenuInputSlot& entry : slots) {
        entry.owner.store(nullptr, std::memory_order_release);
        entry.generation.store(0, std::memory_order_relaxed);
        entry.lastButtons.store(0, std::memory_order_relaxed);
        entry.pendingInput.store(0, std::memory_order_relaxed);
    }
}

void MenuInputRouter::UnbindSlot(std::int32_t slot) noexcept {
    if (static_cast<std::uint32_t>(slot) >= static_cast<std::uint32_t>(kSlotCount)) {
        return;
    }
    MenuInputSlot& entry = slots[static_cast<std::size_t>(slot)];
    // The exchange decides who counts the slot down: only the caller that took the owner.
    const void* previous = entry.owner.exchange(nullptr, std::memory_order_acq_rel);
    entry.generation.store(0, std::memory_order_relaxed);
    entry.lastButtons.store(0, std::memory_order_relaxed);
    entry.pendingInput.store(0, std::memory_order_relaxed);
    const std::uint64_t bit = SlotBit(slot);
    pendingMask.fetch_and(~bit, std::memory_order_acq_rel);
    if (previous != nullptr) {
        boundCount.fetch_sub(1, std::memory_order_acq_rel);
        boundMask.fetch_and(~bit, std::memory_order_acq_rel);
    }
}

bool MenuInputRouter::IsBoundOwner(const void* owner) const noexcept {
    if (owner == nullptr) {
        return false;
    }
    const std::uint64_t current = generation.load(std::memory_order_acquire);
    if (current == 0 || boundCount.load(std::memory_order_acquire) == 0) {
        return false;
    }
    for (std::uint64_t mask = boundMask.load(std::memory_order_acquire); mask != 0;
         mask &= mask - 1) {
        const MenuInputSlot& entry = slots[static_cast<std::size_t>(std::countr_zero(mask))];
        // The owner is published last with release order, so its acquire load makes the
        // binding's generation visible.
        if (entry.owner.load(std::memory_order_acquire) == owner &&
            entry.generation.load(std::memory_order_relaxed) == current) {
            return true;
        }
    }
    return false;
}

}  // namespace vorelix::ui
