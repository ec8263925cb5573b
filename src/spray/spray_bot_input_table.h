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

// The rows by identity, so that a command finds its row without scanning all 64: an
// open-addressed table of 128 buckets (at most 64 rows fill it, so a probe always meets an empty
// bucket), rebuilt whenever a row's identity changes (a bot set up, bound, reset or cleared: rare
// next to the commands). It answers what FindSprayBotInputRow answers for the rows it was built
// from: the first row of an identity, none for 0.
class SprayBotInputIndex {
  public:
    void Rebuild(std::span<const std::uint64_t> pawns) noexcept {
        buckets_.fill(0);
        for (std::size_t row = 0; row < pawns.size() && row < kMaxRows; ++row) {
            const std::uint64_t pawn = pawns[row];
            if (pawn == 0) {
                continue;
            }
            std::size_t bucket = BucketOf(pawn);
            while (buckets_[bucket] != 0 && pawns[buckets_[bucket] - 1U] != pawn) {
                bucket = (bucket + 1) % kBuckets;
            }
            if (buckets_[bucket] == 0) {  // the first row of the identity is kept
                buckets_[bucket] = static_cast<std::uint8_t>(row + 1);
            }
        }
    }
    // The row of `pawn` among `pawns` (the rows it was built from), or kSprayBotInputNoRow.
    std::size_t Find(std::span<const std::uint64_t> pawns, std::uint64_t pawn) const noexcept {
        if (pawn == 0) {
            return kSprayBotInputNoRow;
        }
        for (std::size_t bucket = BucketOf(pawn);; bucket = (bucket + 1) % kBuckets) {
            const std::size_t entry = buckets_[bucket];
            if (entry == 0) {
                return kSprayBotInputNoRow;
            }
            if (entry <= pawns.size() && pawns[entry - 1] == pawn) {
                return entry - 1;
            }
        }
    }

  private:
    static constexpr std::size_t kMaxRows = 64;
    static constexpr std::size_t kBuckets = 128;
    // Fibonacci hashing: the top seven bits of the identity times 2^64 / phi.
    static std::size_t BucketOf(std::uint64_t pawn) noexcept {
        return static_cast<std::size_t>((pawn * 0x9E3779B97F4A7C15ULL) >> 57);
    }

    std::array<std::uint8_t, kBuckets> buckets_{};  // row + 1; 0 empty
};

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
