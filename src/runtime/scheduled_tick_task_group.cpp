#include "runtime/scheduled_tick_task_group.h"

#include <utility>

namespace vorelix::runtime {

std::uint64_t ScheduledTickTaskGroup::ScheduleAfterTicks(std::uint32_t ticks,
                                                         TaskCallback callback) {
    PruneFinished();
    return Adopt(
        scheduler_.InsertAfterTicks(ticks, std::move(callback), Counter(), CurrentGeneration()));
}

std::uint64_t ScheduledTickTaskGroup::ScheduleNextTick(TaskCallback callback) {
    PruneFinished();
    return Adopt(scheduler_.InsertNextTick(std::move(callback), Counter(), CurrentGeneration()));
}

std::uint64_t ScheduledTickTaskGroup::ScheduleAfterTicksQueued(std::uint32_t ticks,
                                                               TaskCallback callback) {
    PruneFinished();
    return Adopt(
        scheduler_.QueueTicksOnce(ticks, std::move(callback), Counter(), CurrentGeneration()));
}

std::uint64_t ScheduledTickTaskGroup::ScheduleEveryTicks(std::uint32_t ticks,
                                                         TaskCallback callback) {
    PruneFinished();
    return Adopt(
        scheduler_.QueueTicksRepeating(ticks, std::move(callback), Counter(), CurrentGeneration()));
}

}  // namespace vorelix::runtime
