#include "runtime/main_thread_dispatcher.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace vorelix::runtime {

bool MainThreadDispatcher::Post(Task task) {
    posted_.fetch_add(1, std::memory_order_relaxed);
    if (!task) {
        rejected_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (queue_.size() < queueLimit_) {
            queue_.push_back(std::move(task));
            queued_.store(queue_.size(), std::memory_order_release);
            return true;
        }
    }
    rejected_.fetch_add(1, std::memory_order_relaxed);
    // `task` is destroyed on return, outside the lock: its captures may take locks of their own.
    return false;
}

std::size_t MainThreadDispatcher::Drain() {
    std::vector<Task> batch;
    // A task posted while this reads 0 runs next frame, as one posted just after the lock would.
    if (!HasQueued()) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        const std::size_t count = std::min(queue_.size(), kMaxTasksPerDrain);
        if (count == 0) {
            return 0;
        }
        batch.reserve(count);
        std::move(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count),
                  std::back_inserter(batch));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
        queued_.store(queue_.size(), std::memory_order_release);
    }
    for (Task& task : batch) {
        try {
            task();
        } catch (...) {
            failed_.fetch_add(1, std::memory_order_relaxed);
        }
        executed_.fetch_add(1, std::memory_order_relaxed);
    }
    return batch.size();
}

void MainThreadDispatcher::Clear() noexcept {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dropped.swap(queue_);
        queued_.store(0, std::memory_order_release);
    }
}

std::size_t MainThreadDispatcher::QueuedCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size();
}

}  // namespace vorelix::runtime
