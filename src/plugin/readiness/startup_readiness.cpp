/*
 * Turns the capability list into one ready-or-failed verdict, then tests that verdict once more
 * from inside the scheduler. Decide either fails at once or queues RunStartupProbe. Scheduler
 * failures from both go through Fail, which puts the same code in the capability list and the
 * crash context. A passing probe touches neither, so the ready state set by Decide stands.
 */
#include "plugin/readiness/startup_readiness.h"

#include <string_view>

#include "plugin/status/capability_status_codes.h"
#include "plugin/status/diagnostic_status_block.h"

namespace vorelix::plugin {

bool StartupReadiness::Decide(ReadinessOwner& owner, os::ThreadId game_thread) {
    gameThread_.Check("StartupReadiness");
    // A required capability still at unknown blocks readiness just as an unavailable one does, so
    // every required state, the scheduler's included, must be set before this call.
    if (!capabilities_.AllRequiredReady()) {
        owner.StopLink();
        g_crash_context.SetState(LifecycleState::kFailed);
        print_(
            "[VORELIX] native core cannot become ready: a required capability is "
            "unavailable.\n");
        PrintCapabilityReport();
        return false;
    }
    const std::uint64_t id = scheduler_.ScheduleAfter(
        kStartupProbeDelayNs, [this, &owner, game_thread] { RunStartupProbe(owner, game_thread); });
    // Stored before the refusal test: a refused probe has id 0, which reads the same as none
    // scheduled.
    probeTaskId_.store(id, std::memory_order_release);
    if (id == 0) {
        owner.StopLink();
        Fail(capability::kScheduler, status_code::kScheduler);
        print_("[VORELIX] native core cannot become ready: scheduler probe could not be queued.\n");
        return false;
    }
    owner.StartupProbeQueued();
    g_crash_context.SetState(LifecycleState::kReady);
    print_("[VORELIX] native core ready.\n");
    return true;
}

// An id without a record changes nothing in the list, but the crash context still goes to failed
// with `code`.
void StartupReadiness::Fail(std::uint64_t capability, std::uint64_t code) noexcept {
    gameThread_.Check("StartupReadiness");
    capabilities_.SetState(capability, CapabilityState::kUnavailable, code);
    g_crash_context.SetState(LifecycleState::kFailed);
    g_crash_context.SetCode(code);
}

void StartupReadiness::RunStartupProbe(const ReadinessOwner& owner, os::ThreadId game_thread) {
    probeTaskId_.store(0, std::memory_order_release);
    const std::uint64_t callbacks = owner.GameFrameCount();
    // An installed hook is not enough: with 0 callbacks the probe fails, with 1 it can pass.
    const bool passed =
        os::CurrentThreadId() == game_thread && owner.GameFrameHookInstalled() && callbacks != 0;
    probePassed_.store(passed, std::memory_order_release);
    if (passed) {
        print_(
            "[VORELIX] scheduler probe passed on the Metamod load thread after %llu GameFrame "
            "callbacks.\n",
            static_cast<unsigned long long>(callbacks));
        return;
    }
    Fail(capability::kScheduler, status_code::kScheduler);
    print_("[VORELIX] scheduler probe failed; native core is no longer healthy.\n");
}

void StartupReadiness::PrintCapabilityReport() {
    for (const CapabilityRecord& record : capabilities_.Records()) {
        const std::string_view criticality = CriticalityName(record.criticality);
        const std::string_view state = CapabilityStateName(record.state);
        // The names are string views with no promised terminator, so each is printed by length,
        // which printf takes as an int.
        print_("[VORELIX] capability name=%.*s id=%llu criticality=%.*s status=%.*s error=%llu\n",
               static_cast<int>(record.name.size()), record.name.data(),
               static_cast<unsigned long long>(record.id), static_cast<int>(criticality.size()),
               criticality.data(), static_cast<int>(state.size()), state.data(),
               static_cast<unsigned long long>(record.errorCode));
    }
}

}  // namespace vorelix::plugin
