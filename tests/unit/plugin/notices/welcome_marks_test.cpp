#include "plugin/notices/welcome_marks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorelix::plugin::notices {
namespace {

TEST(WelcomeMarksTest, OneWelcomePerSessionHoweverOftenTheClientIsPutInServer) {
    WelcomeMarks marks{};
    EXPECT_TRUE(MarkWelcomeScheduled(marks, 3, 1000));
    // The same session put in server again (within the 1.2 s or later): nothing new.
    EXPECT_FALSE(MarkWelcomeScheduled(marks, 3, 1000));
    EXPECT_EQ(marks[3], 1000u);
    // A reconnect is a new session: welcomed again.
    EXPECT_TRUE(MarkWelcomeScheduled(marks, 3, 1001));
    // Slots are independent.
    EXPECT_TRUE(MarkWelcomeScheduled(marks, 4, 1000));
    // The client left: the next session, even with the old id, is welcomed.
    ForgetWelcome(marks, 3);
    EXPECT_TRUE(MarkWelcomeScheduled(marks, 3, 1001));
}

TEST(WelcomeMarksTest, RefusesSlotsOutOfRangeAndTheEmptySession) {
    const struct {
        std::int32_t slot;
        std::uint64_t session;
    } cases[] = {{-1, 1000}, {64, 1000}, {70, 1000}, {0, 0}};
    for (const auto& c : cases) {
        WelcomeMarks marks{};
        EXPECT_FALSE(MarkWelcomeScheduled(marks, c.slot, c.session)) << c.slot;
        EXPECT_EQ(marks, WelcomeMarks{}) << c.slot;
        ForgetWelcome(marks, c.slot);  // out of range: nothing, and no fault
    }
}

TEST(WelcomeMarksTest, ScheduledWelcomeRunsOnlyForTheMarkedCurrentSession) {
    WelcomeMarks marks{};
    marks[5] = 1000;
    const struct {
        const char* what;
        std::int32_t slot;
        std::uint64_t captured;
        std::uint64_t slotSession;
        bool due;
    } cases[] = {
        {"still there", 5, 1000, 1000, true},
        {"left, slot empty", 5, 1000, 0, false},
        {"someone else in the slot", 5, 1000, 1002, false},
        {"mark moved on", 5, 999, 999, false},
        {"out of range", 64, 1000, 1000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WelcomeStillDue(marks, c.slot, c.captured, c.slotSession), c.due) << c.what;
    }
    ForgetWelcome(marks, 5);
    EXPECT_FALSE(WelcomeStillDue(marks, 5, 1000, 1000));
}

}  // namespace
}  // namespace vorelix::plugin::notices
