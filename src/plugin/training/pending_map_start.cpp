/*
 * Carries a pending start from level init to the coordinator in two steps that can alternate.
 * Schedule queues Run on the tick group; Run either goes back to Schedule through the wall-clock
 * group or runs the start and reports it. The map generation and the attempt travel in the task's
 * captures, so ports_ is the only state here. The tasks capture `this`, so the object must outlive
 * them.
 */
#include "plugin/training/pending_map_start.h"

#include <utility>

#include "runtime/console_safe_text.h"
#include "runtime/scheduled_task_group.h"
#include "runtime/scheduled_tick_task_group.h"

namespace vorelix::plugin {
namespace {

std::string SafeOrNone(const std::string& text) {
    return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
}

}  // namespace

void PendingMapStart::Prepare(PendingMapStartPorts ports) {
    ports_.emplace(std::move(ports));
}

void PendingMapStart::Schedule(std::uint64_t generation, std::uint32_t attempt) noexcept {
    if (!ports_) {
        return;
    }
    // Zero means no task: it stays zero when something throws and is also what a refusing group
    // returns, so one test below covers both.
    std::uint64_t id = 0;
    try {
        if (!ports_->hasPendingStart()) {
            return;
        }
        id = ports_->mapTickTasks.ScheduleNextTick(
            [this, generation, attempt] { Run(generation, attempt); });
    } catch (...) {
        // Out of memory for the task: reported as the group's refusal.
    }
    if (id == 0) {
        try {
            ports_->printConsole(
                "[VORELIX] Native pending map start scheduling failed: mapGeneration=" +
                std::to_string(generation) + ".\n");
        } catch (...) {
            // Out of memory for the line: the start stays pending for the next level init.
        }
    }
}

void PendingMapStart::Run(std::uint64_t generation, std::uint32_t attempt) {
    // Both may have changed since the task was queued, by a level change or by a start that is no
    // longer wanted.
    if (!ports_->map.IsCurrent(generation) || !ports_->hasPendingStart()) {
        return;
    }
    const training::TrainingCoordinatorStatus& before = ports_->status();
    training::StartTrainingPayload request;
    request.module = before.currentModule;
    request.map = before.activeMap;
    request.locale = before.locale.empty() ? std::string("en") : before.locale;

    const training::TrainingAvailability availability = ports_->checkEnvironment(request.module);
    // Attempts 0 to 49 may wait and attempt 50 runs regardless, so the waits add up to at least 50
    // x 100 ms = 5 s. Only kPending waits; any other state goes straight to the start, whose
    // outcome is then reported.
    if (availability.state == training::TrainingAvailabilityState::kPending && attempt < kRetries) {
        const std::uint64_t retry = ports_->mapTasks.ScheduleAfter(
            kRetryNs, [this, generation, attempt] { Schedule(generation, attempt + 1); });
        if (retry != 0) {
            return;
        }
        // The retry could not be scheduled: the start runs now.
    }

    std::string error;
    const bool accepted = ports_->runPendingStart(error);
    if (accepted) {
        ports_->refreshMenuInput("pending-map-start");
    }
    // A copy, so the console line below prints the same values startOutcome was given, even if
    // that call leads to a status change.
    const training::TrainingCoordinatorStatus status = ports_->status();
    ports_->startOutcome(request, accepted, status);

    const std::string_view phase = training::TrainingCoordinatorStateName(status.state);
    // The module, the map and the error come from the desktop application's request.
    std::string line = "[VORELIX] Native pending map start ";
    line += accepted ? "accepted" : "rejected";
    line += " on GameFrame: phase=";
    line += phase;
    line += " module=" + SafeOrNone(status.currentModule);
    line += " map=" + SafeOrNone(status.activeMap);
    line += " sessionGeneration=" + std::to_string(status.sessionGeneration);
    line += " starts=" + std::to_string(status.starts);
    line += " reconfigures=" + std::to_string(status.reconfigures);
    line += " failures=" + std::to_string(status.failures);
    line += " error=" + SafeOrNone(error) + "\n";
    ports_->printConsole(line);
}

}  // namespace vorelix::plugin
