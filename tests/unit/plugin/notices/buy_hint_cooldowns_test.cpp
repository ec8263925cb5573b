/*
 * Checks the per-slot cooldown table of the buy hint. Taking a hint stores the slot's next free
 * time, and the caller passes the current time in, so no clock is needed.
 */
#include "plugin/notices/buy_hint_cooldowns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vorelix::plugin::notices {
namespace {

// One second in nanoseconds, the unit of the times passed in.
constexpr std::int64_t kSecond = 1'000'000'000;

TEST(BuyHintCooldownsTest, EachSlotGetsTheHintAtMostOnceASecond) {
    BuyHintCooldowns cooldowns{};
    const std::int64_t start = 5 * kSecond;
    const struct {
        std::int32_t slot;
        std::int64_t now;
        bool taken;
    } steps[] = {
        {0, start, true},
        {0, start, false},
        {1, start, true},  // another human, the same press
        {0, start + kSecond - 1, false},
        {0, start + kSecond, true},  // the deadline reached
        {1, start + kSecond / 2, false},
        {0, start + kSecond + 1, false},
        {1, start + 3 * kSecond, true},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(TakeBuyHintCooldown(cooldowns, s.slot, s.now), s.taken)
            << "slot " << s.slot << " at " << s.now;
    }
    // Slot 0 last took its hint at start + 1 s, so its deadline is 7 s. The refused attempts left
    // it alone.
    EXPECT_EQ(cooldowns[0], start + 2 * kSecond);
}

TEST(BuyHintCooldownsTest, ForgottenSlotIsFreeAtOnceAndOutOfRangeSlotsAreRefused) {
    BuyHintCooldowns cooldowns{};
    ASSERT_TRUE(TakeBuyHintCooldown(cooldowns, 63, kSecond));
    ForgetBuyHintCooldown(cooldowns, 63);
    EXPECT_TRUE(TakeBuyHintCooldown(cooldowns, 63, kSecond));

    // A slot outside 0 to 63 is refused, and forgetting one must not touch the table's memory.
    for (const std::int32_t slot : {-1, 64, 70}) {
        EXPECT_FALSE(TakeBuyHintCooldown(cooldowns, slot, kSecond)) << slot;
        ForgetBuyHintCooldown(cooldowns, slot);
    }
}

TEST(BuyHintCooldownsTest, DeadlineSaturatesInsteadOfOverflowing) {
    BuyHintCooldowns cooldowns{};
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    // Adding a second here would overflow a signed integer, so the deadline stops at the largest
    // value.
    ASSERT_TRUE(TakeBuyHintCooldown(cooldowns, 2, kLatest - 1));
    EXPECT_EQ(cooldowns[2], kLatest);
    EXPECT_FALSE(TakeBuyHintCooldown(cooldowns, 2, kLatest - 1));
}

}  // namespace
}  // namespace vorelix::plugin::notices
