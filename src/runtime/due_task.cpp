#include "runtime/due_task.h"

namespace vorelix::runtime {

bool InvokeGuarded(const TaskCallback& callback) noexcept {
    try {
        callback();
        return true;
    } catch (...) {
        return false;
    }
}

DueRunResult RunDueTasks(std::vector<DueTask>& due, const std::uint64_t& scheduler_generation,
                         std::uint64_t& callbacks_run,
                         std::uint64_t& callback_exceptions) noexcept {
    DueRunResult result;
    for (DueTask& task : due) {
        if (IsLive(task, scheduler_generation)) {
            ++callbacks_run;
            ++result.invoked;
            if (!InvokeGuarded(task.callback)) {
                ++callback_exceptions;
                task.token->cancelled = true;
                task.token->fired = true;
                result.exceptionHappened = true;
            }
        }
        if (task.oneShot) {
            task.token->fired = true;
        }
    }
    return result;
}

}  // namespace vorelix::runtime
