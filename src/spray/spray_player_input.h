#pragma once
// SprayPlayerInput: what the Spray module keeps of the training player's user commands, read
// and written from the user-command hook and the module's per-tick input drain: the identity of
// the player's MovementServices (the value the hook passes as `pawn`; 0 = none), the commands
// seen, the last held-button word, the four input gates the flow state sets, and the three
// latched events the drain consumes (each read and cleared by one exchange).
//
// Every member is atomic: counters are incremented, the button word exchanged, the latches set by
// single stores and consumed by an exchange. No lock, no allocation.

#include <atomic>
#include <cstdint>

namespace vorelix::spray {

// The movement keys that latch a press: forward, back, turn left and right, move left and right
// (jump and duck do not count).
inline constexpr std::uint64_t kSprayMovementKeyButtons = 0x798;
// The buttons stripped from the player's commands while his movement is frozen: the movement
// keys, jump and duck.
inline constexpr std::uint64_t kSprayFrozenMovementButtons = 0x79e;
inline constexpr std::uint64_t kSprayAttackButton = 0x1;

struct SprayPlayerInput {
    std::atomic<std::uint64_t> trainingIdentity{0};
    std::atomic<std::uint64_t> commandCount{0};
    std::atomic<std::uint64_t> lastButtons{0};
    // The gates, recomputed with the flow state.
    std::atomic<bool> watchMovementKeys{false};
    std::atomic<bool> freezeMovementInput{false};
    std::atomic<bool> lockAttackInput{false};
    std::atomic<bool> watchAttackRelease{false};
    // The latches.
    std::atomic<bool> movementKeyPressed{false};
    std::atomic<bool> attackReleased{false};
    std::atomic<bool> movementSuppressionFailed{false};
};

}  // namespace vorelix::spray
