#pragma once
// SniperInputLatch: what the user-command slots touch of the Sniper module. The bound player's
// movement services (the key the slots compare pawns with), the last first button word, the
// number of observed commands and the movement-key latch: armed while a round is ready, latched
// by a new press of a movement key, taken by the input drain. Every field is atomic: the
// user-command slots may run off the game thread; the game thread binds and clears.

#include <atomic>
#include <cstdint>

namespace vorelix::sniper {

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

}  // namespace vorelix::sniper
