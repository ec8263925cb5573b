/*
 * Checks the timing of a scrolling label by driving Rendered, Due and Step with made-up nanosecond
 * times, so no real clock is involved. Rendered sets the next redraw time from the current offset,
 * Due compares a time with it, and Step advances the offset.
 */
#include "ui/menu_marquee.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace vorelix::ui {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(MenuMarquee, HoldsOneSecondAfterAFullRenderThenStepsEvery120Milliseconds) {
    // Frames every millisecond from a render at 5 s; every due frame steps and renders again,
    // as the menu service's frame does.
    const std::int64_t start = 5'000 * kMs;
    MenuMarquee marquee;
    marquee.Rendered(true, start);
    std::vector<std::int64_t> steps;  // milliseconds after the first render
    for (std::int64_t now = start; now <= start + 1'500 * kMs; now += kMs) {
        // Step must come before Rendered: with offset 0 the wait is the one-second hold, and from
        // offset 1 on it is 120 ms. That gives 1000, 1120 and so on up to 1480; the next, 1600,
        // lies past the loop's end.
        if (marquee.Due(now)) {
            marquee.Step();
            marquee.Rendered(true, now);
            steps.push_back((now - start) / kMs);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::int64_t>{1'000, 1'120, 1'240, 1'360, 1'480}));
    EXPECT_EQ(marquee.offset, 5U);

    // A navigation starts over: the next render holds a full second again.
    marquee.Clear();
    marquee.Rendered(true, start);
    EXPECT_FALSE(marquee.Due(start + 999 * kMs));
    EXPECT_TRUE(marquee.Due(start + 1'000 * kMs));
}

TEST(MenuMarquee, AStillLabelIsNeverDueAndForgetsItsOffset) {
    MenuMarquee marquee;
    EXPECT_FALSE(marquee.Due(std::numeric_limits<std::int64_t>::max()));

    marquee.Rendered(true, 0);
    marquee.Step();
    marquee.Rendered(false, 10 * kMs);
    EXPECT_EQ(marquee.offset, 0U);
    EXPECT_FALSE(marquee.active);
    EXPECT_EQ(marquee.nextRedrawNs, 0);
    EXPECT_FALSE(marquee.Due(std::numeric_limits<std::int64_t>::max()));
}

TEST(MenuMarquee, TheRedrawTimeSaturatesAtTheClocksEnd) {
    constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::max();
    // Offset 0 adds the hold time, offset 3 the step time. The first row reaches the maximum
    // exactly, the second would pass it by 1 and must be held there instead of overflowing, and
    // the last ends one below it.
    const struct {
        std::uint64_t offset;
        std::int64_t now;
        std::int64_t next;
    } cases[] = {
        {0, kEnd - MenuMarquee::kHoldNs, kEnd},
        {0, kEnd - MenuMarquee::kHoldNs + 1, kEnd},
        {3, kEnd - 5, kEnd},
        {3, kEnd - MenuMarquee::kStepNs - 1, kEnd - 1},
    };
    for (const auto& c : cases) {
        MenuMarquee marquee;
        marquee.offset = c.offset;
        marquee.Rendered(true, c.now);
        EXPECT_EQ(marquee.nextRedrawNs, c.next) << "now " << c.now;
        EXPECT_TRUE(marquee.Due(kEnd));
    }
}

}  // namespace
}  // namespace vorelix::ui
