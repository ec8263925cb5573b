#include "runtime/task_group_base.h"

#include <algorithm>

namespace vorelix::runtime {

TaskGroupBase::TaskGroupBase() : generation_(std::make_shared<OwnerGeneration>(1)) {}

TaskGroupBase::~TaskGroupBase() {
    CancelAll();
}

bool TaskGroupBase::Cancel(std::uint64_t id) noexcept {
    gameThread_.Check("TaskGroupBase");
    if (id == 0) {
        return false;
    }
    const auto it = std::find_if(handles_.begin(), handles_.end(),
                                 [id](const ScheduledTaskHandle& h) { return h.Id() == id; });
    if (it == handles_.end()) {
        return false;
    }
    it->Cancel();
    handles_.erase(it);
    return true;
}

void TaskGroupBase::CancelAll() noexcept {
    gameThread_.Check("TaskGroupBase");
    if (generation_->fetch_add(1, std::memory_order_relaxed) + 1 == 0) {
        generation_->store(1, std::memory_order_relaxed);
    }
    handles_.clear();
}

std::size_t TaskGroupBase::LiveCount() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(handles_.begin(), handles_.end(),
                      [](const ScheduledTaskHandle& h) { return h.IsPending(); }));
}

void TaskGroupBase::PruneFinished() noexcept {
    std::erase_if(handles_,
                  [](const ScheduledTaskHandle& h) { return h.Id() == 0 || !h.IsPending(); });
}

std::uint64_t TaskGroupBase::Adopt(ScheduledTaskHandle handle) {
    gameThread_.Check("TaskGroupBase");
    const std::uint64_t id = handle.Id();
    if (id != 0 && handle.IsPending()) {
        handles_.push_back(std::move(handle));
    }
    return id;
}

}  // namespace vorelix::runtime
