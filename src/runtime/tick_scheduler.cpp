/*
 * Keeps tasks in three lists and, on each Run, moves the ones whose turn has come into one buffer
 * that is run at the end of the pass. Add is the single way into the lists; queued entries wait
 * without a due tick until TakeInQueued assigns one and moves them to the main list. The order
 * inside Run matters: take-in reads the previous current tick, then the tick advances, then the
 * next-tick and due sweeps fill the buffer. Liveness is checked again around callbacks, because a
 * callback may cancel tasks or call Reset.
 */
#include "runtime/tick_scheduler.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vorelix::runtime {

TickScheduler::TickScheduler(std::uint64_t first_id) noexcept
    : nextId_(first_id == 0 ? 1 : first_id) {}

ScheduledTaskHandle TickScheduler::Add(std::vector<ScheduledTickTask>& list, std::uint64_t due,
                                       std::uint32_t period, bool repeating, TaskCallback& callback,
                                       const std::shared_ptr<OwnerGeneration>& owner,
                                       std::uint64_t expected_generation) {
    gameThread_.Check("TickScheduler");
    return AppendOwnedTask(list, nextId_, generation_, due, period, repeating, callback, owner,
                           expected_generation);
}

ScheduledTaskHandle TickScheduler::InsertAfterTicks(std::uint32_t ticks, TaskCallback callback,
                                                    const std::shared_ptr<OwnerGeneration>& owner,
                                                    std::uint64_t expected_generation) {
    // At current tick 10, ticks 0 and 1 both give due 11, and ticks 5 gives 15.
    const std::uint64_t due = SaturatingAdd(currentTick_, std::uint64_t{std::max(ticks, 1u)});
    return Add(tasks_, due, 0, false, callback, owner, expected_generation);
}

ScheduledTaskHandle TickScheduler::InsertNextTick(TaskCallback callback,
                                                  const std::shared_ptr<OwnerGeneration>& owner,
                                                  std::uint64_t expected_generation) {
    // The due tick is stored for the record: CollectNextTick goes by position in the list and does
    // not compare it.
    return Add(nextTick_, SaturatingAdd(currentTick_, std::uint64_t{1}), 0, false, callback, owner,
               expected_generation);
}

ScheduledTaskHandle TickScheduler::QueueTicks(std::uint32_t ticks, bool repeating,
                                              TaskCallback callback,
                                              const std::shared_ptr<OwnerGeneration>& owner,
                                              std::uint64_t expected_generation) {
    if (repeating && ticks == 0) {
        return {};
    }
    // Due 0 is a placeholder, and the requested count travels in period for one-shot tasks too,
    // until TakeInQueued turns it into a due tick.
    return Add(queued_, 0, ticks, repeating, callback, owner, expected_generation);
}

// Works in two phases: live entries are first moved out of the queue, then repeating ones get
// their first run and the survivors join tasks_. One-shot tasks are not run here, so the returned
// count covers repeating callbacks alone; CollectDue picks one-shots up later, possibly in this
// same pass.
std::size_t TickScheduler::TakeInQueued(std::uint64_t pass_tick, std::size_t maximum,
                                        bool& exception) {
    std::vector<ScheduledTickTask> taken;
    std::size_t processed = 0;
    // Dead entries are dropped without using up the maximum: with maximum 2 and a queue of dead,
    // A, B, C, three entries are processed and C stays queued.
    for (; processed < queued_.size() && taken.size() < maximum; ++processed) {
        ScheduledTickTask& task = queued_[processed];
        if (!IsLive(task, generation_)) {
            task.token->fired = true;
            continue;
        }
        taken.push_back(std::move(task));
    }
    // Erased before any callback runs: callbacks may queue more entries behind these.
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(processed));

    std::size_t invoked = 0;
    for (ScheduledTickTask& task : taken) {
        bool returned = true;
        // Checked anew for each task, since a callback run earlier in this loop may have cancelled
        // it or reset the scheduler.
        if (task.repeating && IsLive(task, generation_)) {
            ++callbacksRun_;
            ++invoked;
            returned = InvokeGuarded(task.callback);
            if (!returned) {
                ++callbackExceptions_;
                task.token->cancelled = true;
                task.token->fired = true;
                exception = true;
            }
        }
        // The callback may have cancelled its own task or called Reset, so a task that is no
        // longer live must not reach tasks_.
        if (!returned || !IsLive(task, generation_)) {
            task.token->fired = true;
            continue;
        }
        // A repeating task has just run in this pass, so its next run counts from this pass;
        // counting from the previous pass would run it a second time now when N is 1.
        const std::uint64_t base = task.repeating ? pass_tick : currentTick_;
        // With current tick 10, pass tick 11 and N = 3, a one-shot becomes due at 13 and a
        // repeating task at 14. A one-shot with N = 0 or 1 gets 10 or 11, which is already due in
        // this pass.
        task.due = SaturatingAdd(base, std::uint64_t{task.period});
        tasks_.push_back(std::move(task));
    }
    return invoked;
}

void TickScheduler::CollectNextTick(std::size_t budget, std::vector<DueTask>& due) {
    std::size_t processed = 0;
    // The limit is on the size of the shared buffer, not on entries looked at. Entries beyond it
    // keep their order for a later pass, and a budget of 0 leaves the list untouched.
    for (; processed < nextTick_.size() && due.size() < budget; ++processed) {
        ScheduledTickTask& task = nextTick_[processed];
        if (!IsLive(task, generation_)) {
            task.token->fired = true;
            continue;
        }
        due.push_back(TakeOneShot(task));
    }
    nextTick_.erase(nextTick_.begin(), nextTick_.begin() + static_cast<std::ptrdiff_t>(processed));
}

void TickScheduler::CollectDue(std::uint64_t pass_tick, std::size_t budget,
                               std::vector<DueTask>& due) {
    // The lambda gives the next due tick counted from this pass: a task with period 3 that was due
    // at 17 but runs at 20 is next due at 23. The minimum of 1 keeps a zero period from landing on
    // the same tick again.
    CollectDueTasks(tasks_, generation_, pass_tick, budget, due,
                    [pass_tick](const ScheduledTickTask& task) {
                        return SaturatingAdd(pass_tick, std::uint64_t{std::max(task.period, 1u)});
                    });
}

std::size_t TickScheduler::Run(std::uint64_t tick, std::size_t maximum) {
    gameThread_.Check("TickScheduler");
    // An earlier tick is raised to the current one, so time never runs backwards within a
    // generation.
    const std::uint64_t pass_tick = std::max(tick, currentTick_);
    if (tasks_.empty() && queued_.empty() && nextTick_.empty()) {
        // The tick advances even when idle, because later inserts count from it.
        currentTick_ = pass_tick;
        return 0;
    }
    bool exception = false;
    // Each list is swept only when it holds entries: a pass with one repeating task (a session's
    // input drain) is the common case on a frame.
    const std::size_t invoked_at_take_in =
        queued_.empty() ? 0 : TakeInQueued(pass_tick, maximum, exception);
    // Must follow TakeInQueued, which counts one-shots from the previous tick, and precede
    // RunDueTasks, so that inserts made by those callbacks count from this pass.
    currentTick_ = pass_tick;

    // First runs at take-in use up part of the cap: 3 of 128 leave 125 for the sweeps.
    const std::size_t budget = maximum > invoked_at_take_in ? maximum - invoked_at_take_in : 0;
    // The sweeps fill the kept buffer, so that a repeating task's pass allocates nothing.
    dueBuffer_.clear();
    if (!nextTick_.empty()) {
        CollectNextTick(budget, dueBuffer_);
    }
    CollectDue(pass_tick, budget, dueBuffer_);
    // After an exception at take-in the pass goes on even with nothing due, to reach the
    // EraseFinished calls below.
    if (dueBuffer_.empty() && !exception) {
        return invoked_at_take_in;
    }
    // Taken out while the callbacks run (they may reset the scheduler), put back emptied.
    std::vector<DueTask> due = std::move(dueBuffer_);
    const DueRunResult result =
        RunDueTasks(due, tasks_, generation_, callbacksRun_, callbackExceptions_);
    due.clear();
    if (due.capacity() > dueBuffer_.capacity()) {
        dueBuffer_ = std::move(due);
    }
    if (exception || result.exceptionHappened) {
        EraseFinished(tasks_);
        EraseFinished(queued_);
        EraseFinished(nextTick_);
    }
    return invoked_at_take_in + result.invoked;
}

void TickScheduler::Reset() noexcept {
    gameThread_.Check("TickScheduler");
    for (auto* list : {&tasks_, &queued_, &nextTick_}) {
        for (ScheduledTickTask& task : *list) {
            task.token->cancelled = true;
            task.token->fired = true;
        }
        list->clear();
    }
    currentTick_ = 0;
    // Tasks already moved out to a local list are beyond the loop above; the changed generation is
    // what makes them fail IsLive. The wrap goes to 1, so 0 is never used as a generation.
    generation_ = generation_ == std::numeric_limits<std::uint64_t>::max() ? 1 : generation_ + 1;
}

}  // namespace vorelix::runtime
