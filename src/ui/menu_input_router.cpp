/*
 * Turns the held buttons of bound pawns into menu key presses and keeps them per slot until they
 * are drained. BindSlot ties a pawn to a slot; RecordButtons finds that slot through boundMask_,
 * compares the buttons with the previous command and stores fresh presses, then flags the slot in
 * pendingMask_ for the drain, which collects them with TakeSlotKeys. An entry counts only while
 * its generation equals generation_, so a Reset to a new generation retires the old bindings with
 * a single store.
 */
#include "ui/menu_input_router.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace vorelix::ui {

namespace {

struct KeyButton {
    std::uint64_t button;
    std::uint8_t key;
};

// The buttons here together equal kMenuButtonMask (0xa00002024). RecordButtons applies that mask
// before the lookup, so a button added only to this table would never arrive.
constexpr std::array<KeyButton, 5> kKeyButtons = {{
    {0x800000000, kMenuKeyNext},
    {0x2000, kMenuKeyPrevious},
    {0x20, kMenuKeySelect},
    {0x200000000, kMenuKeyMenu},
    {0x4, kMenuKeyBack},
}};

bool InTable(std::int32_t slot) noexcept {
    return static_cast<std::uint32_t>(slot) <
           static_cast<std::uint32_t>(MenuInputRouter::kSlotCount);
}

std::uint64_t SlotBit(std::int32_t slot) noexcept {
    // The one is 64 bits wide because slots reach 63. The slot must be in range, as a larger shift
    // is undefined; callers check it or take it from a set mask bit.
    return std::uint64_t{1} << static_cast<unsigned>(slot);
}

std::uint64_t Count(std::uint8_t keys) noexcept {
    return static_cast<std::uint64_t>(std::popcount(keys));
}

}  // namespace

// Several keys can come from one command: edges 0x2020 give previous (2) and select (4), so 6.
// Buttons without a row are ignored.
std::uint8_t MenuKeysOf(std::uint64_t edges) noexcept {
    std::uint8_t keys = 0;
    for (const KeyButton& row : kKeyButtons) {
        if ((edges & row.button) != 0) {
            keys = static_cast<std::uint8_t>(keys | row.key);
        }
    }
    return keys;
}

// A generation of 0 switches the router off: BindSlot, RecordButtons and IsBoundOwner all refuse
// it until a later Reset sets another.
void MenuInputRouter::Reset(std::uint64_t newGeneration) noexcept {
    // The generation first: a reader that still sees an old entry no longer matches it.
    generation_.store(newGeneration, std::memory_order_release);
    boundCount_.store(0, std::memory_order_release);
    boundMask_.store(0, std::memory_order_release);
    pendingMask_.store(0, std::memory_order_release);
    for (std::atomic<std::uint64_t>* counter :
         {&observedCommands_, &matchedCommands_, &keyEdges_, &newKeys_, &mergedKeys_}) {
        counter->store(0, std::memory_order_relaxed);
    }
    for (Entry& entry : slots_) {
        entry.owner.store(nullptr, std::memory_order_release);
        entry.generation.store(0, std::memory_order_relaxed);
        entry.lastButtons.store(0, std::memory_order_relaxed);
        entry.pendingInput.store(0, std::memory_order_relaxed);
    }
}

bool MenuInputRouter::BindSlot(std::int32_t slot, const void* owner) noexcept {
    const std::uint64_t generation = generation_.load(std::memory_order_acquire);
    if (!InTable(slot) || owner == nullptr || generation == 0) {
        return false;
    }
    Entry& entry = slots_[static_cast<std::size_t>(slot)];
    // Rebinding the same pawn for the same map writes nothing: its pending keys stay.
    if (entry.owner.load(std::memory_order_acquire) == owner &&
        entry.generation.load(std::memory_order_relaxed) == generation) {
        return false;
    }
    const std::uint64_t bit = SlotBit(slot);
    // Cleared before the owner is published, so the input hook never matches a half-made entry.
    const void* previous = entry.owner.exchange(nullptr, std::memory_order_acq_rel);
    // Relaxed order is enough for these fields, because the release store of the owner below
    // publishes them to a reader that acquires it.
    entry.generation.store(generation, std::memory_order_relaxed);
    entry.lastButtons.store(0, std::memory_order_relaxed);
    entry.pendingInput.store(0, std::memory_order_relaxed);
    // Left set, the bit would make the next drain call back for this slot with no keys.
    pendingMask_.fetch_and(~bit, std::memory_order_acq_rel);
    entry.owner.store(owner, std::memory_order_release);
    // Replacing one pawn with another leaves the count alone, since the slot was already counted.
    if (previous == nullptr) {
        boundCount_.fetch_add(1, std::memory_order_acq_rel);
    }
    boundMask_.fetch_or(bit, std::memory_order_acq_rel);
    return true;
}

void MenuInputRouter::UnbindSlot(std::int32_t slot) noexcept {
    if (!InTable(slot)) {
        return;
    }
    Entry& entry = slots_[static_cast<std::size_t>(slot)];
    // The exchange decides who counts the slot down: only the caller that took the owner.
    const void* previous = entry.owner.exchange(nullptr, std::memory_order_acq_rel);
    entry.generation.store(0, std::memory_order_relaxed);
    entry.lastButtons.store(0, std::memory_order_relaxed);
    entry.pendingInput.store(0, std::memory_order_relaxed);
    const std::uint64_t bit = SlotBit(slot);
    pendingMask_.fetch_and(~bit, std::memory_order_acq_rel);
    if (previous != nullptr) {
        boundCount_.fetch_sub(1, std::memory_order_acq_rel);
        boundMask_.fetch_and(~bit, std::memory_order_acq_rel);
    }
}

void MenuInputRouter::RecordButtons(const void* owner, std::uint64_t buttons) noexcept {
    if (!IsBoundOwner(owner)) {
        return;
    }
    observedCommands_.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t generation = generation_.load(std::memory_order_acquire);
    // Checked again because the game thread may have reset the router or unbound the slot since
    // IsBoundOwner looked; the observed count can therefore exceed the matched one.
    if (generation == 0 || boundCount_.load(std::memory_order_acquire) == 0) {
        return;
    }
    // Each round clears the lowest set bit, so a mask of 0b10100 visits slot 2, then slot 4.
    for (std::uint64_t mask = boundMask_.load(std::memory_order_acquire); mask != 0;
         mask &= mask - 1) {
        const int slot = std::countr_zero(mask);
        Entry& entry = slots_[static_cast<std::size_t>(slot)];
        if (entry.owner.load(std::memory_order_acquire) != owner ||
            entry.generation.load(std::memory_order_relaxed) != generation) {
            continue;
        }
        matchedCommands_.fetch_add(1, std::memory_order_relaxed);
        // Every field below changes with one atomic operation, so the drain sees whole values.
        const std::uint64_t pressed = buttons & kMenuButtonMask;
        const std::uint64_t before = entry.lastButtons.exchange(pressed, std::memory_order_acq_rel);
        // Only buttons that were up in the previous command remain: with 0x20 held before and 0x24
        // now, the edge is 0x4, which is back (16).
        const std::uint8_t keys = MenuKeysOf(pressed & ~before);
        if (keys != 0) {
            keyEdges_.fetch_add(Count(keys), std::memory_order_relaxed);
            const std::uint8_t pending =
                entry.pendingInput.fetch_or(keys, std::memory_order_acq_rel);
            // `pending` holds the keys from before the OR. With keys 6 and select (4) already
            // waiting, previous counts as new and select as merged.
            newKeys_.fetch_add(Count(static_cast<std::uint8_t>(keys & ~pending)),
                               std::memory_order_relaxed);
            mergedKeys_.fetch_add(Count(static_cast<std::uint8_t>(keys & pending)),
                                  std::memory_order_relaxed);
            // Set after the keys are stored. The other way round, a drain could use up the bit
            // first and leave the keys waiting with nothing to announce them.
            pendingMask_.fetch_or(SlotBit(slot), std::memory_order_acq_rel);
        }
        return;
    }
}

std::uint8_t MenuInputRouter::TakeSlotKeys(std::int32_t slot) noexcept {
    // There is no range check: TakePending derives the slot from a set bit of a 64-bit mask, so it
    // is within 0..63.
    Entry& entry = slots_[static_cast<std::size_t>(slot)];
    if (entry.owner.load(std::memory_order_acquire) == nullptr ||
        entry.generation.load(std::memory_order_relaxed) !=
            generation_.load(std::memory_order_acquire)) {
        return 0;
    }
    // Reading and zeroing in one step means a key recorded at the same moment is either returned
    // now or kept for the next drain, not lost.
    return entry.pendingInput.exchange(0, std::memory_order_acq_rel);
}

bool MenuInputRouter::IsBoundOwner(const void* owner) const noexcept {
    if (owner == nullptr) {
        return false;
    }
    const std::uint64_t current = generation_.load(std::memory_order_acquire);
    if (current == 0 || boundCount_.load(std::memory_order_acquire) == 0) {
        return false;
    }
    for (std::uint64_t mask = boundMask_.load(std::memory_order_acquire); mask != 0;
         mask &= mask - 1) {
        const Entry& entry = slots_[static_cast<std::size_t>(std::countr_zero(mask))];
        // The owner is published last with release order, so its acquire load makes the
        // binding's generation visible.
        if (entry.owner.load(std::memory_order_acquire) == owner &&
            entry.generation.load(std::memory_order_relaxed) == current) {
            return true;
        }
    }
    return false;
}

std::uint64_t MenuInputRouter::Generation() const noexcept {
    return generation_.load(std::memory_order_acquire);
}

std::int64_t MenuInputRouter::BoundCount() const noexcept {
    return boundCount_.load(std::memory_order_acquire);
}

std::uint64_t MenuInputRouter::BoundMask() const noexcept {
    return boundMask_.load(std::memory_order_acquire);
}

MenuInputSlotState MenuInputRouter::Slot(std::int32_t slot) const noexcept {
    if (!InTable(slot)) {
        return {};
    }
    const Entry& entry = slots_[static_cast<std::size_t>(slot)];
    // These are four separate loads, so while a command is being recorded the fields can come from
    // before and after it.
    return {entry.owner.load(std::memory_order_acquire),
            entry.generation.load(std::memory_order_relaxed),
            entry.lastButtons.load(std::memory_order_relaxed),
            entry.pendingInput.load(std::memory_order_acquire)};
}

MenuInputCounters MenuInputRouter::Counters() const noexcept {
    // A press raises keyEdges first and then newKeys or mergedKeys, so a read during a command can
    // find keyEdges ahead of their sum.
    return {observedCommands_.load(std::memory_order_relaxed),
            matchedCommands_.load(std::memory_order_relaxed),
            keyEdges_.load(std::memory_order_relaxed), newKeys_.load(std::memory_order_relaxed),
            mergedKeys_.load(std::memory_order_relaxed)};
}

}  // namespace vorelix::ui
