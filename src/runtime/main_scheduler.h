#pragma once
// MainScheduler: deferred and repeating work on the steady clock, in nanoseconds.
//
// Driven once per game frame by Run. Tasks are kept in insertion order and every pass scans
// all of them: due callbacks run in insertion order whatever their due times, at most
// `maximum` per pass (the game frame passes 128); the rest wait for later passes, still ahead
// of tasks inserted after them. A pass collects its due callbacks before running any, so a
// task inserted by a callback never runs in the same pass.
//
// Ownerless inserts return an id (0 when refused) and cannot be cancelled one by one; owned
// inserts take the owner's generation counter and the value it must still hold, and return a
// handle whose destruction cancels the task. Refused: an empty callback, a negative delay, a
// repeating period below 1, and for owned tasks a missing counter or an expected generation
// that is 0 or not the counter's value. A refused insert consumes no id and never calls its
// callback. Due times saturate at the largest signed 64-bit value instead of overflowing.
//
// A repeating task that falls behind runs once per pass, its due time advancing one period
// from the old due time, until it has caught up. It runs a copy of its callback, so state
// that must last from run to run lives outside the callable.
//
// A throwing callback is counted, cancelled and finished; the exception never leaves Run.
//
// Time: the two operations that need "now" without being given it (ScheduleAfter here, the
// immediate forms of ScheduledTaskGroup) read os::ProcessClock(). The plug-in object is built
// before the simulator or a test chooses the clock, and one time base must serve the whole
// process, so the clock is looked up at each read rather than bound at construction.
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

struct ScheduledTask {
    std::uint64_t id = 0;
    // Steady-clock nanoseconds; in the queued buffers the delay counted from the taking pass.
    std::int64_t due = 0;
    std::int64_t period = 0;
    bool repeating = false;
    TaskCallback callback;
    std::shared_ptr<CancelToken> token;
    std::weak_ptr<OwnerGeneration> ownerGeneration;
    const OwnerGeneration* ownerCounter = nullptr;  // see DueTask
    std::uint64_t expectedOwnerGeneration = 0;
    std::uint64_t schedulerGeneration = 0;
    bool owned = false;
};

class MainScheduler {
  public:
    static constexpr std::size_t kMaxCallbacksPerFrame = 128;

    // `first_id` is 1 in the plug-in; tests start near the wrap. 0 counts as 1.
    explicit MainScheduler(std::uint64_t first_id = 1) noexcept;
    MainScheduler(const MainScheduler&) = delete;
    MainScheduler& operator=(const MainScheduler&) = delete;

    // Ownerless one-shots.
    std::uint64_t ScheduleAfter(std::int64_t delay, TaskCallback callback);
    std::uint64_t InsertAt(std::int64_t now, std::int64_t delay, TaskCallback callback);
    // Due at the now of the pass that takes it in, plus the delay.
    std::uint64_t ScheduleQueued(std::int64_t delay, TaskCallback callback);

    // Owned tasks, appended to the task list.
    ScheduledTaskHandle InsertOwned(std::int64_t now, std::int64_t delay, std::int64_t period,
                                    bool repeating, TaskCallback callback,
                                    const std::shared_ptr<OwnerGeneration>& owner,
                                    std::uint64_t expected_generation);
    ScheduledTaskHandle InsertOwnedAfter(std::int64_t now, std::int64_t delay,
                                         TaskCallback callback,
                                         const std::shared_ptr<OwnerGeneration>& owner,
                                         std::uint64_t expected_generation);
    // Repeating, first run one interval after `now`.
    ScheduledTaskHandle InsertEvery(std::int64_t now, std::int64_t interval, TaskCallback callback,
                                    const std::shared_ptr<OwnerGeneration>& owner,
                                    std::uint64_t expected_generation);

    // Owned tasks, appended to the queued buffer: the delay counts from the taking pass.
    ScheduledTaskHandle QueueOwned(std::int64_t delay, std::int64_t period, bool repeating,
                                   TaskCallback callback,
                                   const std::shared_ptr<OwnerGeneration>& owner,
                                   std::uint64_t expected_generation);
    ScheduledTaskHandle QueueOwnedAfter(std::int64_t delay, TaskCallback callback,
                                        const std::shared_ptr<OwnerGeneration>& owner,
                                        std::uint64_t expected_generation);
    ScheduledTaskHandle QueueOwnedEvery(std::int64_t first_delay, std::int64_t period,
                                        TaskCallback callback,
                                        const std::shared_ptr<OwnerGeneration>& owner,
                                        std::uint64_t expected_generation);

    // Fixes which queued entries the next pass takes in; once per pass, whichever of this and
    // Run comes first. Entries queued afterwards wait for the pass after. Inline: the game
    // frame calls it every frame.
    void TakeQueued() noexcept {
        gameThread_.Check("MainScheduler");
        if (!inPass_) {
            queued_.swap(takenIn_);
            inPass_ = true;
        }
    }
    // One pass at `now`; returns the number of callbacks invoked.
    std::size_t Run(std::int64_t now, std::size_t maximum);
    // Cancels and finishes every task, empties all lists and starts a new generation, so no
    // task scheduled before it ever runs. Ids and counters keep their values.
    void Reset() noexcept;

    // Entries in the task list and both queued buffers.
    std::size_t PendingCount() const noexcept {
        return tasks_.size() + queued_.size() + takenIn_.size();
    }
    std::uint64_t Generation() const noexcept { return generation_; }
    // Every invocation, also those that threw.
    std::uint64_t CallbacksRun() const noexcept { return callbacksRun_; }
    std::uint64_t CallbackExceptions() const noexcept { return callbackExceptions_; }

  private:
    ScheduledTaskHandle AddOwned(std::vector<ScheduledTask>& list, std::int64_t due,
                                 std::int64_t period, bool repeating, TaskCallback& callback,
                                 const std::shared_ptr<OwnerGeneration>& owner,
                                 std::uint64_t expected_generation);
    std::uint64_t AddOwnerless(std::vector<ScheduledTask>& list, std::int64_t due,
                               TaskCallback& callback);
    void TakeIn(std::int64_t now);
    void Collect(std::int64_t now, std::size_t maximum, std::vector<DueTask>& due);
    // The pass's buffer of due tasks grows when a task is added, never in a pass: a pass whose
    // tasks were all scheduled before it allocates no buffer.
    void ReserveDueBuffer();

    std::uint64_t nextId_;
    std::uint64_t generation_ = 1;
    std::uint64_t callbacksRun_ = 0;
    std::uint64_t callbackExceptions_ = 0;
    std::vector<ScheduledTask> tasks_;
    std::vector<ScheduledTask> queued_;
    std::vector<ScheduledTask> takenIn_;
    // Empty between passes; its capacity is kept for the next pass.
    std::vector<DueTask> dueBuffer_;
    bool inPass_ = false;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::runtime
