#pragma once
// The part of ScheduledTaskGroup and ScheduledTickTaskGroup that does not schedule: the
// owner's generation counter and the handles of its unfinished tasks.
//
// Guarantees: no task of a destroyed group, and none scheduled before a CancelAll, ever runs,
// even one already collected for the pass that is running. The group keeps only handles of
// accepted tasks; dropping one cancels its task. Game thread only (checked in debug builds).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/game_thread_checker.h"
#include "runtime/scheduled_task_handle.h"

namespace vorelix::runtime {

class TaskGroupBase {
  public:
    TaskGroupBase(const TaskGroupBase&) = delete;
    TaskGroupBase& operator=(const TaskGroupBase&) = delete;

    // Cancels the task with that id; false when the group holds no such task (any more).
    bool Cancel(std::uint64_t id) noexcept;
    // Starts a new generation, which kills every task of the group at once, then cancels and
    // drops every handle. The group accepts new tasks afterwards.
    void CancelAll() noexcept;
    // Tasks neither cancelled nor finished; a one-shot that ran stops counting at once.
    std::size_t LiveCount() const noexcept;
    // Forgets handles of cancelled or finished tasks.
    void PruneFinished() noexcept;

  protected:
    TaskGroupBase();
    ~TaskGroupBase();

    const std::shared_ptr<OwnerGeneration>& Counter() const noexcept { return generation_; }
    std::uint64_t CurrentGeneration() const noexcept {
        return generation_->load(std::memory_order_relaxed);
    }
    // Keeps an accepted, unfinished task; anything else is cancelled. Returns its id.
    std::uint64_t Adopt(ScheduledTaskHandle handle);

  private:
    std::shared_ptr<OwnerGeneration> generation_;
    std::vector<ScheduledTaskHandle> handles_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::runtime
