#pragma once
// TickScheduler: deferred and repeating work counted in ticks, one tick per game-frame pass.
//
// Same rules as MainScheduler for order, the per-pass cap, collection before running, ids,
// refusals, liveness, exceptions and Reset; only owned tasks exist here. When a task runs:
// - InsertAfterTicks(N) at current tick T: in the pass of tick T + max(N, 1).
// - InsertNextTick: in the next pass.
// - QueueTicksOnce(N) at current tick T: in the pass of tick T + N, so N = 0 and N = 1 both
//   mean the first pass after the call.
// - QueueTicksRepeating(N), N >= 1: first in the pass that takes it in, then every N passes
//   after that pass.
// - A repeating task runs at most once per pass and its next due tick counts from the pass
//   that ran it: ticks are never caught up.
// Due ticks saturate at the largest unsigned 64-bit value. Queued entries are taken in at
// most `maximum` per pass; the rest stay queued.
//
// Game thread only (checked in debug builds), no locks. Run must not be called from one of its
// own callbacks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/due_task.h"
#include "runtime/game_thread_checker.h"
#include "runtime/scheduled_task_handle.h"

namespace vorelix::runtime {

struct ScheduledTickTask {
    std::uint64_t id = 0;
    // Tick number; 0 in the queued list.
    std::uint64_t due = 0;
    // Ticks between runs; in the queued list the requested N.
    std::uint32_t period = 0;
    bool repeating = false;
    TaskCallback callback;
    std::shared_ptr<CancelToken> token;
    std::weak_ptr<OwnerGeneration> ownerGeneration;
    const OwnerGeneration* ownerCounter = nullptr;  // see DueTask
    std::uint64_t expectedOwnerGeneration = 0;
    std::uint64_t schedulerGeneration = 0;
    bool owned = false;
};

class TickScheduler {
  public:
    static constexpr std::size_t kMaxCallbacksPerFrame = 128;

    // `first_id` is 1 in the plug-in; tests start near the wrap. 0 counts as 1.
    explicit TickScheduler(std::uint64_t first_id = 1) noexcept;
    TickScheduler(const TickScheduler&) = delete;
    TickScheduler& operator=(const TickScheduler&) = delete;

    ScheduledTaskHandle InsertAfterTicks(std::uint32_t ticks, TaskCallback callback,
                                         const std::shared_ptr<OwnerGeneration>& owner,
                                         std::uint64_t expected_generation);
    ScheduledTaskHandle InsertNextTick(TaskCallback callback,
                                       const std::shared_ptr<OwnerGeneration>& owner,
                                       std::uint64_t expected_generation);
    // Refuses a repeating task with N = 0.
    ScheduledTaskHandle QueueTicks(std::uint32_t ticks, bool repeating, TaskCallback callback,
                                   const std::shared_ptr<OwnerGeneration>& owner,
                                   std::uint64_t expected_generation);
    ScheduledTaskHandle QueueTicksOnce(std::uint32_t ticks, TaskCallback callback,
                                       const std::shared_ptr<OwnerGeneration>& owner,
                                       std::uint64_t expected_generation) {
        return QueueTicks(ticks, false, std::move(callback), owner, expected_generation);
    }
    ScheduledTaskHandle QueueTicksRepeating(std::uint32_t ticks, TaskCallback callback,
                                            const std::shared_ptr<OwnerGeneration>& owner,
                                            std::uint64_t expected_generation) {
        return QueueTicks(ticks, true, std::move(callback), owner, expected_generation);
    }

    // One pass for `tick` (never earlier than the current tick); returns the number of
    // callbacks invoked. The game frame passes CurrentTick() + 1 and 128.
    std::size_t Run(std::uint64_t tick, std::size_t maximum);
    // Cancels and finishes every task, empties all lists, sets the current tick to 0 and
    // starts a new generation. Ids and counters keep their values.
    void Reset() noexcept;

    std::uint64_t CurrentTick() const noexcept { return currentTick_; }
    // Entries in the task, queued and next-tick lists.
    std::size_t PendingCount() const noexcept {
        return tasks_.size() + queued_.size() + nextTick_.size();
    }
    std::uint64_t Generation() const noexcept { return generation_; }
    std::uint64_t CallbacksRun() const noexcept { return callbacksRun_; }
    std::uint64_t CallbackExceptions() const noexcept { return callbackExceptions_; }

  private:
    ScheduledTaskHandle Add(std::vector<ScheduledTickTask>& list, std::uint64_t due,
                            std::uint32_t period, bool repeating, TaskCallback& callback,
                            const std::shared_ptr<OwnerGeneration>& owner,
                            std::uint64_t expected_generation);
    std::size_t TakeInQueued(std::uint64_t pass_tick, std::size_t maximum, bool& exception);
    void CollectNextTick(std::size_t budget, std::vector<DueTask>& due);
    void CollectDue(std::uint64_t pass_tick, std::size_t budget, std::vector<DueTask>& due);

    std::uint64_t nextId_;
    std::uint64_t currentTick_ = 0;
    std::uint64_t generation_ = 1;
    std::uint64_t callbacksRun_ = 0;
    std::uint64_t callbackExceptions_ = 0;
    std::vector<ScheduledTickTask> tasks_;
    std::vector<ScheduledTickTask> queued_;
    std::vector<ScheduledTickTask> nextTick_;
    // Empty between passes; its capacity is kept for the next pass.
    std::vector<DueTask> dueBuffer_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::runtime
