#include "runtime/main_scheduler.h"

#include <algorithm>
#include <utility>

#include "os/clock.h"

namespace vorelix::runtime {

MainScheduler::MainScheduler(std::uint64_t first_id) noexcept
    : nextId_(first_id == 0 ? 1 : first_id) {}

std::uint64_t MainScheduler::AddOwnerless(std::vector<ScheduledTask>& list, std::int64_t due,
                                          TaskCallback& callback) {
    gameThread_.Check("MainScheduler");
    ScheduledTask task;
    task.due = due;
    task.callback = std::move(callback);
    task.token = std::make_shared<CancelToken>();
    task.schedulerGeneration = generation_;
    ReserveOneMore(list);
    ReserveDueBuffer();
    task.id = TakeId(nextId_);
    const std::uint64_t id = task.id;
    list.push_back(std::move(task));
    return id;
}

void MainScheduler::ReserveDueBuffer() {
    // Room for every task, the one being added included.
    const std::size_t tasks = tasks_.size() + queued_.size() + takenIn_.size() + 1;
    if (dueBuffer_.capacity() < tasks) {
        dueBuffer_.reserve(std::max(tasks, 2 * dueBuffer_.capacity()));
    }
}

ScheduledTaskHandle MainScheduler::AddOwned(std::vector<ScheduledTask>& list, std::int64_t due,
                                            std::int64_t period, bool repeating,
                                            TaskCallback& callback,
                                            const std::shared_ptr<OwnerGeneration>& owner,
                                            std::uint64_t expected_generation) {
    gameThread_.Check("MainScheduler");
    if (repeating && period < 1) {
        return {};
    }
    ReserveDueBuffer();
    return AppendOwnedTask(list, nextId_, generation_, due, period, repeating, callback, owner,
                           expected_generation);
}

std::uint64_t MainScheduler::ScheduleAfter(std::int64_t delay, TaskCallback callback) {
    return InsertAt(os::SteadyNowNs(), delay, std::move(callback));
}

std::uint64_t MainScheduler::InsertAt(std::int64_t now, std::int64_t delay, TaskCallback callback) {
    if (!callback || delay < 0) {
        return 0;
    }
    return AddOwnerless(tasks_, SaturatingAdd(now, delay), callback);
}

std::uint64_t MainScheduler::ScheduleQueued(std::int64_t delay, TaskCallback callback) {
    if (!callback || delay < 0) {
        return 0;
    }
    return AddOwnerless(queued_, delay, callback);
}

ScheduledTaskHandle MainScheduler::InsertOwned(std::int64_t now, std::int64_t delay,
                                               std::int64_t period, bool repeating,
                                               TaskCallback callback,
                                               const std::shared_ptr<OwnerGeneration>& owner,
                                               std::uint64_t expected_generation) {
    if (delay < 0) {
        return {};
    }
    return AddOwned(tasks_, SaturatingAdd(now, delay), period, repeating, callback, owner,
                    expected_generation);
}

ScheduledTaskHandle MainScheduler::InsertOwnedAfter(std::int64_t now, std::int64_t delay,
                                                    TaskCallback callback,
                                                    const std::shared_ptr<OwnerGeneration>& owner,
                                                    std::uint64_t expected_generation) {
    return InsertOwned(now, delay, 0, false, std::move(callback), owner, expected_generation);
}

ScheduledTaskHandle MainScheduler::InsertEvery(std::int64_t now, std::int64_t interval,
                                               TaskCallback callback,
                                               const std::shared_ptr<OwnerGeneration>& owner,
                                               std::uint64_t expected_generation) {
    return InsertOwned(now, interval, interval, true, std::move(callback), owner,
                       expected_generation);
}

ScheduledTaskHandle MainScheduler::QueueOwned(std::int64_t delay, std::int64_t period,
                                              bool repeating, TaskCallback callback,
                                              const std::shared_ptr<OwnerGeneration>& owner,
                                              std::uint64_t expected_generation) {
    if (delay < 0) {
        return {};
    }
    return AddOwned(queued_, delay, period, repeating, callback, owner, expected_generation);
}

ScheduledTaskHandle MainScheduler::QueueOwnedAfter(std::int64_t delay, TaskCallback callback,
                                                   const std::shared_ptr<OwnerGeneration>& owner,
                                                   std::uint64_t expected_generation) {
    return QueueOwned(delay, 0, false, std::move(callback), owner, expected_generation);
}

ScheduledTaskHandle MainScheduler::QueueOwnedEvery(std::int64_t first_delay, std::int64_t period,
                                                   TaskCallback callback,
                                                   const std::shared_ptr<OwnerGeneration>& owner,
                                                   std::uint64_t expected_generation) {
    return QueueOwned(first_delay, period, true, std::move(callback), owner, expected_generation);
}

void MainScheduler::TakeIn(std::int64_t now) {
    for (ScheduledTask& task : takenIn_) {
        if (!IsLive(task, generation_)) {
            task.token->fired = true;
            continue;
        }
        task.due = SaturatingAdd(now, task.due);
        tasks_.push_back(std::move(task));
    }
    takenIn_.clear();
}

void MainScheduler::Collect(std::int64_t now, std::size_t maximum, std::vector<DueTask>& due) {
    CollectDueTasks(tasks_, generation_, now, maximum, due,
                    [](const ScheduledTask& task) { return SaturatingAdd(task.due, task.period); });
}

std::size_t MainScheduler::Run(std::int64_t now, std::size_t maximum) {
    gameThread_.Check("MainScheduler");
    TakeQueued();
    if (tasks_.empty() && takenIn_.empty()) {
        inPass_ = false;
        return 0;
    }
    if (!takenIn_.empty()) {
        TakeIn(now);
    }
    // The sweep fills the kept buffer; nothing due (most frames) leaves it where it is.
    dueBuffer_.clear();
    Collect(now, maximum, dueBuffer_);
    if (dueBuffer_.empty()) {
        inPass_ = false;
        return 0;
    }
    // Taken out while the callbacks run, so that a pass they start fills a buffer of its own.
    std::vector<DueTask> due = std::move(dueBuffer_);
    const DueRunResult result =
        RunDueTasks(due, tasks_, generation_, callbacksRun_, callbackExceptions_);
    due.clear();
    if (due.capacity() > dueBuffer_.capacity()) {
        dueBuffer_ = std::move(due);
    }
    if (result.exceptionHappened) {
        EraseFinished(tasks_);
        EraseFinished(queued_);
        EraseFinished(takenIn_);
    }
    inPass_ = false;
    return result.invoked;
}

void MainScheduler::Reset() noexcept {
    gameThread_.Check("MainScheduler");
    for (auto* list : {&tasks_, &queued_, &takenIn_}) {
        for (ScheduledTask& task : *list) {
            task.token->cancelled = true;
            task.token->fired = true;
        }
        list->clear();
    }
    inPass_ = false;
    generation_ = generation_ == std::numeric_limits<std::uint64_t>::max() ? 1 : generation_ + 1;
}

}  // namespace vorelix::runtime
