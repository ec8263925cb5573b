// The operation queue on a driven clock: one operation per scheduler pass a drain delay apart,
// the per-drain count and time budget, operations that queue or throw, refusals (the admission
// hook's among them) that leave the queue as it was, and Clear taking the pending drain with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "runtime/main_scheduler.h"
#include "runtime/scheduled_task_group.h"
#include "training/services/training_operation_queue.h"

namespace vorelix::training {
namespace {

// Enqueue appends an operation and, if no drain is pending, schedules one through the bound task
// group. A drain runs operations from the front until its count or time budget is used up, and
// schedules the next drain if any are left. The tests replace real time with a manual clock, step
// the scheduler by hand with PassAt, and compare the names recorded in each pass. The group's live
// count shows whether a drain is pending, and the statistics show what was appended, run, thrown
// and drained. A queue has to be bound before it accepts anything.
constexpr std::int64_t kQueueStart = 5'000'000;
constexpr std::int64_t kDelay = TrainingOperationQueue::kDefaultDrainDelayNs;

class TrainingOperationQueueTest : public ::testing::Test {
  protected:
    // The default binding runs one operation per drain; tests that need other limits bind again.
    void SetUp() override { queue.Bind(group); }

    std::function<void()> Record(std::string name) {
        // The name is captured by value because the operation runs long after Enqueue has
        // returned.
        return [this, name] { ran.push_back(name); };
    }
    // One scheduler pass at `now`; what ran in it.
    std::vector<std::string> PassAt(std::int64_t now) {
        ran.clear();
        // Clock and scheduler get the same time: due times are compared with the scheduler's,
        // while the queue's time budget is measured on the clock.
        clock.SetSteady(now);
        scheduler.Run(now, runtime::MainScheduler::kMaxCallbacksPerFrame);
        return ran;
    }

    // Members are destroyed in reverse order: the queue cancels its drain while the group and
    // scheduler still exist, and the override ends before the clock it points to.
    os::ManualClock clock{kQueueStart, 0};
    os::ScopedClockOverride useClock{clock};
    runtime::MainScheduler scheduler;
    runtime::ScheduledTaskGroup group{scheduler};
    TrainingOperationQueue queue;
    std::vector<std::string> ran;
};

using Names = std::vector<std::string>;

TEST_F(TrainingOperationQueueTest, RunsABurstOneOperationPerDrainInArrivalOrder) {
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(queue.Enqueue(name, Record(name)));
    }
    // Three operations share a single pending drain.
    EXPECT_EQ(group.LiveCount(), 1u);
    // One nanosecond early runs nothing; the exact due time does.
    EXPECT_EQ(PassAt(kQueueStart + kDelay - 1), Names{});
    EXPECT_EQ(PassAt(kQueueStart + kDelay), Names{"a"});
    // The next drain is a delay after this one, not due in the same pass.
    EXPECT_EQ(PassAt(kQueueStart + kDelay), Names{});
    EXPECT_EQ(PassAt(kQueueStart + 2 * kDelay - 1), Names{});
    EXPECT_EQ(PassAt(kQueueStart + 2 * kDelay), Names{"b"});
    EXPECT_EQ(PassAt(kQueueStart + 3 * kDelay), Names{"c"});
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_FALSE(queue.DrainScheduled());
    EXPECT_EQ(group.LiveCount(), 0u);

    const TrainingOperationQueueStatistics& stats = queue.Statistics();
    EXPECT_EQ(stats.appended, 3u);
    EXPECT_EQ(stats.run, 3u);
    EXPECT_EQ(stats.threw, 0u);
    // Three drains for three operations: the one that empties the queue schedules no further
    // drain.
    EXPECT_EQ(stats.drains, 3u);
}

TEST_F(TrainingOperationQueueTest, RefusalsQueueNothingAndLeaveNoDrain) {
    TrainingOperationQueue unbound;
    EXPECT_FALSE(unbound.Enqueue("unbound", Record("unbound")));
    EXPECT_FALSE(unbound.ScheduleDrain(0));
    // An empty function is refused before it is counted, so the appended count further down is 1,
    // for "admitted" alone.
    EXPECT_FALSE(queue.Enqueue("empty", nullptr));

    // The admission hook refuses by name before anything is appended; the others still go in.
    queue.SetAdmissionHook([](std::string_view name) { return name != "held-back"; });
    EXPECT_FALSE(queue.Enqueue("held-back", Record("held-back")));
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_FALSE(queue.DrainScheduled());
    ASSERT_TRUE(queue.Enqueue("admitted", Record("admitted")));
    EXPECT_EQ(PassAt(kQueueStart + kDelay), Names{"admitted"});
    EXPECT_EQ(queue.Statistics().appended, 1u);
    queue.SetAdmissionHook(nullptr);

    // The group refuses the drain (a negative delay): the entry goes, its number and count stay.
    TrainingOperationQueue refused;
    refused.Bind(group, 1, TrainingOperationQueue::kDefaultTimeBudgetNs, -1);
    EXPECT_FALSE(refused.Enqueue("refused", Record("refused")));
    EXPECT_EQ(refused.PendingCount(), 0u);
    EXPECT_FALSE(refused.DrainScheduled());
    EXPECT_EQ(refused.Statistics().appended, 1u);

    queue.Unbind();
    EXPECT_FALSE(queue.IsBound());
    EXPECT_FALSE(queue.Enqueue("after-unbind", Record("after-unbind")));

    EXPECT_EQ(unbound.PendingCount() + queue.PendingCount(), 0u);
    // An unbound queue refuses before appending and counts nothing, unlike the group's refusal
    // above, which comes after the append and leaves a count of 1.
    EXPECT_EQ(unbound.Statistics().appended, 0u);
    EXPECT_EQ(group.LiveCount(), 0u);
    // Ten delays later is long enough for any drain left behind by a refusal to have run.
    EXPECT_EQ(PassAt(kQueueStart + 10 * kDelay), Names{});
}

TEST_F(TrainingOperationQueueTest, AnOperationThatQueuesAnotherIsServedInALaterDrain) {
    ASSERT_TRUE(queue.Enqueue("outer", [this] {
        ran.push_back("outer");
        // Queued in the middle of a drain, it goes behind "second" and must not add a drain of its
        // own to the one that follows.
        EXPECT_TRUE(queue.Enqueue("inner", Record("inner")));
    }));
    ASSERT_TRUE(queue.Enqueue("second", Record("second")));

    std::vector<Names> passes;
    for (std::int64_t pass = 1; pass <= 4; ++pass) {
        passes.push_back(PassAt(kQueueStart + pass * kDelay));
        EXPECT_LE(group.LiveCount(), 1u) << "pass " << pass;
    }
    EXPECT_EQ(passes, (std::vector<Names>{{"outer"}, {"second"}, {"inner"}, {}}));
    EXPECT_EQ(queue.Statistics().drains, 3u);
}

TEST_F(TrainingOperationQueueTest, AThrowingOperationIsCountedAndTheNextStillRuns) {
    ASSERT_TRUE(queue.Enqueue("throws", [this] {
        ran.push_back("throws");
        throw std::runtime_error("boom");
    }));
    ASSERT_TRUE(queue.Enqueue("after", Record("after")));
    // The exception stays inside the queue and the next drain is still scheduled; otherwise
    // "after" would be stranded.
    EXPECT_EQ(PassAt(kQueueStart + kDelay), Names{"throws"});
    EXPECT_EQ(PassAt(kQueueStart + 2 * kDelay), Names{"after"});
    EXPECT_EQ(queue.Statistics().threw, 1u);
    // An operation that throws counts as run too: two run, one of them thrown.
    EXPECT_EQ(queue.Statistics().run, 2u);
    EXPECT_EQ(scheduler.CallbacksRun(), 2u);
}

TEST_F(TrainingOperationQueueTest, ClearCancelsThePendingDrainSoTheNextEnqueueSchedulesOne) {
    ASSERT_TRUE(queue.Enqueue("dropped", Record("dropped")));
    // Clear has to forget the pending drain as well as cancel it. If the queue still believed in
    // one, the next Enqueue would schedule nothing and "kept" would never run.
    queue.Clear();
    EXPECT_FALSE(queue.DrainScheduled());
    EXPECT_EQ(group.LiveCount(), 0u);

    ASSERT_TRUE(queue.Enqueue("kept", Record("kept")));
    EXPECT_EQ(group.LiveCount(), 1u);
    EXPECT_EQ(PassAt(kQueueStart + kDelay), Names{"kept"});
    EXPECT_EQ(group.LiveCount(), 0u);
    EXPECT_EQ(queue.Statistics().drains, 1u);
    // Clear keeps the statistics, so the dropped operation is still counted as appended.
    EXPECT_EQ(queue.Statistics().appended, 2u);
}

TEST_F(TrainingOperationQueueTest, DrainsAgainAfterTheOwnersTimersWereCancelledAndItPrepares) {
    ASSERT_TRUE(queue.Enqueue("lost", Record("lost")));
    // The timer goes without the queue being told, so binding again has to discard the old drain
    // state.
    group.CancelAll();  // the owner's scope reset with the drain pending
    queue.Bind(group);  // the owner's next preparation
    ASSERT_TRUE(queue.Enqueue("fresh", Record("fresh")));
    // With one operation per drain, a surviving "lost" would have run here first, so Bind also
    // drops what was queued.
    EXPECT_EQ(PassAt(kQueueStart + kDelay), Names{"fresh"});
}

TEST_F(TrainingOperationQueueTest, ClearFromARunningOperationDropsTheRestOfTheDrain) {
    // Up to three per drain with no time check puts both operations in the same drain, so the
    // first one clears the queue while the drain is still working through it.
    queue.Bind(group, 3, 0, kDelay);
    ASSERT_TRUE(queue.Enqueue("clears", [this] {
        ran.push_back("clears");
        queue.Clear();
    }));
    ASSERT_TRUE(queue.Enqueue("dropped", Record("dropped")));
    EXPECT_EQ(PassAt(kQueueStart + kDelay), Names{"clears"});
    // A much later pass shows that the second operation was dropped and not merely put off.
    EXPECT_EQ(PassAt(kQueueStart + 5 * kDelay), Names{});
    EXPECT_EQ(group.LiveCount(), 0u);
    EXPECT_EQ(queue.Statistics().run, 1u);
}

TEST_F(TrainingOperationQueueTest, CountAndTimeBudgetBoundEachDrain) {
    // Every operation takes 10 ms of the driven clock.
    const auto slow = [this](std::string name) {
        return [this, name] {
            ran.push_back(name);
            clock.Advance(10'000'000);
        };
    };
    struct Case {
        const char* label;
        std::uint64_t maxPerDrain;
        std::int64_t budget;
        std::vector<Names> passes;
    };
    // Each operation costs 10 ms. A 2 ms budget is overspent by the first, yet every drain still
    // runs one, so five operations take five drains. With 100 ms, three operations use only 30 ms,
    // so the count ends the drain first and five split into 3 and 2.
    const Case cases[] = {
        {"no time check: the count alone", 3, 0, {{"0", "1", "2"}, {"3", "4"}}},
        {"budget spent after the first", 3, 2'000'000, {{"0"}, {"1"}, {"2"}, {"3"}, {"4"}}},
        {"budget longer than the work", 3, 100'000'000, {{"0", "1", "2"}, {"3", "4"}}},
        // A maximum of 0 would run nothing and drain again forever: it counts as 1.
        {"a maximum of none", 0, 0, {{"0"}, {"1"}, {"2"}, {"3"}, {"4"}}},
    };
    std::int64_t now = kQueueStart;
    for (const Case& c : cases) {
        queue.Bind(group, c.maxPerDrain, c.budget, kDelay);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(queue.Enqueue("slow", slow(std::to_string(i)))) << c.label;
        }
        std::vector<Names> passes;
        // The limit of 10 passes ends the loop if the queue never empties.
        while (queue.PendingCount() != 0 && passes.size() < 10) {
            // Counted from the clock, which the operations have moved on: after three of them it
            // is 30 ms past the time the pass began.
            now = clock.SteadyNanoseconds() + kDelay;
            passes.push_back(PassAt(now));
        }
        EXPECT_EQ(passes, c.passes) << c.label;
    }
}

TEST_F(TrainingOperationQueueTest, DestroyingTheQueueCancelsItsPendingDrain) {
    auto owned = std::make_unique<TrainingOperationQueue>();
    owned->Bind(group);
    ASSERT_TRUE(owned->Enqueue("never", Record("never")));
    // The group outlives the queue here, so a drain left in it would call into a destroyed object.
    owned.reset();
    EXPECT_EQ(group.LiveCount(), 0u);
    EXPECT_EQ(PassAt(kQueueStart + kDelay), Names{});
}

}  // namespace
}  // namespace vorelix::training
