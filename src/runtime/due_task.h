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

// One callback collected for the running pass. A one-shot has left its list, so its due entry
// holds what the run needs: the callback, the token and the owner's counter. A repeating task
// stays in its list: its callback is lent to the pass (moved out, and moved back once it ran)
// and its liveness is read from the entry itself, found again by id, so that a repeating
// task's pass copies no callback and counts no references.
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
    // A lent task's entry: its id and the place it had in the list when it was collected.
    std::uint64_t lentId = 0;
    std::size_t lentIndex = 0;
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

// A one-shot's due entry: the entry's callback, token and owner fields move out with it (the
// entry leaves the list).
template <typename Entry>
DueTask TakeOneShot(Entry& entry) {
    return DueTask{std::move(entry.callback),
                   std::move(entry.token),
                   std::move(entry.ownerGeneration),
                   entry.ownerCounter,
                   entry.expectedOwnerGeneration,
                   entry.schedulerGeneration,
                   entry.owned,
                   true};
}

// A repeating task's due entry: its callback lent, the entry at `index` of its list.
template <typename Entry>
DueTask LendRepeating(Entry& entry, std::size_t index) {
    DueTask due;
    due.callback = std::move(entry.callback);
    due.lentId = entry.id;
    due.lentIndex = index;
    return due;
}

// The entry a lent task came from: where it was collected, or found by id when a pass started
// by a callback moved the list; null once the entry is gone (cancelled and swept, or reset).
template <typename Entry>
Entry* FindLentEntry(std::vector<Entry>& entries, const DueTask& task) noexcept {
    if (task.lentIndex < entries.size() && entries[task.lentIndex].id == task.lentId) {
        return &entries[task.lentIndex];
    }
    const auto found = std::find_if(entries.begin(), entries.end(), [&task](const Entry& entry) {
        return entry.id == task.lentId;
    });
    return found != entries.end() ? &*found : nullptr;
}

struct DueRunResult {
    std::size_t invoked = 0;
    bool exceptionHappened = false;
};

// Invokes one callback under a catch-all; false when it threw.
bool InvokeGuarded(const TaskCallback& callback) noexcept;

// Runs `due` in order, testing each entry's liveness right before it against the scheduler's
// generation as it is at that moment (a callback may reset the scheduler); a lent task's
// liveness is its entry's in `entries`, and its callback goes back there after the run, unless
// the entry is gone. Counts every invocation in `callbacks_run`; a throwing callback is counted
// in `callback_exceptions` and its token is cancelled and fired. One-shot tokens are marked
// fired whether run or skipped.
template <typename Entry>
DueRunResult RunDueTasks(std::vector<DueTask>& due, std::vector<Entry>& entries,
                         const std::uint64_t& scheduler_generation, std::uint64_t& callbacks_run,
                         std::uint64_t& callback_exceptions) noexcept {
    DueRunResult result;
    for (DueTask& task : due) {
        if (task.oneShot) {
            if (IsLive(task, scheduler_generation)) {
                ++callbacks_run;
                ++result.invoked;
                if (!InvokeGuarded(task.callback)) {
                    ++callback_exceptions;
                    task.token->cancelled = true;
                    result.exceptionHappened = true;
                }
            }
            task.token->fired = true;
            continue;
        }
        Entry* const entry = FindLentEntry(entries, task);
        if (entry == nullptr || !IsLive(*entry, scheduler_generation)) {
            // Cancelled, reset or its owner gone: the next sweep takes the entry out.
            if (entry != nullptr) {
                entry->callback = std::move(task.callback);
            }
            continue;
        }
        ++callbacks_run;
        ++result.invoked;
        const bool returned = InvokeGuarded(task.callback);
        // The callback may have added tasks (moving the list) or reset the scheduler.
        Entry* const after = FindLentEntry(entries, task);
        if (!returned) {
            ++callback_exceptions;
            result.exceptionHappened = true;
            if (after != nullptr) {
                after->token->cancelled = true;
                after->token->fired = true;
            }
        }
        if (after != nullptr) {
            after->callback = std::move(task.callback);
        }
    }
    return result;
}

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
// `due`, one-shots leave the list and repeating ones stay, their callbacks lent, with the due
// time `next_due(task)` gives. A write cursor keeps the order without moving the tail once per
// erased entry. Callbacks do not run here, so the list cannot change under the sweep.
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
        // An entry without its callback has lent it to a pass still running (a callback of that
        // pass started this one): it stays where it is until the callback is back.
        if (task.due <= now && task.callback) {
            if (due.size() == due.capacity()) {
                due.reserve(due.size() + std::min(limit - due.size(), count - read));
            }
            if (!task.repeating) {
                due.push_back(TakeOneShot(task));
                continue;
            }
            // Its place once the sweep has closed the gaps before it.
            due.push_back(LendRepeating(task, write));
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
