#pragma once
// The menu input table: for every player slot, which pawn (its movement-services object) has its
// movement keys routed to a centre menu, and the menu keys it pressed that wait for the game
// frame's drain. The plug-in's hub binds the players of its menus, and a module may bind those of
// its own; a slot is unbound when its player leaves or its menu ends. The user-command hook
// records the buttons of every bound pawn, and the drain takes what is pending. Only this class
// writes the table.
//
// Threads: `RecordButtons` and `IsBoundOwner` may run where the game simulates commands while
// the game thread makes every other call; so every field is atomic, and an entry's owner is
// published last, after the entry is cleared.
//
// Nothing here allocates or throws.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

namespace vorelix::ui {

// The menu keys, as bits of a slot's pending keys.
inline constexpr std::uint8_t kMenuKeyNext = 1;
inline constexpr std::uint8_t kMenuKeyPrevious = 2;
inline constexpr std::uint8_t kMenuKeySelect = 4;
inline constexpr std::uint8_t kMenuKeyMenu = 8;
inline constexpr std::uint8_t kMenuKeyBack = 16;

// The held buttons that mean a menu key:
//
//   button         0x800000000  0x2000    0x20     0x200000000  0x4
//   menu key       next (1)     previous  select   menu (8)     back (16)
//                               (2)       (4)
inline constexpr std::uint64_t kMenuButtonMask = 0xa00002024;

// The menu keys of `edges` (buttons newly pressed).
std::uint8_t MenuKeysOf(std::uint64_t edges) noexcept;

// One slot's entry as read at one moment.
struct MenuInputSlotState {
    const void* owner = nullptr;    // the bound pawn; null = unbound
    std::uint64_t generation = 0;   // the map generation of the binding
    std::uint64_t lastButtons = 0;  // the menu buttons held in the pawn's last command
    std::uint8_t pendingInput = 0;  // menu keys waiting for the drain
};

// What the input hook saw since the last Reset.
struct MenuInputCounters {
    std::uint64_t observedCommands = 0;  // commands of a bound owner
    std::uint64_t matchedCommands = 0;   // of those, matched to a current slot
    std::uint64_t keyEdges = 0;          // menu keys pressed
    std::uint64_t newKeys = 0;           // keys that were not pending yet
    std::uint64_t mergedKeys = 0;        // keys pressed again before the drain
};

namespace testing {
struct MenuInputRouterAccess;
}

class MenuInputRouter {
  public:
    static constexpr std::int32_t kSlotCount = 64;

    // Every entry, count, counter and mask cleared and the router's generation set: the new map's
    // at level init, 0 at level shutdown and at the framework reset. Bindings of an earlier
    // generation stop matching at once, even while the entries are being cleared.
    void Reset(std::uint64_t newGeneration) noexcept;

    // Binds `slot` (0..63) to `owner` for the router's generation: the entry is cleared first
    // (its buttons, pending keys and pending bit) and the owner published last; the bound count
    // grows only when the slot held no owner. An entry that already holds `owner` for this
    // generation is left as it is, pending keys included. Returns whether it wrote the entry;
    // nothing is written for a slot outside 0..63, a null owner or a router generation of 0.
    bool BindSlot(std::int32_t slot, const void* owner) noexcept;

    // Clears the slot's entry and pending bit; the bound count and bound bit drop only when the
    // slot held an owner, so a slot unbound twice (or from two places) is counted down once.
    // Slots outside 0..63 are ignored.
    void UnbindSlot(std::int32_t slot) noexcept;

    // One command of the pawn `owner` holding `buttons`: counts it as observed when some slot is
    // bound to `owner`, and in the first slot (lowest first) that holds it for the router's
    // generation, turns the buttons pressed since that slot's last command into menu keys (a
    // button held over many commands is one key; releasing and pressing again is another). The
    // keys are ORed into the slot's pending keys and its pending bit set; a key already pending
    // counts as merged, not new. Nothing happens for an owner that no slot holds.
    void RecordButtons(const void* owner, std::uint64_t buttons) noexcept;

    // The drain: takes the pending mask, then for each slot in it, lowest first, takes the slot's
    // pending keys and calls `each(slot, keys)`. A slot whose binding is not the router's current
    // one gives no keys (its next binding clears what it left). Keys recorded for a slot once its
    // keys are taken wait for the next drain. `each` may bind and unbind slots.
    template <class Each>
    void TakePending(Each&& each) {
        std::uint64_t pending = pendingMask_.exchange(0, std::memory_order_acq_rel);
        for (; pending != 0; pending &= pending - 1) {
            const auto slot = static_cast<std::int32_t>(std::countr_zero(pending));
            each(slot, TakeSlotKeys(slot));
        }
    }

    // True when some bound slot holds `owner` with the router's current generation; false for
    // null, a router generation of 0 or no bound slot.
    bool IsBoundOwner(const void* owner) const noexcept;

    // Reads, each of one moment.
    std::uint64_t Generation() const noexcept;  // 0 = no map
    // Bit n: slot n has menu keys pending.
    std::uint64_t PendingMask() const noexcept {
        return pendingMask_.load(std::memory_order_acquire);
    }
    std::int64_t BoundCount() const noexcept;                   // entries with an owner
    std::uint64_t BoundMask() const noexcept;                   // bit n: slot n has an owner
    MenuInputSlotState Slot(std::int32_t slot) const noexcept;  // an empty state outside 0..63
    MenuInputCounters Counters() const noexcept;

  private:
    // The tests' way to the states that only a race leaves.
    friend struct testing::MenuInputRouterAccess;

    struct Entry {
        std::atomic<const void*> owner{nullptr};
        std::atomic<std::uint64_t> generation{0};
        std::atomic<std::uint64_t> lastButtons{0};
        std::atomic<std::uint8_t> pendingInput{0};
    };

    // The slot's pending keys while its binding is the router's current one; 0 otherwise.
    std::uint8_t TakeSlotKeys(std::int32_t slot) noexcept;

    std::array<Entry, kSlotCount> slots_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::int64_t> boundCount_{0};
    std::atomic<std::uint64_t> boundMask_{0};
    std::atomic<std::uint64_t> pendingMask_{0};
    std::atomic<std::uint64_t> observedCommands_{0};
    std::atomic<std::uint64_t> matchedCommands_{0};
    std::atomic<std::uint64_t> keyEdges_{0};
    std::atomic<std::uint64_t> newKeys_{0};
    std::atomic<std::uint64_t> mergedKeys_{0};
};

}  // namespace vorelix::ui
