#pragma once
// SniperInputLatch: what the user-command slots touch of the Sniper module. The bound player's
// movement services (the key the slots compare pawns with), the last first button word, the
// number of observed commands and the movement-key latch: armed while a round is ready, latched
// by a new press of a movement key, taken by the input drain. Every field is atomic: the
// user-command slots may run off the game thread; the game thread binds and clears.
//
// RecordSniperUserCommand is the slots' half (one command of the bound pawn) and
// TakeSniperMovementLatch the drain's (the latch read and cleared in one exchange); a press
// latched between the drain's read and its clear cannot be lost.

#include <atomic>
#include <cstdint>

namespace vorelix::sniper {

// The engine's movement keys in the first button word: forward 0x8, back 0x10, turn left 0x80,
// turn right 0x100, move left 0x200, move right 0x400.
inline constexpr std::uint64_t kSniperMovementButtonMask = 0x798;

// A movement key went from up to down between two button words.
constexpr bool IsNewMovementPress(std::uint64_t previous, std::uint64_t current) noexcept {
    return ((~previous & current) & kSniperMovementButtonMask) != 0;
}

struct SniperInputLatch {
    std::atomic<void*> movementServices{nullptr};  // the bound player's, never dereferenced here
    std::atomic<std::uint64_t> inputKey{0};        // the pawn the slots observe; 0 none
    std::atomic<std::uint64_t> lastButtons{0};
    std::atomic<std::uint64_t> commandCount{0};
    std::atomic<bool> movementArmed{false};
    std::atomic<bool> movementLatched{false};

    // Every field back to its empty value.
    void Clear() noexcept {
        movementServices.store(nullptr);
        inputKey.store(0);
        lastButtons.store(0);
        commandCount.store(0);
        movementArmed.store(false);
        movementLatched.store(false);
    }
};

// One observed command with first button word `buttons`: counted, its buttons swapped in, and
// the latch set when a movement key is newly pressed while the latch is armed. True when the
// command set the latch.
inline bool RecordSniperUserCommand(SniperInputLatch& latch, std::uint64_t buttons) noexcept {
    latch.commandCount.fetch_add(1);
    const std::uint64_t previous = latch.lastButtons.exchange(buttons);
    if (previous == buttons || !IsNewMovementPress(previous, buttons) ||
        !latch.movementArmed.load()) {
        return false;
    }
    latch.movementLatched.store(true);
    return true;
}

// The latch read and cleared at once: true when a press was latched since the last take.
inline bool TakeSniperMovementLatch(SniperInputLatch& latch) noexcept {
    return latch.movementLatched.exchange(false);
}

}  // namespace vorelix::sniper
