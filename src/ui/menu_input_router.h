#pragma once
// The menu input slot table: for every player slot, which player entity has its movement keys
// routed to a centre menu. The plug-in core binds slots and drains their keys on the game
// thread; its user-command hook asks `IsBoundOwner` from wherever the engine processes user
// commands, so every field is atomic. A module unbinds a slot when its player leaves or its
// menu ends.
//
// The table is shared: the binder and the input hook write its fields directly. Whoever binds
// slot n keeps this invariant: it first clears the entry (owner exchanged with null, generation
// set, last buttons and pending input 0, pending-mask bit n cleared), then stores the owner
// (release), adds one to the bound count when the exchanged owner was null and sets bound-mask
// bit n. It binds only for the router's current generation and leaves an entry that already
// holds the same owner and generation untouched.

#include <array>
#include <atomic>
#include <cstdint>

namespace vorelix::ui {

struct MenuInputSlot {
    std::atomic<const void*> owner{nullptr};    // the bound player entity; null = unbound
    std::atomic<std::uint64_t> generation{0};   // the map generation of the binding
    std::atomic<std::uint64_t> lastButtons{0};  // the input hook's last pressed-button word
    std::atomic<std::uint8_t> pendingInput{0};  // menu keys waiting for the drain
};

class MenuInputRouter {
  public:
    static constexpr std::int32_t kSlotCount = 64;

    // Every entry, count, counter and mask cleared and the router's generation set: the new map's
    // at level init, 0 at level shutdown and at the framework reset. Bindings of an earlier
    // generation stop matching at once, even while the entries are being cleared.
    void Reset(std::uint64_t newGeneration) noexcept;

    // Clears the slot's entry and pending bit; the bound count and bound bit drop only when the
    // slot held an owner, so a slot unbound twice (or from two places) is counted down once.
    // Slots outside 0..63 are ignored.
    void UnbindSlot(std::int32_t slot) noexcept;

    // True when some bound slot holds `owner` with the router's current generation; false for
    // null, a router generation of 0 or no bound slot. Safe from any thread.
    bool IsBoundOwner(const void* owner) const noexcept;

    std::array<MenuInputSlot, kSlotCount> slots;
    std::atomic<std::uint64_t> generation{0};   // the current map generation; 0 = no map
    std::atomic<std::int64_t> boundCount{0};    // entries with an owner
    std::atomic<std::uint64_t> boundMask{0};    // bit n: slot n has an owner
    std::atomic<std::uint64_t> pendingMask{0};  // bit n: slot n has menu keys pending
    // What the input hook saw, added to from any thread; Reset zeroes them.
    std::atomic<std::uint64_t> observedCommands{0};  // commands of a bound owner
    std::atomic<std::uint64_t> matchedCommands{0};   // of those, matched to a current slot
    std::atomic<std::uint64_t> keyEdges{0};          // menu keys pressed
    std::atomic<std::uint64_t> newKeys{0};           // keys that were not pending yet
    std::atomic<std::uint64_t> mergedKeys{0};        // keys pressed again before the drain
};

}  // namespace vorelix::ui
