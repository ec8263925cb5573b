// The pending map start: a training start that asked for another map runs once that map is
// active, from the first frame after its level init, on the map-scoped groups (a level change
// drops it with them).

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {
namespace {

// How often, and how far apart, the task waits for a pending environment before it runs anyway.
constexpr std::uint32_t kPendingStartRetries = 50;
constexpr std::int64_t kPendingStartRetryNs = 100'000'000;

std::string SafeOrNone(const std::string& text) {
    return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
}

}  // namespace

void VorelixPlugin::SchedulePendingMapTrainingStart(std::uint64_t generation,
                                                    std::uint32_t attempt) noexcept {
    std::uint64_t id = 0;
    try {
        if (!trainingCoordinator_.HasPendingStartForActiveMap()) {
            return;
        }
        id = mapTickTaskGroup_.ScheduleNextTick(
            [this, generation, attempt] { RunPendingMapStartTask(generation, attempt); });
    } catch (...) {
        // Out of memory for the task: reported as the group's refusal.
    }
    if (id == 0) {
        host::Print("[VORELIX] Native pending map start scheduling failed: mapGeneration=%llu.\n",
                    static_cast<unsigned long long>(generation));
    }
}

void VorelixPlugin::RunPendingMapStartTask(std::uint64_t generation, std::uint32_t attempt) {
    if (!mapLifecycle_.active || mapLifecycle_.generation != generation ||
        !trainingCoordinator_.HasPendingStartForActiveMap()) {
        return;
    }
    const training::TrainingCoordinatorStatus& before = trainingCoordinator_.Status();
    training::StartTrainingPayload request;
    request.module = before.currentModule;
    request.map = before.activeMap;
    request.locale = before.locale.empty() ? std::string("en") : before.locale;

    trainingCoordinator_.SetRegistry(&TrainingRegistry());
    const training::TrainingAvailability availability =
        trainingCoordinator_.CheckEnvironment(request.module);
    if (availability.state == training::TrainingAvailabilityState::kPending &&
        attempt < kPendingStartRetries) {
        const std::uint64_t retry =
            mapTaskGroup_.ScheduleAfter(kPendingStartRetryNs, [this, generation, attempt] {
                SchedulePendingMapTrainingStart(generation, attempt + 1);
            });
        if (retry != 0) {
            return;
        }
        // The retry could not be scheduled: the start runs now.
    }

    std::string error;
    const bool accepted = trainingCoordinator_.RunPendingMapStart(error);
    if (accepted) {
        RefreshTrainingMenuInput("pending-map-start");
    }
    const training::TrainingCoordinatorStatus status = trainingCoordinator_.Status();
    HandleTrainingStartOutcome(request, accepted, status, std::nullopt);

    const std::string_view phase = training::TrainingCoordinatorStateName(status.state);
    // The module, the map and the error come from the desktop application's request.
    const std::string module = SafeOrNone(status.currentModule);
    const std::string map = SafeOrNone(status.activeMap);
    const std::string shown_error = SafeOrNone(error);
    host::Print(
        "[VORELIX] Native pending map start %s on GameFrame: phase=%.*s module=%s map=%s "
        "sessionGeneration=%llu starts=%llu reconfigures=%llu failures=%llu error=%s\n",
        accepted ? "accepted" : "rejected", static_cast<int>(phase.size()), phase.data(),
        module.c_str(), map.c_str(), static_cast<unsigned long long>(status.sessionGeneration),
        static_cast<unsigned long long>(status.starts),
        static_cast<unsigned long long>(status.reconfigures),
        static_cast<unsigned long long>(status.failures), shown_error.c_str());
}

}  // namespace vorelix::plugin
