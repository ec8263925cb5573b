/*
 * Drives a ManualClock by hand, then installs such clocks as the process clock in nested scopes
 * and reads them through SteadyNowNs and WallNowMs.
 */
#include "os/clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorelix::os {
namespace {

TEST(ManualClockTest, MovesOnlyWhenToldAndNeverBackwards) {
    ManualClock clock(1'000, 1'700'000'000'000);
    EXPECT_EQ(clock.SteadyNanoseconds(), 1'000);

    // Sub-millisecond steps add up on the wall clock instead of being lost.
    for (int i = 0; i < 4; ++i) {
        // Four steps of 250'000 ns make exactly 1 ms, so the wall clock gains 1 only if remainders
        // are carried.
        ASSERT_TRUE(clock.Advance(250'000));
    }
    EXPECT_EQ(clock.SteadyNanoseconds(), 1'001'000);
    EXPECT_EQ(clock.WallUnixMilliseconds(), 1'700'000'000'001);
    ASSERT_TRUE(clock.Advance(65'000'000'000));
    EXPECT_EQ(clock.WallUnixMilliseconds(), 1'700'000'065'001);

    const std::int64_t steady = clock.SteadyNanoseconds();
    EXPECT_FALSE(clock.Advance(-1));
    EXPECT_FALSE(clock.SetSteady(steady - 1));
    // The steady reading is already positive, so adding the largest value would overflow; the
    // refusal leaves it unchanged.
    EXPECT_FALSE(clock.Advance(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(clock.SteadyNanoseconds(), steady);
    EXPECT_TRUE(clock.SetSteady(steady + 5));
    EXPECT_EQ(clock.SteadyNanoseconds(), steady + 5);

    clock.SetWallUnixMilliseconds(42);
    EXPECT_EQ(clock.WallUnixMilliseconds(), 42);
}

TEST(ProcessClockTest, OverrideIsScopedAndNests) {
    const Clock* system = &ProcessClock();
    ManualClock outer(10, 20);
    {
        ScopedClockOverride use_outer(outer);
        EXPECT_EQ(SteadyNowNs(), 10);
        ManualClock inner(30, 40);
        {
            ScopedClockOverride use_inner(inner);
            EXPECT_EQ(SteadyNowNs(), 30);
            EXPECT_EQ(WallNowMs(), 40);
        }
        EXPECT_EQ(WallNowMs(), 20);
    }
    EXPECT_EQ(&ProcessClock(), system);
    // Null leaves the system clock in place, and the call returns the previous one.
    EXPECT_EQ(SetProcessClock(nullptr), system);
    EXPECT_EQ(&ProcessClock(), system);
}

}  // namespace
}  // namespace vorelix::os
