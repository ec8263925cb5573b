#pragma once
// ScheduledTickTaskGroup: one owner's tasks on the TickScheduler (one tick per game-frame
// pass). Every operation returns the task's id, 0 when the scheduler refused it (empty
// callback, a repeating N of 0). Timing rules are the TickScheduler's. Cancel by id, CancelAll
// and destruction come from TaskGroupBase. The scheduler must outlive the group. Game thread
// only.

#include <cstdint>

#include "runtime/task_group_base.h"
#include "runtime/tick_scheduler.h"

namespace vorelix::runtime {

class ScheduledTickTaskGroup : public TaskGroupBase {
  public:
    explicit ScheduledTickTaskGroup(TickScheduler& scheduler) noexcept : scheduler_(scheduler) {}

    // One-shot N ticks ahead of the current tick, N = 0 counting as 1.
    std::uint64_t ScheduleAfterTicks(std::uint32_t ticks, TaskCallback callback);
    // One-shot in the next pass.
    std::uint64_t ScheduleNextTick(TaskCallback callback);
    // One-shot N ticks from the tick current at the call; N = 0 means the next pass.
    std::uint64_t ScheduleAfterTicksQueued(std::uint32_t ticks, TaskCallback callback);
    // Repeating every N >= 1 ticks, first in the next pass.
    std::uint64_t ScheduleEveryTicks(std::uint32_t ticks, TaskCallback callback);

  private:
    TickScheduler& scheduler_;
};

}  // namespace vorelix::runtime
