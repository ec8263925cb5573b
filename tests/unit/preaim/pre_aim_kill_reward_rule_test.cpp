// The kill reward rule D0..D5: the health each rule gives at the edges of its threshold, the
// rules that give none, no cap on the additive rules, the readable health bounds, a dead player
// and rules outside 0..5.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "preaim/pre_aim_kill_reward_rule.h"

namespace vorelix::preaim {
namespace {

TEST(PreAimKillRewardRuleTest, HealthAfterAKillByRule) {
    struct Case {
        std::int64_t rule;
        std::int64_t health;
        std::optional<std::int32_t> after;
    };
    const Case cases[] = {
        // D0 and D1 give no health (their ammunition is refilled all the same).
        {0, 50, std::nullopt},
        {1, 50, std::nullopt},
        {1, 500, std::nullopt},
        // D2: +25 below 75, else back to 100, which also lowers a higher health.
        {2, 60, 85},
        {2, 74, 99},
        {2, 1, 26},
        {2, 75, 100},
        {2, 80, 100},
        {2, 100, std::nullopt},
        {2, 150, 100},
        // D3: 100.
        {3, 30, 100},
        {3, 100, std::nullopt},
        {3, 250, 100},
        // D4 and D5 add without a cap.
        {4, 100, 200},
        {4, 100000, 100100},
        {5, 500, 1000},
        {5, 1, 501},
        // Dead, or a health read outside -10000..100000: nothing.
        {5, 0, std::nullopt},
        {3, -10000, std::nullopt},
        {4, 100001, std::nullopt},
        {2, -10001, std::nullopt},
        // Rules outside 0..5.
        {6, 50, std::nullopt},
        {-1, 50, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreAimKillRewardHealthAfterKill(c.rule, c.health), c.after)
            << "rule " << c.rule << " health " << c.health;
    }
}

TEST(PreAimKillRewardRuleTest, HealthReadsWithinBoundsCount) {
    struct Case {
        std::int64_t health;
        bool readable;
    };
    const Case cases[] = {
        {-10001, false}, {-10000, true}, {0, true}, {100000, true}, {100001, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsReadablePreAimKillRewardHealth(c.health), c.readable) << c.health;
    }
}

}  // namespace
}  // namespace vorelix::preaim
