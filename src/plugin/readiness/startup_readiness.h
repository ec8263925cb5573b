#pragma once
// StartupReadiness: AllPluginsLoaded's readiness decision and the start-up probe.
//
// The decision, once the link is started: with a required capability unavailable the owner
// stops its link, the status block goes to failed, one line and the capability report are
// printed, and the core never becomes ready. Otherwise the start-up probe is scheduled one
// second later on the wall-clock scheduler and the core is ready ("native core ready."); a
// probe the scheduler refuses stops the link and fails "core.scheduler" instead.
//
// The probe passes when it runs on the game thread, the GameFrame hook is installed and at
// least one game frame has counted; otherwise "core.scheduler" becomes unavailable with its
// code and the core is no longer healthy. Either way it prints one line.
//
// Game thread only (Decide, Fail and ResetPerLoad are checked in debug builds); the probe's task
// id and verdict may be read from any thread.

#include <atomic>
#include <cstdint>

#include "os/thread.h"
#include "plugin/console/console_printf.h"
#include "plugin/status/capability_list.h"
#include "runtime/game_thread_checker.h"
#include "runtime/main_scheduler.h"

namespace vorelix::plugin {

// What readiness asks of the plug-in. The owner outlives any probe it scheduled (the plug-in's
// framework reset empties the scheduler before it goes).
class ReadinessOwner {
  public:
    // Stops the desktop link and joins its threads.
    virtual void StopLink() = 0;
    virtual bool GameFrameHookInstalled() const noexcept = 0;
    // Game frames counted since the plug-in was built.
    virtual std::uint64_t GameFrameCount() const noexcept = 0;
    // The start-up probe was queued and the core is about to report ready.
    virtual void StartupProbeQueued() noexcept = 0;

  protected:
    ~ReadinessOwner() = default;
};

class StartupReadiness {
  public:
    static constexpr std::int64_t kStartupProbeDelayNs = 1'000'000'000;

    // `capabilities` and `scheduler` must outlive the part.
    StartupReadiness(CapabilityList& capabilities, runtime::MainScheduler& scheduler,
                     ConsolePrintf print) noexcept
        : capabilities_(capabilities), scheduler_(scheduler), print_(print) {}
    StartupReadiness(const StartupReadiness&) = delete;
    StartupReadiness& operator=(const StartupReadiness&) = delete;

    // The readiness decision; true when the core became ready. `game_thread` is the thread
    // the probe must run on.
    bool Decide(ReadinessOwner& owner, os::ThreadId game_thread);
    // Marks the core as not ready with `code` recorded for `capability` and in the status block.
    void Fail(std::uint64_t capability, std::uint64_t code) noexcept;

    // Forgets a scheduled probe's id (the scheduler's reset cancels the probe itself).
    void ResetPerLoad() noexcept {
        gameThread_.Check("StartupReadiness");
        probeTaskId_.store(0, std::memory_order_release);
    }

    // The scheduled probe's task id; 0 before it is scheduled and once it has run.
    std::uint64_t ProbeTaskId() const noexcept {
        return probeTaskId_.load(std::memory_order_acquire);
    }
    bool ProbePassed() const noexcept { return probePassed_.load(std::memory_order_acquire); }

  private:
    void RunStartupProbe(const ReadinessOwner& owner, os::ThreadId game_thread);
    void PrintCapabilityReport();

    CapabilityList& capabilities_;
    runtime::MainScheduler& scheduler_;
    ConsolePrintf print_;
    std::atomic<std::uint64_t> probeTaskId_{0};
    std::atomic<bool> probePassed_{false};
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::plugin
