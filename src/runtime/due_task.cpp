/*
 * Runs a task callback and turns anything it throws, std::bad_function_call from an empty one
 * included, into false.
 */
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

}  // namespace vorelix::runtime
