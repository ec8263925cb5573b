#include "runtime/scheduled_task_group.h"

#include <utility>

#include "os/clock.h"

namespace vorelix::runtime {

std::uint64_t ScheduledTaskGroup::ScheduleAfter(std::int64_t delay, TaskCallback callback) {
    PruneFinished();
    return Adopt(scheduler_.InsertOwnedAfter(os::SteadyNowNs(), delay, std::move(callback),
                                             Counter(), CurrentGeneration()));
}

std::uint64_t ScheduledTaskGroup::ScheduleQueued(std::int64_t delay, TaskCallback callback) {
    PruneFinished();
    return Adopt(
        scheduler_.QueueOwnedAfter(delay, std::move(callback), Counter(), CurrentGeneration()));
}

std::uint64_t ScheduledTaskGroup::ScheduleEvery(std::int64_t first_delay, std::int64_t period,
                                                TaskCallback callback) {
    PruneFinished();
    return Adopt(scheduler_.QueueOwnedEvery(first_delay, period, std::move(callback), Counter(),
                                            CurrentGeneration()));
}

std::uint64_t ScheduledTaskGroup::ScheduleRepeating(std::int64_t interval, TaskCallback callback) {
    PruneFinished();
    return Adopt(scheduler_.InsertEvery(os::SteadyNowNs(), interval, std::move(callback), Counter(),
                                        CurrentGeneration()));
}

}  // namespace vorelix::runtime
