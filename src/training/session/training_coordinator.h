#pragma once
// TrainingCoordinator: the plug-in's one training session: which module runs, with which
// payload and session id. Every start and stop goes through it (the desktop application's
// requests, the training menus, the scene editor's module control). A start checks readiness,
// the module, the training environment and the map; it then reconfigures the running module,
// switches to another module (the running one is stopped with module-switch before the new
// one's Start), or asks the plug-in core to change the level and keeps the start pending until
// that map is active. It publishes "training-started", "training-completed" and
// "training-error" through the TrainingEventPublisher.
//
// Results: every failed Start and RunPendingMapStart goes through Fail, which records the code
// and message as the last error, counts it, publishes "training-error" (when a publisher is
// bound) and leaves the state idle, or active when an older session goes on: "failed" is never
// left standing. A refusal before any module is called changes nothing else (but the locale,
// which a start takes first); a running session survives every refusal that does not concern
// its own module, except a start for another map whose level change failed after the session
// was stopped for it. A module is never left running without the coordinator's session, even
// when memory runs out. Session ids grow by one per start attempt on a matching map (a refused
// Start uses its id up), are never 0 and are reset only by Shutdown.
//
// Threads: game thread only. Start, StopFromApp and CheckEnvironment compare the calling
// thread with the bound game thread and refuse others; the other operations are the plug-in
// core's steps on that thread and do not check. Nothing is locked and nothing is atomic.
//
// Usage: a linked TrainingUsageTracker hears the context before every module Start or
// Reconfigure (the module's name, the request's map, and whether the session counts: neither an
// editor preview nor a local scenario), and every StopWithReason closes its period with the
// reason's text, with or without a session. Shutdown unlinks it.
//
// The destructor calls no module: the plug-in core runs Shutdown while the modules live.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/thread.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_availability.h"
#include "training/session/training_module.h"

namespace vorelix::training {

class TrainingModuleRegistry;
class TrainingEventPublisher;
class TrainingUsageTracker;

enum class TrainingCoordinatorState : std::uint8_t {
    kIdle = 0,           // no session, nothing starting
    kStarting = 1,       // a module start runs, or a start waits for its map
    kActive = 2,         // a session runs
    kReconfiguring = 3,  // the active module is being reconfigured
    kStopping = 4,       // the active module is being stopped
    kFailed = 5,         // a failure is being reported (only inside Fail)
};

// "idle", "starting", "active", "reconfiguring", "stopping", "failed"; "invalid" otherwise.
std::string_view TrainingCoordinatorStateName(TrainingCoordinatorState state) noexcept;

// Present only while a session runs.
struct ActiveTrainingSession {
    // The coordinator's copy of the request (not the module's enriched copy).
    StartTrainingPayload payload;
    TrainingModule* module = nullptr;  // not owned
    // Process steady clock at the successful Start, in nanoseconds; a reconfigure keeps it.
    std::int64_t startedAt = 0;
    // The id passed to the last successful Start or Reconfigure.
    std::uint64_t sessionId = 0;
};

// The readable status; the plug-in core copies it out whole for its log lines.
struct TrainingCoordinatorStatus {
    // Bound to a registry and a publisher with a non-zero game thread id.
    bool ready = false;
    TrainingCoordinatorState state = TrainingCoordinatorState::kIdle;
    // The plug-in's map generation of the active map; 0 while no map is active.
    std::uint64_t mapGeneration = 0;
    // The last session id handed out.
    std::uint64_t sessionGeneration = 0;
    std::uint64_t starts = 0;
    std::uint64_t reconfigures = 0;
    std::uint64_t stops = 0;
    std::uint64_t mapChangeStops = 0;
    std::uint64_t failures = 0;
    // The active map's name as the engine reported it.
    std::string activeMap;
    // The locale of the current or last request; empty until one is set.
    std::string locale;
    // The module of the active, starting or pending session; empty otherwise.
    std::string currentModule;
    // The last failure; emptied by every successful start, reconfigure, accepted map change and
    // successful stop.
    std::string lastErrorCode;
    std::string lastErrorMessage;

    friend bool operator==(const TrainingCoordinatorStatus&,
                           const TrainingCoordinatorStatus&) = default;
};

// The plug-in core's answer whether `module` can run now (the coordinator replaces its map
// generation with its own).
using TrainingAvailabilityCheck = std::function<TrainingAvailability(std::string_view module)>;
// Requests a level change to `map`; true when it was requested, else false with a sentence in
// `error` (may stay empty).
using TrainingMapChangeHandler = std::function<bool(std::string_view map, std::string& error)>;

class TrainingCoordinator {
  public:
    TrainingCoordinator() = default;
    TrainingCoordinator(const TrainingCoordinator&) = delete;
    TrainingCoordinator& operator=(const TrainingCoordinator&) = delete;

    // Shutdown first, then stores the registry, the publisher (neither owned; both outlive the
    // binding) and the game thread; ready when all three are set.
    void Bind(TrainingModuleRegistry* registry, TrainingEventPublisher* publisher,
              os::ThreadId game_thread);
    // Stores the registry again (Bind stores it too; the plug-in core binds once at Load).
    void SetRegistry(TrainingModuleRegistry* registry) noexcept;
    // The usage tracker told of starts and stops (not owned; outlives the link); null unlinks.
    void LinkUsageTracker(TrainingUsageTracker* tracker) noexcept;
    // Stops the session with plugin-unload, sends every registered module Stop(plugin-unload),
    // forgets the bindings, the session, the pending start and both callables, resets the
    // status to all zero and empty, and unlinks the usage tracker (so Bind unlinks it too).
    void Shutdown();

    // Replace the stored callable; an empty one removes it.
    void SetMapChangeHandler(TrainingMapChangeHandler handler) noexcept;
    void SetAvailabilityCheck(TrainingAvailabilityCheck check) noexcept;
    // Stores `locale` unless it is empty.
    void SetLocale(std::string_view locale);

    // Level init: stops a running session with map-change, becomes idle on the new map, sends
    // every registered module OnMapBegin in registration order, and marks a pending start for
    // this map as starting (the plug-in core runs it later with RunPendingMapStart).
    void OnMapActivated(std::string_view map, std::uint64_t generation);
    // Level shutdown: stops a running session with map-change (the plug-in core then sends the
    // modules OnMapEnd).
    void OnMapEnded();
    // Level shutdown, after the modules' map end: the status left for the next map (state idle,
    // map generation 0, no active map, no current module). Session ids, counters, the last error
    // and a pending start stay.
    void ClearMapStatus() noexcept;

    // Whether `module` can run now: pending while the coordinator is unbound, off the game
    // thread or without a map; the availability check's answer for a registered module;
    // blocked otherwise. Diagnostics name what is missing.
    TrainingAvailability CheckEnvironment(std::string_view module) const;

    // Starts, reconfigures, or requests the payload's map and keeps the start pending. True when
    // the session runs or the level change was requested; false with the failure's message in
    // `error` and its code in the status's lastErrorCode.
    bool Start(const StartTrainingPayload& payload, std::string& error);
    // A pending start exists, a map is active and the pending map matches it.
    bool HasPendingStartForActiveMap() const;
    // Runs the pending start on its map: true without one; false, the start kept, while its map
    // is not active ("Pending Native training start is waiting for its target map."); else
    // Start's result.
    bool RunPendingMapStart(std::string& error);
    // Drops any pending start and stops the session with app-requested; with
    // `publish_completed`, publishes "training-completed" with the whole milliseconds since the
    // session's first start. Refused off the game thread (counted, not published).
    bool StopFromApp(bool publish_completed, std::string& error);
    // Closes the linked usage tracker's period with the reason's text, then stops a running
    // session with `reason`.
    void StopWithReason(TrainingStopReason reason);
    // Records and publishes the failure, then leaves the state active (an older session goes
    // on) or idle; always false.
    bool Fail(std::string_view code, std::string_view message, std::string& error) noexcept;

    const TrainingCoordinatorStatus& Status() const noexcept { return status_; }
    bool HasSession() const noexcept { return session_.has_value(); }
    // The session, or null.
    const ActiveTrainingSession* Session() const noexcept;
    // The module that receives the core's calls: the session's module while the state is
    // active; null in every other state.
    TrainingModule* ActiveModule() const noexcept;
    // The start waiting for its map, or null.
    const StartTrainingPayload* PendingStart() const noexcept;

  private:
    bool OnGameThread() const noexcept;
    bool Usable() const noexcept;
    bool FreshOrReconfigure(const StartTrainingPayload& payload, TrainingModule& module,
                            std::string& error);
    bool RequestMapChange(const StartTrainingPayload& payload, std::string& error);
    void StopForMapChange();
    void NoteUsageContext(const StartTrainingPayload& payload, const TrainingModule& module);
    void ClearLastError() noexcept;

    TrainingModuleRegistry* registry_ = nullptr;
    TrainingEventPublisher* publisher_ = nullptr;
    TrainingUsageTracker* usageTracker_ = nullptr;
    os::ThreadId gameThread_ = 0;
    std::optional<ActiveTrainingSession> session_;
    std::optional<StartTrainingPayload> pending_;
    TrainingMapChangeHandler mapChangeHandler_;
    TrainingAvailabilityCheck availabilityCheck_;
    TrainingCoordinatorStatus status_;
};

}  // namespace vorelix::training
