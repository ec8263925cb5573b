#include "plugin/players/menu_key_edges.h"

#include <array>
#include <bit>
#include <cstddef>

namespace vorelix::plugin {
namespace {

struct KeyButton {
    std::uint64_t button;
    std::uint8_t key;
};

constexpr std::array<KeyButton, 5> kKeyButtons = {{
    {0x800000000, kMenuKeyNext},
    {0x2000, kMenuKeyPrevious},
    {0x20, kMenuKeySelect},
    {0x200000000, kMenuKeyMenu},
    {0x4, kMenuKeyBack},
}};

std::uint64_t Count(std::uint8_t keys) noexcept {
    return static_cast<std::uint64_t>(std::popcount(keys));
}

}  // namespace

std::uint8_t MenuKeysOf(std::uint64_t edges) noexcept {
    std::uint8_t keys = 0;
    for (const KeyButton& row : kKeyButtons) {
        if ((edges & row.button) != 0) {
            keys = static_cast<std::uint8_t>(keys | row.key);
        }
    }
    return keys;
}

void RecordMenuKeyEdges(ui::MenuInputRouter& router, std::uint64_t key,
                        std::uint64_t buttons) noexcept {
    // The key is an opaque pawn identity; the table keeps it as the bound owner.
    const void* owner = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(key));
    if (!router.IsBoundOwner(owner)) {
        return;
    }
    router.observedCommands.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t generation = router.generation.load(std::memory_order_acquire);
    if (generation == 0 || router.boundCount.load(std::memory_order_acquire) == 0) {
        return;
    }
    for (std::uint64_t mask = router.boundMask.load(std::memory_order_acquire); mask != 0;
         mask &= mask - 1) {
        const int slot = std::countr_zero(mask);
        ui::MenuInputSlot& entry = router.slots[static_cast<std::size_t>(slot)];
        if (entry.owner.load(std::memory_order_acquire) != owner ||
            entry.generation.load(std::memory_order_relaxed) != generation) {
            continue;
        }
        router.matchedCommands.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t pressed = buttons & kMenuButtonMask;
        const std::uint64_t before = entry.lastButtons.exchange(pressed, std::memory_order_acq_rel);
        const std::uint8_t keys = MenuKeysOf(pressed & ~before);
        if (keys != 0) {
            router.keyEdges.fetch_add(Count(keys), std::memory_order_relaxed);
            const std::uint8_t pending =
                entry.pendingInput.fetch_or(keys, std::memory_order_acq_rel);
            router.newKeys.fetch_add(Count(static_cast<std::uint8_t>(keys & ~pending)),
                                     std::memory_order_relaxed);
            router.mergedKeys.fetch_add(Count(static_cast<std::uint8_t>(keys & pending)),
                                        std::memory_order_relaxed);
            router.pendingMask.fetch_or(std::uint64_t{1} << static_cast<unsigned>(slot),
                                        std::memory_order_acq_rel);
        }
        return;
    }
}

}  // namespace vorelix::plugin
