#pragma once
// ModuleResourceScope: everything one training module holds with the runtime, ended in one
// call. It owns the module's wall-clock task group, tick task group and hook group, plus named
// clean-up callbacks for what the runtime cannot see (bots, glows, guide lines, queues).
//
// RunCleanup(reason) works in phases, each running its clean-ups in registration order:
//   phase 0 (timers and hooks still live) -> cancel all wall timers, then all tick timers ->
//   phase 1 -> release every hook -> phase 2 (timers and hooks gone).
// A throwing clean-up is counted and skipped; when any threw, one warning line goes to
// Log::Printf. Clean-ups stay registered across runs. An entry whose phase is not 0, 1 or 2
// is accepted and never runs.
//
// Reset runs the clean-ups (reason "scope-reset") only when a timer or hook is live, else
// just cancels groups and hooks; either way the clean-up list is emptied and the counters
// zeroed. The destructor always runs RunCleanup with "scope-destroyed".
//
// Game thread only (checked in debug builds). A clean-up must not add clean-ups to its own
// scope. The schedulers and the registry must outlive the scope.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/game_thread_checker.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "runtime/main_scheduler.h"
#include "runtime/scheduled_task_group.h"
#include "runtime/scheduled_tick_task_group.h"
#include "runtime/tick_scheduler.h"

namespace vorelix::runtime {

using CleanupCallback = std::function<void(std::string_view reason)>;

struct CleanupEntry {
    std::string name;
    std::uint8_t phase = 0;
    CleanupCallback callback;
};

struct ModuleResourceScopeStats {
    std::uint64_t totalTimers = 0;
    std::uint64_t wallTimers = 0;
    std::uint64_t tickTimers = 0;
    std::uint64_t liveHooks = 0;
    std::uint64_t cleanupEntries = 0;
    std::uint64_t cleanupRuns = 0;
    std::uint64_t cleanupCalls = 0;
    std::uint64_t cleanupExceptions = 0;
    std::string ownerName;
};

class ModuleResourceScope {
  public:
    ModuleResourceScope(MainScheduler& main_scheduler, TickScheduler& tick_scheduler,
                        hooks::HookRegistry& hook_registry, std::string owner_name);
    ~ModuleResourceScope();
    ModuleResourceScope(const ModuleResourceScope&) = delete;
    ModuleResourceScope& operator=(const ModuleResourceScope&) = delete;

    // False, and the callback destroyed, when the name or the callback is empty.
    bool AddCleanup(std::string_view name, std::uint8_t phase, CleanupCallback callback);
    void RunCleanup(std::string_view reason) noexcept;
    void RunCleanupPhase(std::uint8_t phase, std::string_view reason) noexcept;
    void Reset() noexcept;
    ModuleResourceScopeStats GetStats() const;

    ScheduledTaskGroup& WallTasks() noexcept { return wallGroup_; }
    ScheduledTickTaskGroup& TickTasks() noexcept { return tickGroup_; }
    hooks::HookGroup& Hooks() noexcept { return hooks_; }
    const std::string& OwnerName() const noexcept { return hooks_.OwnerName(); }

  private:
    ScheduledTaskGroup wallGroup_;
    ScheduledTickTaskGroup tickGroup_;
    hooks::HookGroup hooks_;
    std::vector<CleanupEntry> cleanups_;
    std::uint64_t cleanupRuns_ = 0;
    std::uint64_t cleanupCalls_ = 0;
    std::uint64_t cleanupExceptions_ = 0;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::runtime
