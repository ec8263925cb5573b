#pragma once
// ScheduledTaskGroup: one owner's tasks on the MainScheduler (nanoseconds of the steady
// clock). Every operation returns the task's id, 0 when the scheduler refused it (empty
// callback, negative delay, period below 1). The immediate forms read os::ProcessClock() at
// the call; the queued forms count from the now of the next scheduler pass. Cancel by id,
// CancelAll and destruction come from TaskGroupBase. The scheduler must outlive the group.
// Game thread only.

#include <cstdint>

#include "runtime/main_scheduler.h"
#include "runtime/task_group_base.h"

namespace vorelix::runtime {

class ScheduledTaskGroup : public TaskGroupBase {
  public:
    explicit ScheduledTaskGroup(MainScheduler& scheduler) noexcept : scheduler_(scheduler) {}

    // One-shot, due `delay` after the call.
    std::uint64_t ScheduleAfter(std::int64_t delay, TaskCallback callback);
    // One-shot, due `delay` after the next pass's now.
    std::uint64_t ScheduleQueued(std::int64_t delay, TaskCallback callback);
    // Repeating, queued: first run `first_delay` after the next pass's now.
    std::uint64_t ScheduleEvery(std::int64_t first_delay, std::int64_t period,
                                TaskCallback callback);
    // Repeating, inserted at once: first run one interval after the call.
    std::uint64_t ScheduleRepeating(std::int64_t interval, TaskCallback callback);

  private:
    MainScheduler& scheduler_;
};

}  // namespace vorelix::runtime
