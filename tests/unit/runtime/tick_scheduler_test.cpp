/*
 * Checks the tick scheduler pass by pass: when each way of inserting a task first runs it, how
 * repeats are spaced, and what the per-pass cap, refusals, exceptions, cancellation and Reset do.
 * Inserted tasks count from the current tick, while queued ones are taken in by the next pass and
 * count from there. Each task carries an owner and a generation number, and its handle reports
 * whether it is pending, fired or cancelled.
 */
#include "runtime/tick_scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorelix::runtime {
namespace {

class TickSchedulerTest : public ::testing::Test {
  protected:
    // One game-frame pass; returns the callbacks invoked.
    std::size_t Pass(std::size_t maximum = 128) {
        // Raised before Run so that a callback records the number of the pass it runs in, starting
        // at 1.
        ++passes;
        return scheduler.Run(scheduler.CurrentTick() + 1, maximum);
    }
    TaskCallback RecordPass() {
        // Reads passes when the callback runs, not when it is scheduled.
        return [this] { ranInPass.push_back(passes); };
    }

    TickScheduler scheduler;
    // Generation 1 matches the number the tests pass along with the owner; any insertion with
    // another number is refused.
    std::shared_ptr<OwnerGeneration> owner = std::make_shared<OwnerGeneration>(1);
    int passes = 0;
    std::vector<int> ranInPass;
};

// Wraps one insertion form so that all of them share the same loop; expectedPass counts passes
// from 1 after the insertion.
struct OneShotCase {
    std::string name;
    std::function<ScheduledTaskHandle(TickScheduler&, TaskCallback,
                                      const std::shared_ptr<OwnerGeneration>&)>
        insert;
    int expectedPass;
};

// A delay of 0 and of 1 both mean the first pass, since no earlier one is left to run in. A delay
// of 3 inserted at tick 5 is due at tick 8, the third pass.
TEST_F(TickSchedulerTest, OneShotsRunInThePassTheirFormPromises) {
    const std::vector<OneShotCase> cases = {
        {"after 0 ticks", [](auto& s, auto cb, auto& o) { return s.InsertAfterTicks(0, cb, o, 1); },
         1},
        {"after 1 tick", [](auto& s, auto cb, auto& o) { return s.InsertAfterTicks(1, cb, o, 1); },
         1},
        {"after 3 ticks", [](auto& s, auto cb, auto& o) { return s.InsertAfterTicks(3, cb, o, 1); },
         3},
        {"next tick", [](auto& s, auto cb, auto& o) { return s.InsertNextTick(cb, o, 1); }, 1},
        {"queued 0", [](auto& s, auto cb, auto& o) { return s.QueueTicksOnce(0, cb, o, 1); }, 1},
        {"queued 1", [](auto& s, auto cb, auto& o) { return s.QueueTicksOnce(1, cb, o, 1); }, 1},
        {"queued 3", [](auto& s, auto cb, auto& o) { return s.QueueTicksOnce(3, cb, o, 1); }, 3},
    };
    for (const OneShotCase& c : cases) {
        TickScheduler fresh;
        // A form that took its delay as an absolute tick would be overdue here and run too early.
        for (int i = 0; i < 5; ++i) {
            fresh.Run(fresh.CurrentTick() + 1, 128);  // the current tick is not 0
        }
        std::vector<int> ran_in;
        int pass = 0;
        ScheduledTaskHandle handle = c.insert(
            fresh, [&] { ran_in.push_back(pass); }, owner);
        ASSERT_NE(handle.Id(), 0u) << c.name;
        // One pass more than the longest delay, so a one-shot that ran a second time just after it
        // would show up.
        for (pass = 1; pass <= 4; ++pass) {
            fresh.Run(fresh.CurrentTick() + 1, 128);
        }
        EXPECT_EQ(ran_in, std::vector<int>{c.expectedPass}) << c.name;
        EXPECT_TRUE(handle.IsFired()) << c.name;
    }
}

// The pass that takes the task in also runs it. From tick 7, period 2 runs at ticks 8, 10 and 12,
// which are passes 1, 3 and 5.
TEST_F(TickSchedulerTest, RepeatingQueuedTaskRunsOncePerPeriodFromItsFirstPass) {
    struct Case {
        std::uint32_t period;
        std::vector<int> expected;
    };
    for (const Case& c : std::vector<Case>{{1, {1, 2, 3, 4, 5, 6}}, {2, {1, 3, 5}}, {3, {1, 4}}}) {
        TickScheduler fresh;
        fresh.Run(7, 128);
        std::vector<int> ran_in;
        int pass = 0;
        ScheduledTaskHandle handle = fresh.QueueTicksRepeating(
            c.period, [&] { ran_in.push_back(pass); }, owner, 1);
        for (pass = 1; pass <= 6; ++pass) {
            fresh.Run(fresh.CurrentTick() + 1, 128);
        }
        EXPECT_EQ(ran_in, c.expected) << "period " << c.period;
        EXPECT_TRUE(handle.IsPending());
    }
}

// A zero period, an empty callback, a null owner and a generation other than the owner's each give
// an empty handle. The next accepted task still gets id 1, so no refusal used up a number.
TEST_F(TickSchedulerTest, RefusalsConsumeNoId) {
    EXPECT_TRUE(scheduler.QueueTicksRepeating(0, RecordPass(), owner, 1).Empty());
    EXPECT_TRUE(scheduler.InsertNextTick(TaskCallback{}, owner, 1).Empty());
    EXPECT_TRUE(scheduler.InsertAfterTicks(1, RecordPass(), nullptr, 1).Empty());
    EXPECT_TRUE(scheduler.InsertAfterTicks(1, RecordPass(), owner, 2).Empty());
    EXPECT_EQ(scheduler.QueueTicksOnce(0, RecordPass(), owner, 1).Id(), 1u);

    // The constructor argument is the first id to hand out. After the largest value the count goes
    // on at 1, skipping 0, so an accepted task never gets it.
    TickScheduler wrapping(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(wrapping.InsertNextTick(RecordPass(), owner, 1).Id(),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(wrapping.InsertNextTick(RecordPass(), owner, 1).Id(), 1u);
}

// With the cap of 128, 200 due tasks take two passes, 128 and then 72. The leftovers keep their
// order and nothing is lost.
TEST_F(TickSchedulerTest, CapSpreadsABurstOverPassesInOrder) {
    std::vector<ScheduledTaskHandle> handles;
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) {
        handles.push_back(scheduler.InsertAfterTicks(
            1, [&order, i] { order.push_back(i); }, owner, 1));
    }
    EXPECT_EQ(Pass(), 128u);
    EXPECT_EQ(Pass(), 72u);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }

    // Repeating tasks run at take-in count against the same cap.
    std::vector<ScheduledTaskHandle> repeating;
    for (int i = 0; i < 130; ++i) {
        repeating.push_back(scheduler.QueueTicksRepeating(
            1, [] {}, owner, 1));
    }
    EXPECT_EQ(Pass(), 128u);
    // The 2 tasks still waiting to be taken in count as pending along with the 128 that already
    // ran.
    EXPECT_EQ(scheduler.PendingCount(), 130u);
    EXPECT_EQ(Pass(), 128u);  // the last 2 taken in, then 126 of the 128 due
}

// A callback that throws still counts as invoked, so the pass returns 3. One of them throws an
// int, so catching only std::exception would not be enough.
TEST_F(TickSchedulerTest, ThrowingTasksAreCountedAndGone) {
    ScheduledTaskHandle at_take_in = scheduler.QueueTicksRepeating(
        1, [] { throw std::runtime_error("take-in"); }, owner, 1);
    ScheduledTaskHandle due = scheduler.InsertNextTick([] { throw 1; }, owner, 1);
    ScheduledTaskHandle survivor = scheduler.QueueTicksRepeating(1, RecordPass(), owner, 1);

    EXPECT_EQ(Pass(), 3u);
    EXPECT_EQ(scheduler.CallbackExceptions(), 2u);
    EXPECT_TRUE(at_take_in.IsFired());
    EXPECT_TRUE(due.IsFired());
    // Only the survivor remains; the exceptions before it did not stop it from running in the same
    // pass.
    EXPECT_EQ(scheduler.PendingCount(), 1u);
    EXPECT_EQ(Pass(), 1u);
    EXPECT_EQ(ranInPass, (std::vector<int>{1, 2}));
}

TEST_F(TickSchedulerTest, PassTickNeverGoesBackAndResetStartsOver) {
    scheduler.Run(10, 128);
    // A smaller tick leaves the current one at 10, so due times already worked out from it stay
    // valid.
    scheduler.Run(4, 128);
    EXPECT_EQ(scheduler.CurrentTick(), 10u);

    ScheduledTaskHandle later = scheduler.InsertAfterTicks(5, RecordPass(), owner, 1);
    ScheduledTaskHandle queued = scheduler.QueueTicksRepeating(2, RecordPass(), owner, 1);
    const std::uint64_t generation = scheduler.Generation();
    scheduler.Reset();
    EXPECT_EQ(scheduler.CurrentTick(), 0u);
    EXPECT_EQ(scheduler.Generation(), generation + 1);
    // Reset drops both due and queued tasks, and their handles then read as fired although neither
    // callback ran.
    EXPECT_TRUE(later.IsFired());
    EXPECT_TRUE(queued.IsFired());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Pass(), 0u);
    }
    EXPECT_TRUE(ranInPass.empty());
    // Ids go on across Reset: the two dropped tasks took 1 and 2, so the next is 3 and an old id
    // cannot name a new task.
    EXPECT_EQ(scheduler.InsertNextTick(RecordPass(), owner, 1).Id(), 3u);
}

TEST_F(TickSchedulerTest, ARepeatingTaskThatCancelsItselfOrThrowsRunsNoMore) {
    // Declared ahead of the assignment because the callback captures it by reference and cancels
    // through it while running.
    ScheduledTaskHandle self;
    self = scheduler.QueueTicksRepeating(
        1,
        [&] {
            ranInPass.push_back(passes);
            self.Cancel();
        },
        owner, 1);
    ScheduledTaskHandle thrower = scheduler.QueueTicksRepeating(
        1, [] { throw std::runtime_error("boom"); }, owner, 1);
    ScheduledTaskHandle steady = scheduler.QueueTicksRepeating(2, RecordPass(), owner, 1);
    for (int i = 0; i < 6; ++i) {
        Pass();
    }
    // Pass 1 appears twice, once from the task that cancels itself and once from the steady one,
    // whose period of 2 then gives 3 and 5.
    EXPECT_EQ(ranInPass, (std::vector<int>{1, 1, 3, 5}));
    EXPECT_FALSE(self.IsPending());
    // A repeating task that throws ends up cancelled instead of being run again in the next
    // period.
    EXPECT_TRUE(thrower.IsCancelled());
    EXPECT_TRUE(steady.IsPending());
    EXPECT_EQ(scheduler.PendingCount(), 1u);
}

}  // namespace
}  // namespace vorelix::runtime
