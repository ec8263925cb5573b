/*
 * Drives the main-thread scheduler through explicit time values, so due times, ids and counters
 * can be checked exactly. Tasks enter either directly, with a due time fixed on insertion, or
 * through a queue that a later pass takes in; Run then executes what is due, up to the cap it is
 * given. Callbacks append numbers to a shared list, which makes the order of runs visible. Owned
 * tasks return handles that must be kept, because dropping one cancels its task.
 */
#include "runtime/main_scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/clock.h"

namespace vorelix::runtime {
namespace {

// One millisecond in the nanoseconds the scheduler counts in.
constexpr std::int64_t kMs = 1'000'000;

class MainSchedulerTest : public ::testing::Test {
  protected:
    TaskCallback Record(int value) {
        return [this, value] { ran.push_back(value); };
    }
    // Expects generation 1, the one the fixture's owner starts with, so the insert is accepted.
    // The caller must hold the returned handle for as long as the task should live.
    ScheduledTaskHandle Owned(std::int64_t now, std::int64_t delay, TaskCallback callback) {
        return scheduler.InsertOwnedAfter(now, delay, std::move(callback), owner, 1);
    }

    os::ManualClock clock{0, 0};
    // Declared after the clock it points at: members are destroyed in reverse order, so the
    // override ends while the clock still exists.
    os::ScopedClockOverride useClock{clock};
    MainScheduler scheduler;
    std::shared_ptr<OwnerGeneration> owner = std::make_shared<OwnerGeneration>(1);
    std::vector<int> ran;
};

TEST_F(MainSchedulerTest, RefusedInsertsConsumeNoIdAndNeverRunOrKeepTheirCallback) {
    // Carries generation 2 while the stale case below expects 1, which is enough to have the
    // insert refused.
    auto mismatched = std::make_shared<OwnerGeneration>(2);
    struct Case {
        std::string name;
        std::function<bool(TaskCallback)> insert;  // true when accepted
    };
    const std::vector<Case> refused = {
        {"ownerless negative delay",
         [&](TaskCallback cb) { return scheduler.InsertAt(0, -1, std::move(cb)) != 0; }},
        {"queued negative delay",
         [&](TaskCallback cb) { return scheduler.ScheduleQueued(-1, std::move(cb)) != 0; }},
        {"owned without owner",
         [&](TaskCallback cb) {
             return !scheduler.InsertOwnedAfter(0, 0, std::move(cb), nullptr, 1).Empty();
         }},
        {"expected generation 0",
         [&](TaskCallback cb) {
             return !scheduler.InsertOwnedAfter(0, 0, std::move(cb), owner, 0).Empty();
         }},
        {"stale expected generation",
         [&](TaskCallback cb) {
             return !scheduler.InsertOwnedAfter(0, 0, std::move(cb), mismatched, 1).Empty();
         }},
        {"owned negative delay",
         [&](TaskCallback cb) {
             return !scheduler.InsertOwnedAfter(0, -5, std::move(cb), owner, 1).Empty();
         }},
        {"repeating period 0",
         [&](TaskCallback cb) {
             return !scheduler.InsertOwned(0, 0, 0, true, std::move(cb), owner, 1).Empty();
         }},
        {"queued repeating period 0",
         [&](TaskCallback cb) {
             return !scheduler.QueueOwnedEvery(0, 0, std::move(cb), owner, 1).Empty();
         }},
    };
    // Takes id 1 before the refusals. The next accepted insert must then get 2, which shows that
    // neither the eight refused cases nor the empty callback used up an id.
    EXPECT_EQ(scheduler.InsertAt(0, 0, Record(0)), 1u);
    for (const Case& c : refused) {
        auto alive = std::make_shared<int>(0);
        EXPECT_FALSE(c.insert([this, alive] { ran.push_back(-1); })) << c.name;
        // The lambda holds a second reference to the counter, so a count of 1 means that every
        // copy of the refused callback has been destroyed.
        EXPECT_EQ(alive.use_count(), 1) << c.name << ": refused callback still held";
    }
    EXPECT_EQ(scheduler.InsertAt(0, 0, TaskCallback{}), 0u);
    EXPECT_EQ(scheduler.InsertAt(0, 0, Record(1)), 2u);
    EXPECT_EQ(Owned(0, 0, Record(2)).Id(), 3u);  // dropped at once: cancelled

    EXPECT_EQ(scheduler.Run(0, 128), 2u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
}

TEST(MainSchedulerIdTest, IdsWrapToOneAndNeverHandOutZero) {
    // Starts at the largest id, so the very next one wraps. Zero is skipped because it is the
    // return value for a refused insert; direct and queued inserts draw from the same counter.
    MainScheduler scheduler(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(scheduler.InsertAt(0, 0, [] {}), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(scheduler.ScheduleQueued(0, [] {}), 1u);
    EXPECT_EQ(scheduler.InsertAt(0, 0, [] {}), 2u);
}

TEST_F(MainSchedulerTest, TaskRunsInTheFirstPassAtOrAfterItsDueTime) {
    // The zero delay below becomes due at 1'000 by this clock, hence nothing at 999 and one run at
    // 1'000.
    clock.SetSteady(1'000);
    scheduler.ScheduleAfter(0, Record(0));  // reads the process clock
    scheduler.InsertAt(1'000, 250 * kMs, Record(1));
    // Due times near the end of the range saturate instead of overflowing.
    scheduler.InsertAt(std::numeric_limits<std::int64_t>::max() - 1, 10, Record(2));

    EXPECT_EQ(scheduler.Run(999, 128), 0u);
    EXPECT_EQ(scheduler.Run(1'000, 128), 1u);
    EXPECT_EQ(scheduler.Run(1'000 + 250 * kMs - 1, 128), 0u);
    EXPECT_EQ(scheduler.Run(1'000 + 250 * kMs, 128), 1u);
    EXPECT_EQ(scheduler.Run(std::numeric_limits<std::int64_t>::max() - 1, 128), 0u);
    EXPECT_EQ(scheduler.Run(std::numeric_limits<std::int64_t>::max(), 128), 1u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST_F(MainSchedulerTest, DueTasksRunInInsertionOrderCappedPerPass) {
    // The first two are due later than the rest but were inserted first: insertion order
    // decides, not due time.
    for (int i = 0; i < 200; ++i) {
        // Task 0 is due at 100, task 1 at 50 and the rest at 0, so all 200 are due by the pass at
        // 100.
        scheduler.InsertAt(0, i == 0 ? 100 : i == 1 ? 50 : 0, Record(i));
    }
    EXPECT_EQ(scheduler.Run(100, 128), 128u);
    scheduler.InsertAt(100, 0, Record(1000));
    // The first pass ran tasks 0 to 127 and left 72; with the one just inserted that makes 73, and
    // the newcomer runs last.
    EXPECT_EQ(scheduler.Run(100, 128), 73u);

    std::vector<int> expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back(i);
    }
    expected.push_back(1000);
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(scheduler.CallbacksRun(), 201u);
    EXPECT_EQ(scheduler.PendingCount(), 0u);
}

TEST_F(MainSchedulerTest, TaskInsertedByACallbackWaitsForTheNextPass) {
    scheduler.InsertAt(0, 0, [this] {
        ran.push_back(0);
        // Both new tasks are already due at 0, one inserted directly and one queued, yet neither
        // may join the pass that is running; otherwise a task that reinserts itself could keep a
        // pass busy until its cap.
        scheduler.InsertAt(0, 0, Record(1));
        scheduler.ScheduleQueued(0, Record(2));
    });
    EXPECT_EQ(scheduler.Run(0, 128), 1u);
    EXPECT_EQ(scheduler.Run(0, 128), 2u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST_F(MainSchedulerTest, QueuedDelayCountsFromTheTakingPass) {
    scheduler.ScheduleQueued(10, Record(0));
    scheduler.QueueOwnedAfter(10, Record(1), owner, 1).Cancel();
    // The handle is kept in a variable because a discarded one would cancel the task before any
    // pass saw it.
    ScheduledTaskHandle kept = scheduler.QueueOwnedAfter(20, Record(2), owner, 1);
    scheduler.TakeQueued();
    // Fixed by TakeQueued: this one waits for the pass after.
    scheduler.ScheduleQueued(0, Record(3));
    EXPECT_EQ(scheduler.PendingCount(), 4u);

    // This pass fixes the due times of the taken batch at 5'010 and 5'020. The task queued after
    // TakeQueued is left for the pass at 5'009, which starts its zero delay there.
    EXPECT_EQ(scheduler.Run(5'000, 128), 0u);
    EXPECT_EQ(scheduler.PendingCount(), 3u);   // the cancelled one is dropped at take-in
    EXPECT_EQ(scheduler.Run(5'009, 128), 1u);  // the late-queued one, due at 5'009
    EXPECT_EQ(scheduler.Run(5'010, 128), 1u);
    EXPECT_EQ(scheduler.Run(5'019, 128), 0u);
    EXPECT_EQ(scheduler.Run(5'020, 128), 1u);
    EXPECT_EQ(ran, (std::vector<int>{3, 0, 2}));
}

TEST_F(MainSchedulerTest, CancellingByHandleDuringThePassPreventsTheRun) {
    // Declared ahead of the first task, whose callback refers to it, and filled in before the pass
    // starts.
    ScheduledTaskHandle second;
    ScheduledTaskHandle first = Owned(0, 0, [&] {
        ran.push_back(0);
        second.Cancel();
    });
    second = Owned(0, 0, Record(1));
    ScheduledTaskHandle watcher_target = Owned(0, 0, Record(2));
    // The cancelled task is skipped and does not count as a run, so three inserted tasks give 2.
    EXPECT_EQ(scheduler.Run(0, 128), 2u);
    EXPECT_EQ(ran, (std::vector<int>{0, 2}));
    EXPECT_TRUE(first.IsFired());
    EXPECT_TRUE(watcher_target.IsFired());
    EXPECT_FALSE(watcher_target.IsPending());
}

TEST_F(MainSchedulerTest, ThrowingTaskIsCountedFinishedAndRemoved) {
    int repeating_runs = 0;
    ScheduledTaskHandle thrower = scheduler.InsertOwned(
        0, 10, 10, true,
        [&] {
            ++repeating_runs;
            throw std::runtime_error("boom");
        },
        owner, 1);
    // Throws an int, so catching only std::exception would not be enough to keep the pass going.
    scheduler.InsertAt(0, 10, [] { throw 7; });
    ScheduledTaskHandle survivor = scheduler.InsertOwned(0, 10, 10, true, Record(1), owner, 1);

    EXPECT_EQ(scheduler.Run(10, 128), 3u);
    EXPECT_EQ(scheduler.CallbackExceptions(), 2u);
    EXPECT_EQ(scheduler.CallbacksRun(), 3u);
    // A repeating task that throws is not scheduled again. Its handle reports both cancelled and
    // fired, and only the survivor is still pending.
    EXPECT_TRUE(thrower.IsCancelled());
    EXPECT_TRUE(thrower.IsFired());
    EXPECT_EQ(scheduler.PendingCount(), 1u);

    EXPECT_EQ(scheduler.Run(100, 128), 1u);
    EXPECT_EQ(repeating_runs, 1);
    EXPECT_EQ(ran, (std::vector<int>{1, 1}));
}

TEST_F(MainSchedulerTest, LateRepeatingTaskCatchesUpOneRunPerPass) {
    std::vector<std::int64_t> runs_at;
    // Captured by reference, so each run records the time of the pass that the loop below is
    // making.
    std::int64_t now = 0;
    ScheduledTaskHandle every = scheduler.InsertEvery(
        0, 10 * kMs, [&] { runs_at.push_back(now); }, owner, 1);
    // One pass 50 ms late, then passes every millisecond: one run per pass until the due time
    // (advancing from the old due time, not from now) is ahead of now again.
    for (now = 50 * kMs; now <= 70 * kMs; now += kMs) {
        scheduler.Run(now, 128);
    }
    // The first due time is 10 ms. Runs at 50 to 54 ms use up the due times 10, 20, 30, 40 and 50;
    // the next is 60, so the passes at 55 to 59 find nothing.
    EXPECT_EQ(runs_at, (std::vector<std::int64_t>{50 * kMs, 51 * kMs, 52 * kMs, 53 * kMs, 54 * kMs,
                                                  60 * kMs, 70 * kMs}));
}

TEST_F(MainSchedulerTest, ResetDropsEverythingAndFinishesOldHandles) {
    ScheduledTaskHandle owned = Owned(0, 0, Record(0));
    ScheduledTaskHandle later = Owned(0, 0, Record(1));
    scheduler.ScheduleQueued(0, Record(2));
    scheduler.InsertAt(0, 0, [&] {
        ran.push_back(3);
        scheduler.Reset();  // drops the rest of this pass too
    });
    scheduler.InsertAt(0, 0, Record(4));
    const std::uint64_t generation = scheduler.Generation();

    // Tasks 0, 1 and the resetting one count as run. Task 4, though due in the same pass, and the
    // queued task 2 are gone.
    EXPECT_EQ(scheduler.Run(0, 128), 3u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(scheduler.Generation(), generation + 1);
    EXPECT_EQ(scheduler.PendingCount(), 0u);

    ScheduledTaskHandle pending = Owned(0, 10, Record(5));
    scheduler.ScheduleQueued(0, Record(6));
    scheduler.Reset();
    // Fired here means finished, not executed: the reset ended this task before it was due.
    EXPECT_TRUE(pending.IsFired());
    EXPECT_FALSE(pending.IsPending());
    EXPECT_EQ(scheduler.Run(100, 128), 0u);
    // Ids go on from where they were.
    EXPECT_EQ(scheduler.InsertAt(0, 0, Record(7)), 8u);
    EXPECT_EQ(scheduler.Run(100, 128), 1u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 3, 7}));
}

// A repeating task's callback is lent to the pass that runs it: whatever the callback does to
// the scheduler, it is back in its entry for the next run, or gone with the entry.
TEST_F(MainSchedulerTest, ARepeatingTaskKeepsItsCallbackThroughWhatItsRunDoes) {
    // Inserted first so that it sits in front of the repeating task; sweeping it out later shifts
    // the entry whose callback is running.
    ScheduledTaskHandle ahead = scheduler.InsertOwned(0, 1000, 1000, true, Record(9), owner, 1);
    std::vector<std::size_t> nested_runs;
    ScheduledTaskHandle every = scheduler.InsertOwned(
        0, 10, 10, true,
        [&] {
            ran.push_back(1);
            // Only the first run disturbs the scheduler; without this return every run would add
            // 64 more tasks and start another nested pass.
            if (ran.size() > 1) {
                return;
            }
            // The list grows and moves; the entry ahead is swept by a pass started here, so the
            // lent entry moves up; that pass does not run it a second time.
            for (int i = 0; i < 64; ++i) {
                scheduler.InsertAt(0, 1000, Record(2));
            }
            ahead.Cancel();
            // The running task is still due at 10 in this nested pass, yet the pass must return 0.
            nested_runs.push_back(scheduler.Run(10, 128));
        },
        owner, 1);
    ScheduledTaskHandle resetter = scheduler.InsertOwned(
        0, 30, 30, true,
        [&] {
            ran.push_back(3);
            scheduler.Reset();
        },
        owner, 1);

    EXPECT_EQ(scheduler.Run(10, 128), 1u);
    EXPECT_EQ(nested_runs, (std::vector<std::size_t>{0}));
    EXPECT_EQ(scheduler.Run(20, 128), 1u);
    EXPECT_TRUE(every.IsPending());
    // The reset drops the entry whose callback is out; the callback goes with it.
    EXPECT_EQ(scheduler.Run(30, 128), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 1, 1, 3}));
    EXPECT_TRUE(resetter.IsFired());
    EXPECT_FALSE(every.IsPending());
    // The 64 tasks due at 1'000 would run now had the reset not dropped them.
    EXPECT_EQ(scheduler.Run(1000, 128), 0u);
}

}  // namespace
}  // namespace vorelix::runtime
