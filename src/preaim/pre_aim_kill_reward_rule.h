#pragma once
// What a Prefire kill gives the training player, by player rule D0..D5, and the three reward
// steps in the order they land (each on its own drain pass of the module's operation queue).
//
//   rule   health after a kill                          ammunition
//   D0     unchanged                                    primary and secondary refilled
//   D1     unchanged                                    primary and secondary refilled
//   D2     +25 while below 75, otherwise 100            primary and secondary refilled
//   D3     100                                          primary and secondary refilled
//   D4     +100 (no cap)                                primary and secondary refilled
//   D5     +500 (no cap)                                primary and secondary refilled
//
// A health outside -10000..100000 counts as unreadable, and a player at 0 or below gets no
// health. The rule is bounded to 0..5 wherever it is set; any other value gives no health.
//
// Pure; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorelix::preaim {

// How a rule changes the health of the killer.
enum class PreAimKillRewardHealth : std::uint8_t {
    kUnchanged,
    // + amount while below the threshold, otherwise set to the ceiling (D2).
    kTopUpBelowThreshold,
    // Set to amount (D3).
    kSet,
    // + amount (D4, D5).
    kAdd,
};

struct PreAimKillRewardRule {
    PreAimKillRewardHealth health = PreAimKillRewardHealth::kUnchanged;
    std::int32_t amount = 0;
};

inline constexpr std::int32_t kPreAimKillRewardThreshold = 75;
inline constexpr std::int32_t kPreAimKillRewardCeiling = 100;

// Row n is player rule Dn.
inline constexpr std::array<PreAimKillRewardRule, 6> kPreAimKillRewardRules = {{
    {PreAimKillRewardHealth::kUnchanged, 0},
    {PreAimKillRewardHealth::kUnchanged, 0},
    {PreAimKillRewardHealth::kTopUpBelowThreshold, 25},
    {PreAimKillRewardHealth::kSet, 100},
    {PreAimKillRewardHealth::kAdd, 100},
    {PreAimKillRewardHealth::kAdd, 500},
}};

// The bounds of a health read that counts as read.
inline constexpr std::int64_t kPreAimKillRewardHealthReadMin = -10000;
inline constexpr std::int64_t kPreAimKillRewardHealthReadMax = 100000;

enum class PreAimKillRewardStep : std::uint8_t { kHealth, kPrimaryAmmo, kSecondaryAmmo };

struct PreAimKillRewardStepName {
    PreAimKillRewardStep step;
    // The queued operation's name.
    std::string_view operation;
    // The short name a failed enqueue reports as its reason.
    std::string_view reason;
};

// In the order they are queued and applied. A failed enqueue applies its step and every later
// one at once.
inline constexpr std::array<PreAimKillRewardStepName, 3> kPreAimKillRewardSteps = {{
    {PreAimKillRewardStep::kHealth, "preaim.kill-reward.health", "health"},
    {PreAimKillRewardStep::kPrimaryAmmo, "preaim.kill-reward.primary-ammo", "primary-ammo"},
    {PreAimKillRewardStep::kSecondaryAmmo, "preaim.kill-reward.secondary-ammo", "secondary-ammo"},
}};

// True when `health` as read from the pawn counts as read.
constexpr bool IsReadablePreAimKillRewardHealth(std::int64_t health) noexcept {
    return health >= kPreAimKillRewardHealthReadMin && health <= kPreAimKillRewardHealthReadMax;
}

// The health to write after a kill under `player_rule` for a player at `health`; nothing when
// the health is unreadable or 0 and below, the rule gives none, or the new value equals the
// old (no write then).
std::optional<std::int32_t> PreAimKillRewardHealthAfterKill(std::int64_t player_rule,
                                                            std::int64_t health) noexcept;

}  // namespace vorelix::preaim
