#pragma once
// MainThreadDispatcher: the way work done on another thread reaches the game thread.
//
// Post is safe from any thread and never runs the task: it queues it, first in first out, or
// refuses it (false, task destroyed unrun) when it is empty or 1024 tasks already wait. The
// game frame's first stage calls Drain, which takes at most 128 tasks, in posting order, and
// runs them on the game thread outside the lock, each under its own catch-all; tasks posted
// meanwhile (also by a running task) wait for the next frame. Clear drops the queue unrun.
// Tasks capture what they need by value. The counters are readable from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace vorelix::runtime {

class MainThreadDispatcher {
  public:
    using Task = std::function<void()>;
    static constexpr std::uint64_t kQueueLimit = 1024;
    static constexpr std::size_t kMaxTasksPerDrain = 128;

    MainThreadDispatcher() = default;
    MainThreadDispatcher(const MainThreadDispatcher&) = delete;
    MainThreadDispatcher& operator=(const MainThreadDispatcher&) = delete;

    // Any thread.
    bool Post(Task task);
    // Game thread; returns the number of tasks run. Only an allocation failure escapes.
    std::size_t Drain();
    // A task waits, lock-free; one posted after this reads false is seen by the next call.
    bool HasQueued() const noexcept { return queued_.load(std::memory_order_acquire) != 0; }
    // Game thread (framework reset).
    void Clear() noexcept;

    std::size_t QueuedCount() const;
    std::uint64_t Posted() const noexcept { return posted_.load(std::memory_order_relaxed); }
    std::uint64_t Rejected() const noexcept { return rejected_.load(std::memory_order_relaxed); }
    std::uint64_t Executed() const noexcept { return executed_.load(std::memory_order_relaxed); }
    std::uint64_t Failed() const noexcept { return failed_.load(std::memory_order_relaxed); }

  private:
    const std::uint64_t queueLimit_ = kQueueLimit;
    mutable std::mutex lock_;
    std::deque<Task> queue_;
    // queue_.size(), written under lock_: a frame with nothing posted takes no lock.
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::uint64_t> posted_{0};
    std::atomic<std::uint64_t> rejected_{0};
    std::atomic<std::uint64_t> executed_{0};
    std::atomic<std::uint64_t> failed_{0};
};

}  // namespace vorelix::runtime
