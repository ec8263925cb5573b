#include "runtime/scheduled_task_handle.h"

#include <utility>

namespace vorelix::runtime {

ScheduledTaskHandle::ScheduledTaskHandle(ScheduledTaskHandle&& other) noexcept
    : id_(std::exchange(other.id_, 0)), token_(std::move(other.token_)) {}

ScheduledTaskHandle& ScheduledTaskHandle::operator=(ScheduledTaskHandle&& other) noexcept {
    if (this != &other) {
        Cancel();
        id_ = std::exchange(other.id_, 0);
        token_ = std::move(other.token_);
    }
    return *this;
}

void ScheduledTaskHandle::Cancel() noexcept {
    if (token_ != nullptr) {
        token_->cancelled = true;
        token_.reset();
    }
    id_ = 0;
}

}  // namespace vorelix::runtime
