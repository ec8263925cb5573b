#pragma once
// TrainingOperationQueue: a module's slow or order-sensitive steps spread over passes of the
// wall-clock scheduler. Named operations wait in arrival order; a drain task on the owner's
// ScheduledTaskGroup runs at most a set number of them per pass, stops early once a time budget
// (steady clock) is spent, and schedules itself again, a drain delay later, while work remains.
// Every operation is queued in lane 0; lanes 1 and 2 exist for later use and are served after
// it, in that order. An operation that throws is counted and the drain goes on.
//
// At most one drain task is pending at a time; Clear cancels it by its id, so a cleared queue
// (for example after the owner's timers were cancelled) schedules afresh at the next Enqueue.
// The drain task holds only this queue's address: the bound group must stay alive for as long
// as it is bound, and the destructor cancels a pending drain on it.
//
// Game thread only (checked in debug builds), no locks. Nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/game_thread_checker.h"

namespace vorelix::runtime {
class ScheduledTaskGroup;
}  // namespace vorelix::runtime

namespace vorelix::training {

struct TrainingOperation {
    std::string name;  // carried with the entry, never interpreted
    std::uint8_t lane = 0;
    std::uint64_t sequence = 0;
    std::function<void()> operation;
};

struct TrainingOperationQueueStatistics {
    std::uint64_t appended = 0;  // entries accepted into a lane
    std::uint64_t run = 0;       // entries taken and run, throwing ones included
    std::uint64_t threw = 0;
    std::uint64_t drains = 0;  // drains that found work
};

class TrainingOperationQueue {
  public:
    static constexpr std::size_t kLaneCount = 3;
    static constexpr std::uint64_t kDefaultMaxPerDrain = 1;
    static constexpr std::int64_t kDefaultTimeBudgetNs = 2'000'000;
    static constexpr std::int64_t kDefaultDrainDelayNs = 1'000'000;

    TrainingOperationQueue() = default;
    ~TrainingOperationQueue();
    TrainingOperationQueue(const TrainingOperationQueue&) = delete;
    TrainingOperationQueue& operator=(const TrainingOperationQueue&) = delete;

    // Clears the queue, then binds it to `group` (not owned) with these limits. A maximum of 0
    // counts as 1; a time budget below 1 turns the time check off.
    void Bind(runtime::ScheduledTaskGroup& group, std::uint64_t max_per_drain = kDefaultMaxPerDrain,
              std::int64_t time_budget_ns = kDefaultTimeBudgetNs,
              std::int64_t drain_delay_ns = kDefaultDrainDelayNs) noexcept;
    // Clears the queue and forgets the group; Enqueue refuses until the next Bind.
    void Unbind() noexcept;

    // Appends `operation` to lane 0 and makes sure a drain is pending. False, with nothing
    // queued, when unbound, when `operation` is empty, when the admission hook refuses it, or
    // when no drain could be scheduled (the sequence number and the appended count keep the
    // attempt).
    bool Enqueue(std::string_view name, std::function<void()> operation) noexcept;
    // Destroys every waiting entry and cancels the pending drain. Statistics and the sequence
    // counter stay.
    void Clear() noexcept;
    // Schedules the drain task `delay_ns` from now unless one is pending (then true at once).
    // False when unbound or the group refused.
    bool ScheduleDrain(std::int64_t delay_ns) noexcept;
    // One pass: what the drain task runs.
    void Drain() noexcept;

    // Asked with each operation's name before Enqueue takes it; false refuses it (Enqueue then
    // answers false with nothing queued). None by default. A test refuses chosen operations
    // with it.
    void SetAdmissionHook(std::function<bool(std::string_view name)> hook) noexcept {
        admissionHook_ = std::move(hook);
    }

    bool IsBound() const noexcept { return group_ != nullptr; }
    bool DrainScheduled() const noexcept { return drainScheduled_; }
    std::size_t PendingCount() const noexcept;
    const TrainingOperationQueueStatistics& Statistics() const noexcept { return statistics_; }

  private:
    runtime::ScheduledTaskGroup* group_ = nullptr;
    std::uint64_t maxPerDrain_ = kDefaultMaxPerDrain;
    std::int64_t timeBudgetNs_ = kDefaultTimeBudgetNs;
    std::int64_t drainDelayNs_ = kDefaultDrainDelayNs;
    std::array<std::deque<TrainingOperation>, kLaneCount> lanes_;
    bool drainScheduled_ = false;
    std::uint64_t drainTaskId_ = 0;  // the pending drain's id on group_, 0 when none
    std::uint64_t nextSequence_ = 1;
    TrainingOperationQueueStatistics statistics_;
    std::function<bool(std::string_view name)> admissionHook_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::training
