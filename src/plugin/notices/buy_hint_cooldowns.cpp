#include "plugin/notices/buy_hint_cooldowns.h"

#include <cstddef>
#include <limits>

namespace vorelix::plugin::notices {
namespace {

bool InRange(std::int32_t slot) noexcept {
    return slot >= 0 && static_cast<std::size_t>(slot) < BuyHintCooldowns{}.size();
}

}  // namespace

bool TakeBuyHintCooldown(BuyHintCooldowns& cooldowns, std::int32_t slot,
                         std::int64_t now) noexcept {
    if (!InRange(slot)) {
        return false;
    }
    std::int64_t& until = cooldowns[static_cast<std::size_t>(slot)];
    if (until != 0 && now < until) {
        return false;
    }
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    until = now > kLatest - kBuyHintCooldownNs ? kLatest : now + kBuyHintCooldownNs;
    return true;
}

void ForgetBuyHintCooldown(BuyHintCooldowns& cooldowns, std::int32_t slot) noexcept {
    if (InRange(slot)) {
        cooldowns[static_cast<std::size_t>(slot)] = 0;
    }
}

}  // namespace vorelix::plugin::notices
