#include "runtime/module_resource_scope.h"

#include <utility>

#include "runtime/log.h"

namespace vorelix::runtime {

ModuleResourceScope::ModuleResourceScope(MainScheduler& main_scheduler,
                                         TickScheduler& tick_scheduler,
                                         hooks::HookRegistry& hook_registry, std::string owner_name)
    : wallGroup_(main_scheduler),
      tickGroup_(tick_scheduler),
      hooks_(hook_registry, std::move(owner_name)) {}

ModuleResourceScope::~ModuleResourceScope() {
    RunCleanup("scope-destroyed");
}

bool ModuleResourceScope::AddCleanup(std::string_view name, std::uint8_t phase,
                                     CleanupCallback callback) {
    gameThread_.Check("ModuleResourceScope");
    if (name.empty() || !callback) {
        return false;
    }
    cleanups_.push_back(CleanupEntry{std::string(name), phase, std::move(callback)});
    return true;
}

void ModuleResourceScope::RunCleanupPhase(std::uint8_t phase, std::string_view reason) noexcept {
    gameThread_.Check("ModuleResourceScope");
    // By index over a copy of each callback: a clean-up that breaks the rule and adds to this
    // list would otherwise run on storage the vector has just moved.
    for (std::size_t i = 0; i < cleanups_.size(); ++i) {
        if (cleanups_[i].phase != phase || !cleanups_[i].callback) {
            continue;
        }
        ++cleanupCalls_;
        try {
            const CleanupCallback callback = cleanups_[i].callback;
            callback(reason);
        } catch (...) {
            ++cleanupExceptions_;
        }
    }
}

void ModuleResourceScope::RunCleanup(std::string_view reason) noexcept {
    gameThread_.Check("ModuleResourceScope");
    const std::size_t wall_before = wallGroup_.LiveCount();
    const std::size_t tick_before = tickGroup_.LiveCount();
    const std::size_t hooks_before = hooks_.LiveCount();
    ++cleanupRuns_;
    const std::uint64_t calls_before = cleanupCalls_;
    const std::uint64_t exceptions_before = cleanupExceptions_;

    RunCleanupPhase(0, reason);
    wallGroup_.CancelAll();
    tickGroup_.CancelAll();
    RunCleanupPhase(1, reason);
    hooks_.ReleaseAll();
    RunCleanupPhase(2, reason);

    if (cleanupExceptions_ == exceptions_before) {
        return;
    }
    const std::string& owner = hooks_.OwnerName();
    Log::Printf(
        "[VORELIX] module resource cleanup warning owner=%.*s reason=%.*s beforeWallTimers=%zu "
        "beforeTickTimers=%zu beforeHooks=%zu cleanupCalls=%llu cleanupExceptions=%llu\n",
        static_cast<int>(owner.size()), owner.data(), static_cast<int>(reason.size()),
        reason.data(), wall_before, tick_before, hooks_before,
        static_cast<unsigned long long>(cleanupCalls_ - calls_before),
        static_cast<unsigned long long>(cleanupExceptions_ - exceptions_before));
}

void ModuleResourceScope::Reset() noexcept {
    gameThread_.Check("ModuleResourceScope");
    if (wallGroup_.LiveCount() != 0 || tickGroup_.LiveCount() != 0 || hooks_.LiveCount() != 0) {
        RunCleanup("scope-reset");
    } else {
        wallGroup_.CancelAll();
        tickGroup_.CancelAll();
        hooks_.ReleaseAll();
    }
    cleanups_.clear();
    cleanupRuns_ = 0;
    cleanupCalls_ = 0;
    cleanupExceptions_ = 0;
}

ModuleResourceScopeStats ModuleResourceScope::GetStats() const {
    ModuleResourceScopeStats stats;
    stats.wallTimers = wallGroup_.LiveCount();
    stats.tickTimers = tickGroup_.LiveCount();
    stats.totalTimers = stats.wallTimers + stats.tickTimers;
    stats.liveHooks = hooks_.LiveCount();
    stats.cleanupEntries = cleanups_.size();
    stats.cleanupRuns = cleanupRuns_;
    stats.cleanupCalls = cleanupCalls_;
    stats.cleanupExceptions = cleanupExceptions_;
    stats.ownerName = hooks_.OwnerName();
    return stats;
}

}  // namespace vorelix::runtime
