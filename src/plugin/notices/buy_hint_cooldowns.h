#pragma once
// Buy-hint cooldowns: per slot, the steady-clock time in nanoseconds before which the buy hint
// is not sent to that slot again, so a player sees it at most once a second however often the
// desktop's hotkey fires. 0 = none. Pure; TrainingNotices holds the deadlines.

#include <array>
#include <cstdint>

namespace vorelix::plugin::notices {

using BuyHintCooldowns = std::array<std::int64_t, 64>;

inline constexpr std::int64_t kBuyHintCooldownNs = 1'000'000'000;

// True, with the slot's deadline moved to `now` + 1 s (saturating), when the slot is 0..63 and
// its deadline is 0 or `now` has reached it; otherwise false and nothing changes.
bool TakeBuyHintCooldown(BuyHintCooldowns& cooldowns, std::int32_t slot, std::int64_t now) noexcept;

// The slot's deadline back to 0; nothing out of range.
void ForgetBuyHintCooldown(BuyHintCooldowns& cooldowns, std::int32_t slot) noexcept;

}  // namespace vorelix::plugin::notices
