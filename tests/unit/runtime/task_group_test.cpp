/*
 * Checks the task groups that own scheduled work on the wall-clock and the tick scheduler. A group
 * hands tasks to its scheduler, returns an id for each and can cancel them singly, all together or
 * by being destroyed. Time moves only through the values passed to Run, while a manual clock fixes
 * the moment that immediate forms count from.
 */
#include "runtime/scheduled_task_group.h"
#include "runtime/scheduled_tick_task_group.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "os/clock.h"

namespace vorelix::runtime {
namespace {

class TaskGroupTest : public ::testing::Test {
  protected:
    TaskCallback Record(int value) {
        return [this, value] { ran.push_back(value); };
    }

    // Declared before the override that refers to it: members are destroyed in reverse order, so
    // the override ends while the clock still exists.
    os::ManualClock clock{1'000'000, 0};
    os::ScopedClockOverride useClock{clock};
    MainScheduler mainScheduler;
    TickScheduler tickScheduler;
    std::vector<int> ran;
};

TEST_F(TaskGroupTest, ImmediateFormsCountFromTheProcessClockQueuedFormsFromThePass) {
    ScheduledTaskGroup group(mainScheduler);
    // A negative delay and a zero period are refused with id 0, and neither counts as live.
    EXPECT_EQ(group.ScheduleAfter(-1, Record(-1)), 0u);
    EXPECT_EQ(group.ScheduleEvery(0, 0, Record(-1)), 0u);
    EXPECT_EQ(group.LiveCount(), 0u);

    group.ScheduleAfter(500, Record(0));        // due 1'000'500
    group.ScheduleRepeating(300, Record(1));    // due 1'000'300, 1'000'600, ...
    group.ScheduleQueued(100, Record(2));       // due at the taking pass + 100
    group.ScheduleEvery(50, 1'000, Record(3));  // due at the taking pass + 50, then every 1'000
    EXPECT_EQ(group.LiveCount(), 4u);

    std::vector<std::vector<int>> per_pass;
    for (std::int64_t now : {1'000'000, 1'000'299, 1'000'300, 1'000'500}) {
        ran.clear();
        mainScheduler.Run(now, 128);
        // In the pass at 1'000'299 task 2 runs before task 3 although it is due later (1'000'100
        // against 1'000'050): they run in the order they were scheduled.
        per_pass.push_back(ran);
    }
    // Pass at 1'000'000 takes the queued ones in (due 1'000'100 and 1'000'050).
    EXPECT_EQ(per_pass, (std::vector<std::vector<int>>{{}, {2, 3}, {1}, {0}}));
    // The one-shots stop counting as soon as they ran, before any prune.
    EXPECT_EQ(group.LiveCount(), 2u);
}

TEST_F(TaskGroupTest, CancelAllStopsTasksAlreadyCollectedForThePass) {
    ScheduledTaskGroup group(mainScheduler);
    // The first task cancels the second, already due in this pass, so Run counts one callback. The
    // task scheduled after CancelAll survives it but waits for the next Run, even at the same
    // time.
    group.ScheduleAfter(0, [&] {
        ran.push_back(0);
        group.CancelAll();
        group.ScheduleAfter(0, Record(2));
    });
    group.ScheduleAfter(0, Record(1));
    EXPECT_EQ(mainScheduler.Run(1'000'000, 128), 1u);
    EXPECT_EQ(mainScheduler.Run(1'000'000, 128), 1u);
    EXPECT_EQ(ran, (std::vector<int>{0, 2}));
}

TEST_F(TaskGroupTest, CancelByIdOnlyOnceAndOnlyItsOwn) {
    ScheduledTickTaskGroup group(tickScheduler);
    ScheduledTickTaskGroup other(tickScheduler);
    const std::uint64_t first = group.ScheduleNextTick(Record(0));
    const std::uint64_t second = group.ScheduleAfterTicks(1, Record(1));
    const std::uint64_t foreign = other.ScheduleAfterTicksQueued(0, Record(2));
    EXPECT_EQ(group.ScheduleEveryTicks(0, Record(-1)), 0u);

    // An id from another group is refused, so one owner cannot cancel the work of another.
    EXPECT_FALSE(group.Cancel(foreign));
    EXPECT_TRUE(group.Cancel(first));
    EXPECT_FALSE(group.Cancel(first));
    EXPECT_FALSE(group.Cancel(0));
    EXPECT_EQ(group.LiveCount(), 1u);
    tickScheduler.Run(1, 128);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(group.LiveCount(), 0u);
    EXPECT_TRUE(group.Cancel(second));  // finished but still held: harmless
    EXPECT_FALSE(group.Cancel(second));
}

TEST_F(TaskGroupTest, DestroyedOwnerNeverRunsAgainAndLeavesTheScheduler) {
    // Held in optionals so that the groups can be destroyed mid-test while their schedulers live
    // on.
    std::optional<ScheduledTickTaskGroup> tick_group(std::in_place, tickScheduler);
    std::optional<ScheduledTaskGroup> wall_group(std::in_place, mainScheduler);
    tick_group->ScheduleEveryTicks(1, Record(0));
    wall_group->ScheduleRepeating(10, Record(1));
    tickScheduler.Run(1, 128);
    mainScheduler.Run(1'000'010, 128);
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));

    tick_group.reset();
    wall_group.reset();
    // Destroying a group leaves its entry in the scheduler; the pass at the next due time, tick 2
    // or 1'000'020, drops it without running it.
    EXPECT_EQ(tickScheduler.PendingCount(), 1u);
    EXPECT_EQ(mainScheduler.PendingCount(), 1u);
    EXPECT_EQ(tickScheduler.Run(2, 128), 0u);
    EXPECT_EQ(mainScheduler.Run(1'000'020, 128), 0u);
    EXPECT_EQ(tickScheduler.PendingCount(), 0u);
    EXPECT_EQ(mainScheduler.PendingCount(), 0u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace vorelix::runtime
