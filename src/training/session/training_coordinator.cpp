/*
 * Keeps one training session as an optional record and moves it through start, reconfigure, map
 * change and stop. Start filters a request through readiness, map, module and environment checks,
 * then either hands it to FreshOrReconfigure or stores it in pending_ through RequestMapChange, to
 * come back through RunPendingMapStart once the level is up. StopWithReason is the single place
 * that ends a recorded session, and Fail is the common exit for refused starts. All of them share
 * status_, so the order in which a step writes the state and calls a module, the usage tracker or
 * the publisher matters. Bind must come before the handlers are set, because it clears them.
 */
#include "training/session/training_coordinator.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "os/clock.h"
#include "runtime/log.h"
#include "training/session/training_event_publisher.h"
#include "training/session/training_module_registry.h"
#include "training/session/training_usage_tracker.h"
#include "training/session/wall_clock.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kNotReadyCode = "TRAINING_NOT_READY";
constexpr std::string_view kNotReadyMessage =
    "Native training coordinator is not ready on the game thread.";
// Also the code for exceptions caught during a start, and Fail's fallback when the real code
// cannot be stored.
constexpr std::string_view kStartFailedCode = "TRAINING_START_FAILED";
constexpr std::string_view kQueueFailedCode = "TRAINING_EVENT_QUEUE_FAILED";
constexpr std::string_view kStopFailedCode = "TRAINING_STOP_FAILED";
constexpr std::string_view kStopFailedMessage =
    "Native training coordinator stop requires the game thread.";
// The longest code named in the availability header, TRAINING_ENVIRONMENT_UNAVAILABLE, has 32
// characters and fits; a module's own message may exceed the 256 below and then has to allocate.
constexpr std::size_t kReservedCodeBytes = 64;
constexpr std::size_t kReservedMessageBytes = 256;

std::string_view Flag(bool value) {
    return value ? "true" : "false";
}

std::string_view Presence(bool present) {
    return present ? "present" : "missing";
}

}  // namespace

std::string_view TrainingCoordinatorStateName(TrainingCoordinatorState state) noexcept {
    switch (state) {
        case TrainingCoordinatorState::kIdle:
            return "idle";
        case TrainingCoordinatorState::kStarting:
            return "starting";
        case TrainingCoordinatorState::kActive:
            return "active";
        case TrainingCoordinatorState::kReconfiguring:
            return "reconfiguring";
        case TrainingCoordinatorState::kStopping:
            return "stopping";
        case TrainingCoordinatorState::kFailed:
            return "failed";
    }
    return "invalid";
}

void TrainingCoordinator::Bind(TrainingModuleRegistry* registry, TrainingEventPublisher* publisher,
                               os::ThreadId game_thread) {
    // Clears the handlers, the usage tracker link and all counters of an earlier binding, so those
    // are set again after Bind, not before.
    Shutdown();
    registry_ = registry;
    publisher_ = publisher;
    gameThread_ = game_thread;
    // Computed only here. SetRegistry does not refresh it, which is why Usable tests the pointers
    // again.
    status_.ready = registry != nullptr && publisher != nullptr && game_thread != 0;
    // Room for a failure's code and message, so that Fail can record one (or its fallback) when
    // memory has run out.
    status_.lastErrorCode.reserve(kReservedCodeBytes);
    status_.lastErrorMessage.reserve(kReservedMessageBytes);
}

void TrainingCoordinator::SetRegistry(TrainingModuleRegistry* registry) noexcept {
    registry_ = registry;
}

void TrainingCoordinator::LinkUsageTracker(TrainingUsageTracker* tracker) noexcept {
    usageTracker_ = tracker;
}

void TrainingCoordinator::Shutdown() {
    // Runs while the usage tracker is still linked, so its period closes with plugin-unload before
    // the pointer is dropped below.
    StopWithReason(TrainingStopReason::kPluginUnload);
    if (registry_ != nullptr) {
        for (TrainingModule* module : registry_->Modules()) {
            // A registered module that was just stopped as the session hears Stop a second time,
            // and idle modules hear it without a session, so Stop has to accept both.
            module->Stop(TrainingStopReason::kPluginUnload);
        }
    }
    registry_ = nullptr;
    publisher_ = nullptr;
    gameThread_ = 0;
    session_.reset();
    pending_.reset();
    mapChangeHandler_ = nullptr;
    availabilityCheck_ = nullptr;
    status_ = TrainingCoordinatorStatus{};
    usageTracker_ = nullptr;
}

void TrainingCoordinator::SetMapChangeHandler(TrainingMapChangeHandler handler) noexcept {
    mapChangeHandler_ = std::move(handler);
}

void TrainingCoordinator::SetAvailabilityCheck(TrainingAvailabilityCheck check) noexcept {
    availabilityCheck_ = std::move(check);
}

void TrainingCoordinator::SetLocale(std::string_view locale) {
    if (!locale.empty()) {
        status_.locale.assign(locale);
    }
}

void TrainingCoordinator::OnMapActivated(std::string_view map, std::uint64_t generation) {
    // The old session ends while status_ still names the old map; only then are the new name and
    // generation stored.
    StopForMapChange();
    status_.state = TrainingCoordinatorState::kIdle;
    status_.mapGeneration = generation;
    status_.currentModule.clear();
    try {
        status_.activeMap.assign(map);
    } catch (const std::bad_alloc&) {
        status_.activeMap.clear();
        // Generation 0 marks the map as not active, so starts are refused and a pending start
        // keeps waiting instead of being matched against an empty name.
        status_.mapGeneration = 0;
    }
    if (registry_ != nullptr) {
        for (TrainingModule* module : registry_->Modules()) {
            module->OnMapBegin(status_.activeMap, generation);
        }
    }
    // Only the status changes here. The pending start stays stored and no session exists yet, so
    // ActiveModule still returns null.
    if (HasPendingStartForActiveMap()) {
        status_.state = TrainingCoordinatorState::kStarting;
        status_.currentModule = pending_->module;
        SetLocale(pending_->locale);
    }
}

void TrainingCoordinator::OnMapEnded() {
    // The map name and generation stay in the status until ClearMapStatus, so they can still be
    // read while the modules handle their map end.
    StopForMapChange();
}

void TrainingCoordinator::ClearMapStatus() noexcept {
    status_.state = TrainingCoordinatorState::kIdle;
    status_.mapGeneration = 0;
    status_.activeMap.clear();
    status_.currentModule.clear();
}

TrainingAvailability TrainingCoordinator::CheckEnvironment(std::string_view module) const {
    const bool map_active = status_.mapGeneration != 0 && !status_.activeMap.empty();
    // Passing this test also guarantees a non-null registry_ for the lookup below. Without a map,
    // a bound coordinator answers "stage=training-coordinator ready=true registry=present
    // publisher=present gameThread=true mapActive=false".
    if (!Usable() || !map_active) {
        TrainingAvailability pending = TrainingAvailability::Pending();
        pending.mapGeneration = status_.mapGeneration;
        pending.diagnostic = "stage=training-coordinator ready=";
        pending.diagnostic += Flag(status_.ready);
        pending.diagnostic += " registry=";
        pending.diagnostic += Presence(registry_ != nullptr);
        pending.diagnostic += " publisher=";
        pending.diagnostic += Presence(publisher_ != nullptr);
        pending.diagnostic += " gameThread=";
        pending.diagnostic += Flag(OnGameThread());
        pending.diagnostic += " mapActive=";
        pending.diagnostic += Flag(map_active);
        return pending;
    }
    const bool registered = registry_->Find(module) != nullptr;
    // The callable is asked only about registered modules, and an empty std::function would throw
    // if it were called.
    if (registered && availabilityCheck_) {
        TrainingAvailability answer = availabilityCheck_(module);
        answer.mapGeneration = status_.mapGeneration;
        return answer;
    }
    // Reached when the module is unregistered or no check is stored. A registered module without a
    // check gives "stage=training-module registered=true availabilityCheck=missing".
    std::string diagnostic = "stage=training-module registered=";
    diagnostic += Flag(registered);
    diagnostic += " availabilityCheck=";
    diagnostic += Presence(static_cast<bool>(availabilityCheck_));
    TrainingAvailability blocked =
        TrainingAvailability::EnvironmentUnavailable(std::move(diagnostic));
    blocked.mapGeneration = status_.mapGeneration;
    return blocked;
}

bool TrainingCoordinator::Start(const StartTrainingPayload& payload, std::string& error) {
    if (!Usable()) {
        return Fail(kNotReadyCode, kNotReadyMessage, error);
    }
    SetLocale(payload.locale);
    if (status_.mapGeneration == 0 || status_.activeMap.empty()) {
        return Fail("TRAINING_MAP_NOT_ACTIVE", "start-training requires an active map.", error);
    }
    TrainingModule* module = registry_->Find(payload.module);
    if (module == nullptr) {
        // Separates a name that is known but has no registered module from one that is not known
        // at all; the caller sees the difference only in the code and message.
        if (IsKnownTrainingModuleName(payload.module)) {
            return Fail("MODULE_NOT_IMPLEMENTED",
                        "Requested training module is not migrated to Native yet.", error);
        }
        return Fail("MODULE_UNKNOWN", "Requested training module is not known to Native.", error);
    }
    const TrainingAvailability environment = CheckEnvironment(payload.module);
    // Pending is refused just like blocked. Nothing is queued for a later try, so the requester
    // has to send the start again.
    if (environment.state != TrainingAvailabilityState::kReady) {
        const std::string_view state_name = TrainingAvailabilityStateName(environment.state);
        runtime::Log::Printf(
            "[VORELIX] training start rejected module=%s state=%.*s code=%s mapGeneration=%llu "
            "diagnostic=%s\n",
            payload.module.c_str(), static_cast<int>(state_name.size()), state_name.data(),
            environment.code.c_str(), static_cast<unsigned long long>(environment.mapGeneration),
            environment.diagnostic.c_str());
        // A session of the requested module ends because its own environment is no longer ready; a
        // session of another module goes on, and Fail restores its status.
        if (session_ && session_->module == module) {
            StopWithReason(TrainingStopReason::kStartFailed);
        }
        return Fail(environment.code, environment.message, error);
    }
    // Compared only after the environment check, so a module that cannot run never causes a level
    // change.
    if (!MapNamesMatch(payload.map, status_.activeMap)) {
        try {
            return RequestMapChange(payload, error);
        } catch (...) {
            // A handler that throws, or a text that cannot be copied: the level change was not
            // requested, so nothing may wait for it.
            pending_.reset();
            return Fail("TRAINING_MAP_CHANGE_FAILED", "Native map change request failed.", error);
        }
    }
    try {
        return FreshOrReconfigure(payload, *module, error);
    } catch (...) {
        // Ends whichever session is recorded at this point, which may be the older one if the
        // exception came before the switch.
        StopWithReason(TrainingStopReason::kStartFailed);
        return Fail(kStartFailedCode, "Native training session allocation failed.", error);
    }
}

bool TrainingCoordinator::FreshOrReconfigure(const StartTrainingPayload& payload,
                                             TrainingModule& module, std::string& error) {
    // The id is used up even if the module refuses: after 41, a refused start takes 42 and the
    // next attempt gets 43. Wrapping past the largest value gives 1, because 0 is never a valid
    // id.
    ++status_.sessionGeneration;
    if (status_.sessionGeneration == 0) {
        status_.sessionGeneration = 1;
    }
    const std::uint64_t session_id = status_.sessionGeneration;
    // The coordinator's copy is made before the module is called: a module must never run a
    // session that the coordinator could not record (and so would never stop).
    StartTrainingPayload copy = payload;
    std::string module_error;
    // The same module object means reconfigure in place. startedAt is left alone, so the duration
    // reported at the end spans all reconfigures.
    if (session_ && session_->module == &module) {
        status_.state = TrainingCoordinatorState::kReconfiguring;
        NoteUsageContext(payload, module);
        if (!module.Reconfigure(payload, session_id, module_error)) {
            StopWithReason(TrainingStopReason::kStartFailed);
            // The first argument becomes the error code, derived from the module's text; the text
            // itself is the message.
            return Fail(ScenarioDataMissingMessage(module_error), module_error, error);
        }
        session_->payload = std::move(copy);
        session_->sessionId = session_id;
        status_.state = TrainingCoordinatorState::kActive;
        status_.currentModule = payload.module;
        SetLocale(payload.locale);
        ++status_.reconfigures;
    } else {
        // Must come before the state is set to starting, because stopping a session sets it to
        // idle and clears currentModule. With no session it still closes the tracker's period.
        StopWithReason(TrainingStopReason::kModuleSwitch);
        status_.state = TrainingCoordinatorState::kStarting;
        NoteUsageContext(payload, module);
        if (!module.Start(payload, true, session_id, module_error)) {
            // Called directly because no session is recorded yet, so StopWithReason would return
            // without reaching this module.
            module.Stop(TrainingStopReason::kStartFailed);
            return Fail(ScenarioDataMissingMessage(module_error), module_error, error);
        }
        // Moves the copy made before the module was called, so the request is not copied again
        // once the module is running.
        session_.emplace(
            ActiveTrainingSession{std::move(copy), &module, os::SteadyNowNs(), session_id});
        status_.state = TrainingCoordinatorState::kActive;
        status_.currentModule = payload.module;
        SetLocale(payload.locale);
        ++status_.starts;
    }
    std::string publish_error;
    // Published only after the session is recorded, so a full rollback is possible: if the event
    // cannot be queued, the session is stopped again. The starts or reconfigures count has already
    // risen and is not taken back.
    if (!publisher_->PublishStarted(payload, publish_error)) {
        StopWithReason(TrainingStopReason::kStartFailed);
        return Fail(kQueueFailedCode, publish_error, error);
    }
    ClearLastError();
    error.clear();
    return true;
}

bool TrainingCoordinator::RequestMapChange(const StartTrainingPayload& payload,
                                           std::string& error) {
    // Checked before anything is stopped, so a running session survives when no handler is set.
    if (!mapChangeHandler_) {
        return Fail("TRAINING_MAP_MISMATCH", "Native map switching is unavailable.", error);
    }
    try {
        // Copied before the running session is stopped, so running out of memory here costs only
        // the new request.
        pending_ = payload;
    } catch (const std::bad_alloc&) {
        pending_.reset();
        return Fail(kStartFailedCode, "Native pending map start allocation failed.", error);
    }
    // From here the old session is gone even if the handler refuses. The starting state is set
    // afterwards because the stop leaves idle behind.
    StopForMapChange();
    status_.state = TrainingCoordinatorState::kStarting;
    status_.currentModule = payload.module;
    SetLocale(payload.locale);
    std::string handler_error;
    if (!mapChangeHandler_(payload.map, handler_error)) {
        pending_.reset();
        if (handler_error.empty()) {
            return Fail("TRAINING_MAP_CHANGE_FAILED", "Native map change request failed.", error);
        }
        return Fail("TRAINING_MAP_CHANGE_FAILED", handler_error, error);
    }
    ClearLastError();
    error.clear();
    // True means only that the level change was requested; "training-started" follows when the
    // pending start runs.
    return true;
}

bool TrainingCoordinator::HasPendingStartForActiveMap() const {
    return pending_.has_value() && status_.mapGeneration != 0 &&
           MapNamesMatch(pending_->map, status_.activeMap);
}

bool TrainingCoordinator::RunPendingMapStart(std::string& error) {
    error.clear();
    if (!pending_) {
        return true;
    }
    if (!HasPendingStartForActiveMap()) {
        // Waiting is not treated as a failure: it bypasses Fail, so nothing is counted, recorded
        // or published.
        error = "Pending Native training start is waiting for its target map.";
        return false;
    }
    try {
        // Moved into a local and cleared before Start, because Start may store a new pending
        // request; clearing afterwards would discard it.
        const StartTrainingPayload payload = std::move(*pending_);
        pending_.reset();
        return Start(payload, error);
    } catch (...) {
        pending_.reset();
        return Fail(kStartFailedCode, "Pending Native training start failed after map load.",
                    error);
    }
}

bool TrainingCoordinator::StopFromApp(bool publish_completed, std::string& error) {
    error.clear();
    if (!status_.ready || !OnGameThread()) {
        error = kStopFailedMessage;
        // Recorded by hand instead of through Fail, which would also publish an event and change
        // the state.
        status_.lastErrorMessage = kStopFailedMessage;
        status_.lastErrorCode = kStopFailedCode;
        ++status_.failures;
        return false;
    }
    pending_.reset();
    // With no session the call succeeds without counting a stop or publishing a completion; a
    // start that was waiting for its map has just been cancelled.
    if (!session_) {
        return true;
    }
    // The name and duration are taken before StopWithReason destroys the session. 2,500,999,999 ns
    // gives 2500 ms, and a zero or negative difference gives 0.
    const std::string module_name(session_->module->Name());
    const std::int64_t elapsed_ns = os::SteadyNowNs() - session_->startedAt;
    const std::uint64_t duration_ms =
        elapsed_ns > 0 ? static_cast<std::uint64_t>(elapsed_ns / 1'000'000) : 0;
    StopWithReason(TrainingStopReason::kAppRequested);
    ++status_.stops;
    if (publish_completed && publisher_ != nullptr &&
        !publisher_->PublishCompleted(module_name, duration_ms, error)) {
        status_.lastErrorMessage = error;
        status_.lastErrorCode = kQueueFailedCode;
        ++status_.failures;
        return false;
    }
    ClearLastError();
    return true;
}

void TrainingCoordinator::StopWithReason(TrainingStopReason reason) {
    if (usageTracker_ != nullptr) {
        // Placed before the session test so that a period is closed even when no session was
        // recorded.
        usageTracker_->CloseWithReason(TrainingStopReasonName(reason), WallClock::NowMs());
    }
    if (!session_) {
        return;
    }
    status_.state = TrainingCoordinatorState::kStopping;
    // The session is still stored during this call, but the state is stopping, so ActiveModule
    // returns null if the module's Stop leads back here.
    session_->module->Stop(reason);
    session_.reset();
    status_.state = TrainingCoordinatorState::kIdle;
    status_.currentModule.clear();
}

bool TrainingCoordinator::Fail(std::string_view code, std::string_view message,
                               std::string& error) noexcept {
    status_.state = TrainingCoordinatorState::kFailed;
    ++status_.failures;
    try {
        // Normally fits the capacity reserved in Bind; the caller's error string may still need
        // memory. If any assignment fails, the generic code and message replace the real ones.
        status_.lastErrorCode.assign(code);
        status_.lastErrorMessage.assign(message);
        error.assign(message);
    } catch (const std::bad_alloc&) {
        try {
            status_.lastErrorCode = kStartFailedCode;
            status_.lastErrorMessage = "Native training start failed.";
            error = status_.lastErrorMessage;
        } catch (const std::bad_alloc&) {
        }
    }
    if (publisher_ != nullptr) {
        // Its own failure is counted by the publisher and ignored here.
        try {
            std::string ignored;
            publisher_->PublishError(status_.lastErrorMessage, status_.lastErrorCode, ignored);
        } catch (...) {
        }
    }
    // Start has already taken the refused request's locale, so the surviving session's is put
    // back: with a session in "en" and a refused request in "de", the status returns to "en".
    if (session_) {
        status_.state = TrainingCoordinatorState::kActive;
        try {
            status_.currentModule.assign(session_->module->Name());
            SetLocale(session_->payload.locale);
        } catch (...) {
            status_.currentModule.clear();
        }
    } else {
        status_.state = TrainingCoordinatorState::kIdle;
        status_.currentModule.clear();
    }
    return false;
}

const ActiveTrainingSession* TrainingCoordinator::Session() const noexcept {
    return session_ ? &*session_ : nullptr;
}

TrainingModule* TrainingCoordinator::ActiveModule() const noexcept {
    // Also null during a reconfigure or stop, although a session is stored then, so no calls are
    // routed to a module in transition.
    return session_ && status_.state == TrainingCoordinatorState::kActive ? session_->module
                                                                          : nullptr;
}

const StartTrainingPayload* TrainingCoordinator::PendingStart() const noexcept {
    return pending_ ? &*pending_ : nullptr;
}

bool TrainingCoordinator::OnGameThread() const noexcept {
    // An id of 0 means unbound and never matches a thread.
    return gameThread_ != 0 && os::CurrentThreadId() == gameThread_;
}

bool TrainingCoordinator::Usable() const noexcept {
    return status_.ready && registry_ != nullptr && publisher_ != nullptr && OnGameThread();
}

void TrainingCoordinator::StopForMapChange() {
    // Counts only when a session existed. A level change calls this from the request, the map end
    // and the next activation, but the first call removes the session, so mapChangeStops rises by
    // one.
    if (session_) {
        StopWithReason(TrainingStopReason::kMapChange);
        ++status_.mapChangeStops;
    }
}

void TrainingCoordinator::NoteUsageContext(const StartTrainingPayload& payload,
                                           const TrainingModule& module) {
    if (usageTracker_ == nullptr) {
        return;
    }
    // Both conditions must hold: a request with editorPreview false but scenarioSource "local" is
    // reported as not counted.
    const bool counted = !payload.editorPreview && payload.scenarioSource != "local";
    usageTracker_->OnContextChanged(module.Name(), payload.map, counted, WallClock::NowMs());
}

void TrainingCoordinator::ClearLastError() noexcept {
    status_.lastErrorCode.clear();
    status_.lastErrorMessage.clear();
}

}  // namespace vorelix::training
