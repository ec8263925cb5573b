#pragma once
// The parts both schedulers share: the liveness rule of a task entry and the run of one
// pass's due list. Internal to the schedulers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/scheduled_task_handle.h"

namespace vorelix::runtime {

using TaskCallback = std::function<void()>;

// One callback collected for the running pass.
struct DueTask {
    TaskCallback callback;
    std::shared_ptr<CancelToken> token;
    std::weak_ptr<OwnerGeneration> ownerGeneration;
    // Read only while ownerGeneration has not expired: a lock per check would cost an atomic
    // read-modify-write for every pending task on every frame.
    const OwnerGeneration* ownerCounter = nullptr;
    std::uint64_t expectedOwnerGeneration = 0;
    std::uint64_t schedulerGeneration = 0;
    bool owned = false;
    bool oneShot = false;
};

// Alive: not cancelled, stamped with the scheduler's current generation and, if owned, its
// owner's counter still exists and still holds the value it had at insertion. Works on every
// entry type that carries these fields. Game thread only, which is what makes the unlocked
// read through ownerCounter sound: nothing can destroy the counter between the two reads.
// Inlined: it is the inner step of the scan over every pending task on every frame.
template <typename Entry>
[[gnu::always_inline]] inline bool IsLive(const Entry& entry,
                                          std::uint64_t scheduler_generation) noexcept {
    if (entry.token->cancelled || entry.schedulerGeneration != scheduler_generation) {
        return false;
    }
    if (!entry.owned) {
        return true;
    }
    return !entry.ownerGeneration.expired() &&
           entry.ownerCounter->load(std::memory_order_relaxed) == entry.expectedOwnerGeneration;
}

// Copies or moves an entry's shared fields into a due entry; the caller sets the callback.
template <typename Entry>
DueTask MakeDueTask(const Entry& entry, TaskCallback callback, bool one_shot) {
    return DueTask{std::move(callback),
                   entry.token,
                   entry.ownerGeneration,
                   entry.ownerCounter,
                   entry.expectedOwnerGeneration,
                   entry.schedulerGeneration,
                   entry.owned,
                   one_shot};
}

struct DueRunResult {
    std::size_t invoked = 0;
    bool exceptionHappened = false;
};

// Runs `due` in order, testing each entry's liveness right before it against the scheduler's
// generation as it is at that moment (a callback may reset the scheduler). Counts every
// invocation in `callbacks_run`; a throwing callback is counted in `callback_exceptions` and
// its token is cancelled and fired. One-shot tokens are marked fired whether run or skipped.
DueRunResult RunDueTasks(std::vector<DueTask>& due, const std::uint64_t& scheduler_generation,
                         std::uint64_t& callbacks_run, std::uint64_t& callback_exceptions) noexcept;

// Invokes one callback under a catch-all; false when it threw.
bool InvokeGuarded(const TaskCallback& callback) noexcept;

inline std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

inline std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Ids start at 1 and skip 0 when they wrap, so 0 can always mean "refused".
inline std::uint64_t TakeId(std::uint64_t& next_id) noexcept {
    const std::uint64_t id = next_id;
    next_id = id == std::numeric_limits<std::uint64_t>::max() ? 1 : id + 1;
    return id;
}

// Makes room for one more entry before an id is taken, so that an allocation failure (which
// propagates to the caller) consumes no id; growth stays geometric.
template <typename Entry>
void ReserveOneMore(std::vector<Entry>& entries) {
    if (entries.size() == entries.capacity()) {
        entries.reserve(entries.empty() ? 8 : entries.size() * 2);
    }
}

// Appends an owned task to `list` and returns its handle. Refused (an empty handle, no id
// consumed) for an empty callback, a missing owner counter, or an expected generation that is
// 0 or not the counter's value; the scheduler checks its own period rules first.
template <typename Entry, typename Due, typename Period>
ScheduledTaskHandle AppendOwnedTask(std::vector<Entry>& list, std::uint64_t& next_id,
                                    std::uint64_t scheduler_generation, Due due, Period period,
                                    bool repeating, TaskCallback& callback,
                                    const std::shared_ptr<OwnerGeneration>& owner,
                                    std::uint64_t expected_generation) {
    if (!callback || owner == nullptr || expected_generation == 0 ||
        owner->load(std::memory_order_relaxed) != expected_generation) {
        return {};
    }
    Entry task;
    task.due = due;
    task.period = period;
    task.repeating = repeating;
    task.callback = std::move(callback);
    task.token = std::make_shared<CancelToken>();
    task.ownerGeneration = owner;
    task.ownerCounter = owner.get();
    task.expectedOwnerGeneration = expected_generation;
    task.schedulerGeneration = scheduler_generation;
    task.owned = true;
    ReserveOneMore(list);
    task.id = TakeId(next_id);
    ScheduledTaskHandle handle(task.id, task.token);
    list.push_back(std::move(task));
    return handle;
}

// One sweep of a scheduler's task list, in insertion order, until `due` holds `limit` callbacks:
// dead or stale entries leave the list (their tokens marked fired), due entries are handed to
// `due`, one-shots leave the list and repeating ones stay with the due time `next_due(task)`
// gives. A write cursor keeps the order without moving the tail once per erased entry.
// Callbacks do not run here, so the list cannot change under the sweep.
template <typename Entry, typename Time, typename NextDue>
void CollectDueTasks(std::vector<Entry>& entries, std::uint64_t generation, Time now,
                     std::size_t limit, std::vector<DueTask>& due, NextDue next_due) {
    Entry* const tasks = entries.data();
    const std::size_t count = entries.size();
    std::size_t write = 0;
    std::size_t read = 0;
    for (; read < count && due.size() < limit; ++read) {
        Entry& task = tasks[read];
        if (!IsLive(task, generation)) {
            task.token->fired = true;
            continue;
        }
        if (task.due <= now) {
            if (due.size() == due.capacity()) {
                due.reserve(due.size() + std::min(limit - due.size(), count - read));
            }
            if (!task.repeating) {
                due.push_back(MakeDueTask(task, std::move(task.callback), true));
                continue;
            }
            due.push_back(MakeDueTask(task, task.callback, false));
            task.due = next_due(task);
        }
        if (write != read) {
            tasks[write] = std::move(task);
        }
        ++write;
    }
    if (write != read) {
        std::move(tasks + read, tasks + count, tasks + write);
        entries.erase(entries.end() - static_cast<std::ptrdiff_t>(read - write), entries.end());
    }
}

// Removes, keeping order, every entry whose token is cancelled or fired.
template <typename Entry>
void EraseFinished(std::vector<Entry>& entries) {
    std::erase_if(entries, [](const Entry& e) { return e.token->cancelled || e.token->fired; });
}

}  // namespace vorelix::runtime
