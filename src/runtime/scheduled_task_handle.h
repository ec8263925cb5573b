#pragma once
// What a scheduled task shares with whoever may cancel it.
//
// CancelToken: cancelled means the task must not run; fired means it is finished (ran as a
// one-shot, was dropped as dead, or threw). Plain flags: tasks and handles live on the game
// thread only.
//
// OwnerGeneration: a task group's counter. Owned tasks remember it weakly together with the
// value it held at insertion; changing the value or destroying the counter kills them all.
//
// ScheduledTaskHandle: the owner's side of one task. Move-only; destroying it, assigning over
// it or calling Cancel marks the task cancelled. A moved-from or refused handle is empty
// (id 0, no token).

#include <atomic>
#include <cstdint>
#include <memory>

namespace vorelix::runtime {

struct CancelToken {
    bool cancelled = false;
    bool fired = false;
};

using OwnerGeneration = std::atomic<std::uint64_t>;

class ScheduledTaskHandle {
  public:
    ScheduledTaskHandle() noexcept = default;
    ScheduledTaskHandle(std::uint64_t id, std::shared_ptr<CancelToken> token) noexcept
        : id_(id), token_(std::move(token)) {}
    ~ScheduledTaskHandle() { Cancel(); }

    ScheduledTaskHandle(ScheduledTaskHandle&& other) noexcept;
    ScheduledTaskHandle& operator=(ScheduledTaskHandle&& other) noexcept;
    ScheduledTaskHandle(const ScheduledTaskHandle&) = delete;
    ScheduledTaskHandle& operator=(const ScheduledTaskHandle&) = delete;

    // Marks the task cancelled (if this handle still holds it) and empties the handle.
    void Cancel() noexcept;

    std::uint64_t Id() const noexcept { return id_; }
    bool Empty() const noexcept { return token_ == nullptr; }
    bool IsCancelled() const noexcept { return token_ != nullptr && token_->cancelled; }
    bool IsFired() const noexcept { return token_ != nullptr && token_->fired; }
    // Holds a task that may still run: neither cancelled nor finished.
    bool IsPending() const noexcept {
        return token_ != nullptr && !token_->cancelled && !token_->fired;
    }

  private:
    std::uint64_t id_ = 0;
    std::shared_ptr<CancelToken> token_;
};

}  // namespace vorelix::runtime
