/*
 * Holds operations in lanes and runs them in limited passes driven by a scheduled task. Enqueue
 * adds an entry and arranges a drain; Drain runs entries from the lowest non-empty lane and
 * arranges the next pass if any remain. The scheduled flag and the task id change together and tie
 * the two paths: they must be reset before another drain can be scheduled. Bind has to come before
 * Enqueue, and Unbind ends the cycle.
 */
#include "training/services/training_operation_queue.h"

#include <algorithm>
#include <utility>

#include "os/clock.h"
#include "runtime/scheduled_task_group.h"

namespace vorelix::training {

TrainingOperationQueue::~TrainingOperationQueue() {
    Clear();
}

void TrainingOperationQueue::Bind(runtime::ScheduledTaskGroup& group, std::uint64_t max_per_drain,
                                  std::int64_t time_budget_ns,
                                  std::int64_t drain_delay_ns) noexcept {
    // The owner's preparation, on the game thread of this Load.
    gameThread_.Bind();
    // Has to run before group_ changes, since a pending drain's id belongs to the old group and
    // would mean nothing to the new one.
    Clear();
    group_ = &group;
    // At least one: a drain that may run nothing would reschedule itself for ever.
    maxPerDrain_ = std::max<std::uint64_t>(max_per_drain, 1);
    timeBudgetNs_ = time_budget_ns;
    drainDelayNs_ = drain_delay_ns;
}

void TrainingOperationQueue::Unbind() noexcept {
    gameThread_.Check("TrainingOperationQueue");
    // Clear needs the old group to cancel the drain, so the pointer is dropped only afterwards.
    Clear();
    group_ = nullptr;
    // The owner's shutdown: the next Bind may come from the thread of another Load.
    gameThread_.Unbind();
}

bool TrainingOperationQueue::Enqueue(std::string_view name,
                                     std::function<void()> operation) noexcept {
    gameThread_.Check("TrainingOperationQueue");
    if (group_ == nullptr || !operation) {
        return false;
    }
    // A hook that throws counts as a refusal.
    try {
        if (admissionHook_ && !admissionHook_(name)) {
            return false;
        }
    } catch (...) {
        return false;
    }
    std::deque<TrainingOperation>& lane = lanes_[0];
    try {
        lane.push_back(TrainingOperation{.name = std::string(name),
                                         .lane = 0,
                                         .sequence = nextSequence_,
                                         .operation = std::move(operation)});
    } catch (...) {
        return false;
    }
    ++nextSequence_;
    ++statistics_.appended;
    if (drainScheduled_ || ScheduleDrain(drainDelayNs_)) {
        return true;
    }
    // Takes back only the entry just added; older entries left by an earlier failed reschedule
    // stay queued.
    lane.pop_back();
    return false;
}

void TrainingOperationQueue::Clear() noexcept {
    gameThread_.Check("TrainingOperationQueue");
    for (std::deque<TrainingOperation>& lane : lanes_) {
        lane.clear();
    }
    if (drainTaskId_ != 0 && group_ != nullptr) {
        group_->Cancel(drainTaskId_);
    }
    drainTaskId_ = 0;
    drainScheduled_ = false;
}

bool TrainingOperationQueue::ScheduleDrain(std::int64_t delay_ns) noexcept {
    gameThread_.Check("TrainingOperationQueue");
    if (group_ == nullptr) {
        return false;
    }
    if (drainScheduled_) {
        return true;
    }
    // Zero stands for no task, so a throwing group and one that returns 0 end in the same refusal.
    std::uint64_t id = 0;
    try {
        id = group_->ScheduleAfter(delay_ns, [this] { Drain(); });
    } catch (...) {
        id = 0;
    }
    if (id == 0) {
        return false;
    }
    drainTaskId_ = id;
    drainScheduled_ = true;
    return true;
}

void TrainingOperationQueue::Drain() noexcept {
    gameThread_.Check("TrainingOperationQueue");
    // Reset before any operation runs. If the flag stayed set, ScheduleDrain would answer true
    // without scheduling anything and the remaining entries would stall.
    drainScheduled_ = false;
    drainTaskId_ = 0;
    if (PendingCount() == 0) {
        return;
    }
    ++statistics_.drains;
    const std::int64_t start = os::SteadyNowNs();
    std::uint64_t count = 0;
    for (;;) {
        std::deque<TrainingOperation>* lane = nullptr;
        // The search starts again at lane 0 for each entry, so a later lane is served only while
        // the earlier ones are empty.
        for (std::deque<TrainingOperation>& candidate : lanes_) {
            if (!candidate.empty()) {
                lane = &candidate;
                break;
            }
        }
        if (lane == nullptr || count >= maxPerDrain_) {
            break;
        }
        // Out of the lane before it runs, so that it may queue further operations (or clear).
        const TrainingOperation entry = std::move(lane->front());
        lane->pop_front();
        try {
            entry.operation();
        } catch (...) {
            ++statistics_.threw;
        }
        ++statistics_.run;
        // Checked after an operation, so a pass with work runs at least one and never interrupts
        // it. With a budget of 2,000,000 ns and operations of 1,500,000 ns, the second brings the
        // total to 3,000,000 and ends the pass.
        if (timeBudgetNs_ >= 1 && os::SteadyNowNs() - start >= timeBudgetNs_) {
            break;
        }
        ++count;
    }
    if (PendingCount() != 0) {
        // A failure leaves the entries waiting for the next Enqueue's drain.
        ScheduleDrain(drainDelayNs_);
    }
}

std::size_t TrainingOperationQueue::PendingCount() const noexcept {
    std::size_t pending = 0;
    for (const std::deque<TrainingOperation>& lane : lanes_) {
        pending += lane.size();
    }
    return pending;
}

}  // namespace vorelix::training
