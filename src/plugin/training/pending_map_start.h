#pragma once
// PendingMapStart: a training start that asked for another map runs once that map is active,
// from the first frame after its level init, on the map-scoped task groups (a level change drops
// it with them). While its module's environment is pending it retries every 100 ms, at most 50
// times, then it runs anyway. A task runs only in the map generation it was scheduled for. It
// reaches the coordinator, the menus and the notices only through what Prepare gives it. Game
// thread only. Unprepared, Schedule does nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plugin/map/map_lifecycle_record.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_availability.h"
#include "training/session/training_coordinator.h"

namespace vorelix::runtime {
class ScheduledTaskGroup;
class ScheduledTickTaskGroup;
}  // namespace vorelix::runtime

namespace vorelix::plugin {

// What the pending start acts through, given once at Prepare; the referenced objects outlive it.
struct PendingMapStartPorts {
    const MapLifecycleRecord& map;
    // The map's tick group (the first run, in the next frame) and wall-clock group (the retries).
    runtime::ScheduledTickTaskGroup& mapTickTasks;
    runtime::ScheduledTaskGroup& mapTasks;
    // The coordinator: a pending start for the active map, its status, its environment check for
    // a module, and the pending start run (false with the reason in `error`).
    std::function<bool()> hasPendingStart;
    std::function<const training::TrainingCoordinatorStatus&()> status;
    std::function<training::TrainingAvailability(std::string_view module)> checkEnvironment;
    std::function<bool(std::string& error)> runPendingStart;
    // The training menus' input refreshed, for `reason` (after an accepted start).
    std::function<void(std::string_view reason)> refreshMenuInput;
    // Every run's outcome, with no requesting player.
    std::function<void(const training::StartTrainingPayload& request, bool accepted,
                       const training::TrainingCoordinatorStatus& status)>
        startOutcome;
    // One line to the server console.
    std::function<void(const std::string& line)> printConsole;
};

class PendingMapStart {
  public:
    // How often, and how far apart, the task waits for a pending environment before it runs.
    static constexpr std::uint32_t kRetries = 50;
    static constexpr std::int64_t kRetryNs = 100'000'000;

    PendingMapStart() = default;
    PendingMapStart(const PendingMapStart&) = delete;
    PendingMapStart& operator=(const PendingMapStart&) = delete;

    void Prepare(PendingMapStartPorts ports);

    // Level init (attempt 0) and each retry: with a pending start for the active map, a run in
    // the next tick for `generation`; a console line when it cannot be scheduled.
    void Schedule(std::uint64_t generation, std::uint32_t attempt) noexcept;

  private:
    // Nothing once the map generation moved on or the pending start went; a pending environment
    // retries while attempts remain; otherwise the start runs and its line is printed.
    void Run(std::uint64_t generation, std::uint32_t attempt);

    std::optional<PendingMapStartPorts> ports_;
};

}  // namespace vorelix::plugin
