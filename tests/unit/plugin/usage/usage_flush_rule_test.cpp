/*
 * Checks when a usage flush is due, by feeding a tracker a sequence of looks at the link and the
 * steady time. TakeUsageFlushTurn both answers and updates the tracker, so each answer depends on
 * the looks before it. A flush is due on the first look, on a new connection, or once 30 seconds
 * have passed since the last flush. The later tests drive the same rule from a manual clock and at
 * the end of the time range.
 */
#include "plugin/usage/usage_flush_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "os/clock.h"

namespace vorelix::plugin {
namespace {

// Nanoseconds, the unit of every steady time passed to the rule.
constexpr std::int64_t kSecond = 1'000'000'000;

// One look of the rule: the steady time it is taken at, the link as it is then, and whether a
// flush is due.
struct Look {
    std::int64_t atNs;
    UsageLinkStatus link;
    bool due;
};

// The looks share one tracker and are taken in order, so moving or removing one changes what the
// later ones expect.
struct FlushCase {
    const char* name;
    std::vector<Look> looks;
};

TEST(UsageFlushRuleTest, FlushesAtOnceAfterEachConnectionAndOtherwiseEveryThirtySeconds) {
    // The first field says whether the link is connected, the second is the connection count.
    // `first` and `second` differ only in the count, which is how a reconnect shows when no look
    // saw the link down.
    const UsageLinkStatus down{false, 0};
    const UsageLinkStatus first{true, 1};
    const UsageLinkStatus second{true, 2};
    const FlushCase cases[] = {
        {"the first look is due, the next only 30 s later",
         {{0, down, true},
          {kSecond, down, false},
          {30 * kSecond - 1, down, false},
          {30 * kSecond, down, true},
          {31 * kSecond, down, false}}},
        {"a connection is due at once, however recent the last flush",
         {{0, down, true}, {kSecond, first, true}, {2 * kSecond, first, false}}},
        {"a reconnect (count + 1) is due at once even a second after the last flush",
         {{0, first, true}, {kSecond, second, true}, {2 * kSecond, second, false}}},
        {"a drop and return with the same count is due again",
         {{0, first, true}, {kSecond, {false, 1}, false}, {2 * kSecond, first, true}}},
        {"the connection's own flush restarts the 30 s",
         {{0, down, true},
          {29 * kSecond, first, true},
          {30 * kSecond, first, false},
          {59 * kSecond, first, true}}},
        {"a link that stays connected flushes every 30 s",
         {{10 * kSecond, first, true},
          {39 * kSecond, first, false},
          {40 * kSecond, first, true},
          {70 * kSecond, first, true}}},
    };
    for (const FlushCase& c : cases) {
        // A new tracker for each case, because the first look is due only while nothing has been
        // flushed yet.
        training::TrainingUsageTracker tracker;
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            const Look& look = c.looks[i];
            EXPECT_EQ(TakeUsageFlushTurn(tracker, look.link, look.atNs), look.due)
                << c.name << ", look " << i;
            // These three follow the link on every look, due or not. After a drop to {false, 1}
            // the count mark is still 1, so the return with count 1 is noticed through the
            // connected flag and not the count.
            EXPECT_EQ(tracker.Reporting(), look.link.connected) << c.name << ", look " << i;
            EXPECT_EQ(tracker.BridgeSeenConnected(), look.link.connected) << c.name;
            EXPECT_EQ(tracker.FlushConnectionMark(), look.link.connections) << c.name;
        }
    }
}

// The steady time comes from the process clock, as the plug-in's stamps do.
TEST(UsageFlushRuleTest, TheDeadlineFollowsTheProcessClock) {
    os::ManualClock clock(5 * kSecond, 0);
    // Declared after the clock, so the override is destroyed first and never outlives the clock it
    // points to.
    os::ScopedClockOverride installed(clock);
    training::TrainingUsageTracker tracker;
    const UsageLinkStatus link{true, 7};
    EXPECT_TRUE(TakeUsageFlushTurn(tracker, link, os::SteadyNowNs()));
    // The first flush happens at 5 s, so the next deadline is 5 + 30 = 35 s.
    EXPECT_EQ(tracker.NextFlushAt(), 35 * kSecond);
    int flushes = 0;
    // The clock moves before each look, so the looks run from 6 s to 95 s. The last one lands
    // exactly on the third deadline and counts because a deadline is due at its own time, not
    // after it.
    for (int second = 0; second < 90; ++second) {
        ASSERT_TRUE(clock.Advance(kSecond));
        flushes += TakeUsageFlushTurn(tracker, link, os::SteadyNowNs()) ? 1 : 0;
    }
    EXPECT_EQ(flushes, 3);  // at 35 s, 65 s and 95 s
}

TEST(UsageFlushRuleTest, TheDeadlineSaturatesAtTheEndOfTheSteadyClock) {
    training::TrainingUsageTracker tracker;
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    // One second before the end, adding 30 seconds would overflow the signed 64-bit time, so the
    // deadline is held at the largest value.
    EXPECT_TRUE(TakeUsageFlushTurn(tracker, {}, kLast - kSecond));
    EXPECT_EQ(tracker.NextFlushAt(), kLast);
    // A deadline that had wrapped to a negative time would make this look due; the held one is
    // still a nanosecond away.
    EXPECT_FALSE(TakeUsageFlushTurn(tracker, {}, kLast - 1));
}

}  // namespace
}  // namespace vorelix::plugin
