/*
 * Turns a rule number and a current health into the health to write, by applying one table row, or
 * into nothing when no write is due.
 */
#include "preaim/pre_aim_kill_reward_rule.h"

namespace vorelix::preaim {

std::optional<std::int32_t> PreAimKillRewardHealthAfterKill(std::int64_t player_rule,
                                                            std::int64_t health) noexcept {
    // The rule's range is checked here, before it becomes an unsigned array index below.
    if (!IsReadablePreAimKillRewardHealth(health) || health <= 0 || player_rule < 0 ||
        player_rule >= static_cast<std::int64_t>(kPreAimKillRewardRules.size())) {
        return std::nullopt;
    }
    const PreAimKillRewardRule& rule =
        kPreAimKillRewardRules[static_cast<std::size_t>(player_rule)];
    // A read health is at most 100000, so no sum below overflows.
    std::int64_t after = health;
    switch (rule.health) {
        case PreAimKillRewardHealth::kUnchanged:
            break;
        // At 74 the result is 99 and at 75 it is 100; a player at 150 comes down to 100.
        case PreAimKillRewardHealth::kTopUpBelowThreshold:
            after = health < kPreAimKillRewardThreshold ? health + rule.amount
                                                        : kPreAimKillRewardCeiling;
            break;
        case PreAimKillRewardHealth::kSet:
            after = rule.amount;
            break;
        case PreAimKillRewardHealth::kAdd:
            after = health + rule.amount;
            break;
    }
    // A player already at 100 under D3 ends here.
    if (after == health) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(after);
}

}  // namespace vorelix::preaim
