#pragma once
// The bot command override's per-command work on one user command: finding the bot input row of
// the commanding MovementServices among the 64 slot rows, what a row does to the command's
// button words (the crouch button added, the attack button held back until the bot may fire),
// and what the training player's gates strip from his own commands. The module runs these for
// every command of every pawn while it is the active module: no allocation, no branch on the
// table's contents beyond the scan. Pure; any thread; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "spray/spray_player_input.h"

namespace vorelix::spray {

// A row's code: the bot is controlled (prepared, bound, alive), has reached its peek, and its
// fire is unlocked.
inline constexpr std::uint8_t kSprayBotInputControlled = 0x1;
inline constexpr std::uint8_t kSprayBotInputAtPeek = 0x2;
inline constexpr std::uint8_t kSprayBotInputFireUnlocked = 0x4;
inline constexpr std::uint64_t kSprayBotInputDuckButton = 0x4;
// No row holds the identity.
inline constexpr std::size_t kSprayBotInputNoRow = static_cast<std::size_t>(-1);

using SprayButtonWords = std::array<std::uint64_t, 3>;

// The first row whose identity is `pawn` (never a row for 0).
inline std::size_t FindSprayBotInputRow(std::span<const std::uint64_t> pawns,
                                        std::uint64_t pawn) noexcept {
    if (pawn == 0) {
        return kSprayBotInputNoRow;
    }
    for (std::size_t row = 0; row < pawns.size(); ++row) {
        if (pawns[row] == pawn) {
            return row;
        }
    }
    return kSprayBotInputNoRow;
}

// What a bot's row did to its command.
struct SprayBotInputRowResult {
    bool changed = false;
    bool attackSuppressed = false;  // the attack bit was cleared from at least one word
};

// A controlled bot's command: the duck button held in word 0 while the row's crouch flag is on;
// the attack bit cleared from the three words unless a wave is active and the bot is at its peek
// with its fire unlocked. A row without the controlled bit leaves the command alone.
inline SprayBotInputRowResult ApplySprayBotInputRow(std::uint8_t code, bool crouch,
                                                    bool wave_active,
                                                    SprayButtonWords& buttons) noexcept {
    SprayBotInputRowResult result;
    if ((code & kSprayBotInputControlled) == 0) {
        return result;
    }
    if (crouch && (buttons[0] & kSprayBotInputDuckButton) == 0) {
        buttons[0] |= kSprayBotInputDuckButton;
        result.changed = true;
    }
    constexpr std::uint8_t kMayFire = kSprayBotInputAtPeek | kSprayBotInputFireUnlocked;
    if (wave_active && (code & kMayFire) == kMayFire) {
        return result;
    }
    for (std::uint64_t& word : buttons) {
        if ((word & kSprayAttackButton) != 0) {
            word &= ~kSprayAttackButton;
            result.attackSuppressed = true;
        }
    }
    result.changed = result.changed || result.attackSuppressed;
    return result;
}

// The training player's command: the movement buttons and jump and duck cleared from the three
// words while his movement is frozen, the attack bit while his fire is locked. True when a word
// changed.
inline bool StripSprayPlayerButtons(bool frozen, bool attack_locked,
                                    SprayButtonWords& buttons) noexcept {
    const std::uint64_t mask =
        (frozen ? kSprayFrozenMovementButtons : 0) | (attack_locked ? kSprayAttackButton : 0);
    bool changed = false;
    for (std::uint64_t& word : buttons) {
        changed = changed || (word & mask) != 0;
        word &= ~mask;
    }
    return changed;
}

}  // namespace vorelix::spray
