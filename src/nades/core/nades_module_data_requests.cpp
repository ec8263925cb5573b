// The Nades module's lineup data requests: when a request may go out, the static surfaces
// (spawn points, spawn markers, command wall) prepared around it, the request's text and id, its
// timeout, the retries with their back-off, the one-tick fallback and the source switch.
//
// Every scheduled task captures the session id of the session that scheduled it and does nothing
// once the module is inactive or runs another session; a Stop cancels them all through the
// resource scope anyway.

#include <string>

#include "engine/server/engine_service.h"
#include "nades/core/nades_module.h"
#include "nades/tools/nades_data_codec.h"
#include "nades/tools/nades_lineup_data.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

// These sentences end up in status.lastError or in a caller's error text. The kebab-case words
// passed next to them are log events and reasons instead.
constexpr std::string_view kRequestNeedsMapText = "Nades data request requires an active map.";
constexpr std::string_view kRequestWaitsForCurrentMapText =
    "Nades data request is waiting for current map.";
constexpr std::string_view kRequestWaitsForTargetMapText =
    "Nades data request is waiting for target map.";
constexpr std::string_view kRequestBridgeUnavailableText =
    "Nades data request bridge is unavailable.";
constexpr std::string_view kRequestQueueFailedText = "Nades data request could not be queued.";
constexpr std::string_view kRequestFailedText = "Nades data request failed.";
constexpr std::string_view kRequestTimedOutText = "Nades data request timed out.";
constexpr std::string_view kRetryLimitReachedText = "Nades data request retry limit reached.";
constexpr std::string_view kRetrySchedulingFailedText = "Nades data retry scheduling failed.";
constexpr std::string_view kSourceRefreshNeedsMapText =
    "Nades source refresh requires an active map.";
constexpr std::string_view kSourceRefreshFailedText = "Nades source refresh request failed.";
// Published together with the last error once a retry streak has reached its limit.
constexpr std::string_view kRetryExhaustedCode = "NADES_DATA_RETRY_EXHAUSTED";

// WallTasks delays are given in nanoseconds while the retry policy works in milliseconds, so a
// delay of 1500 ms is scheduled as 1,500,000,000.
constexpr std::int64_t kNsPerMs = 1'000'000;
// 20 seconds, the wait for every request except a professional one that names a match.
constexpr std::int64_t kRequestTimeoutNs = 20'000 * kNsPerMs;
constexpr std::int64_t kMatchRequestTimeoutNs = 35'000 * kNsPerMs;
// The longest part of the last error the exhaustion line shows.
constexpr std::size_t kRetryLogMessageBytes = 240;
constexpr std::uint8_t kDataWarningSeverity = 3;

// The "%.*s" format takes its length as an int, and a string_view need not end in a zero byte, so
// views are printed with an explicit length.
int PrintLength(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

}  // namespace

// ---- State and shared steps -----------------------------------------------------------------

NadesDataRequestCounters NadesModule::DataRequestCounters() const noexcept {
    // A copy of the running totals, taken when a warning is written, so the line shows the counts
    // as they stood at that moment.
    const NadesModuleStatus& status = ctx_.status;
    return NadesDataRequestCounters{
        .requests = status.dataRequests,
        .responses = status.dataResponses,
        .retries = status.dataRetries,
        .timeouts = status.dataTimeouts,
        .failures = status.dataFailures,
    };
}

// Reads status.lastError at the time of the call, so a caller that has a new error must store it
// first. Callers that only report a failed scheduling leave it alone, and their line carries
// whatever error was stored last.
void NadesModule::LogDataWarning(std::string_view event, std::string_view reason) noexcept {
    const NadesModuleStatus& status = ctx_.status;
    ctx_.messages.LogWarning(kDataWarningSeverity, event, reason, status.mapName,
                             DataRequestCounters(), status.lastError);
}

// False without an engine or while no map name is known. The explicit test for an empty name
// matters because two empty names would compare as equal and pass for a loaded map.
bool NadesModule::IsSessionMapLoaded() const noexcept {
    if (ctx_.bindings.engine == nullptr) {
        return false;
    }
    const std::string current = ctx_.bindings.engine->GetMapName();
    return !current.empty() && runtime::EqualsIgnoreCase(current, ctx_.status.mapName);
}

// Opens both retry kinds again after exhaustion. A retry already scheduled stays scheduled, and
// the dataRetries total keeps counting.
void NadesModule::ResetDataRequestRetries() noexcept {
    ctx_.status.localRetryStreak = 0;
    ctx_.status.remoteRetryStreak = 0;
}

// A handle of 0 means nothing is pending. The retry task zeroes its own handle when it runs, so a
// non-zero one belongs to a task that has not run yet. Zeroing it here matters as much as the
// cancel: ScheduleDataRequestRetry refuses to schedule while it is set.
void NadesModule::CancelDataRequestRetry() noexcept {
    if (handles_.dataRequestRetry != 0) {
        scope_.WallTasks().Cancel(handles_.dataRequestRetry);
        handles_.dataRequestRetry = 0;
    }
}

void NadesModule::CancelDataRequestTimeout() noexcept {
    if (handles_.dataRequestTimeout != 0) {
        scope_.WallTasks().Cancel(handles_.dataRequestTimeout);
        handles_.dataRequestTimeout = 0;
    }
}

// Ready means a resolved human player who is alive and on a playing team. A query that fails
// counts as not ready, and its error text is dropped because callers ask again later.
bool NadesModule::IsTrainingPlayerReady() noexcept {
    players::PlayerService* players = ctx_.bindings.players;
    if (!ctx_.status.active || players == nullptr) {
        return false;
    }
    std::string error;
    const std::optional<players::PlayerRef> player = ResolveTrainingPlayer(error);
    if (!player.has_value() || players->IsBot(*player)) {
        return false;
    }
    bool alive = false;
    std::uint8_t team = 0;
    // The return value of IsAlive says whether the query worked and the out parameter holds the
    // answer, so both are tested. The team is asked for only after that.
    return players->IsAlive(*player, alive, error) && alive &&
           players->GetTeam(*player, team, error) && players::IsPlayingTeam(team);
}

void NadesModule::RefreshSurfaceCommandWall(std::string_view reason) noexcept {
    std::string error;
    // A refusal without a sentence (no wall content, nothing to show) is not a failure.
    if (!commandWalls_.RefreshCommandWall(reason, error) && !error.empty()) {
        runtime::AssignErrorView(ctx_.status.staticSurfaceError, error);
        // The sentence travels as the reason because it went into staticSurfaceError; lastError
        // stays reserved for the data request itself.
        LogDataWarning("nades-command-wall-refresh-failed", error);
    }
}

// ---- The request ------------------------------------------------------------------------------

void NadesModule::TryRequestData(std::string_view reason) noexcept {
    CheckGameThread();
    NadesModuleStatus& status = ctx_.status;
    // Retries, the next-tick fallback and the surface passes all end up here, so a call with
    // nothing left to do must return without touching the counters or the streaks.
    if (!status.active || status.dataLoaded || status.requestInFlight) {
        return;
    }
    try {
        if (status.mapName.empty()) {
            // Stored before the warning is logged, since LogDataWarning reads it back from the
            // status.
            runtime::AssignErrorView(status.lastError, kRequestNeedsMapText);
            LogDataWarning("nades-data-request-skipped", reason);
            // Local covers whatever keeps this side from sending. Remote is used for a request
            // that was queued and then got no answer in time.
            ScheduleDataRequestRetry("missing-map", DataRequestRetryKind::Local);
            return;
        }
        const std::string current =
            ctx_.bindings.engine != nullptr ? ctx_.bindings.engine->GetMapName() : std::string();
        // Neither this wait nor the map mismatch below logs a warning of its own. Their reason
        // shows up in the lines ScheduleDataRequestRetry writes.
        if (current.empty()) {
            runtime::AssignErrorView(status.lastError, kRequestWaitsForCurrentMapText);
            ScheduleDataRequestRetry("current-map-unavailable", DataRequestRetryKind::Local);
            return;
        }
        if (!runtime::EqualsIgnoreCase(current, status.mapName)) {
            runtime::AssignErrorView(status.lastError, kRequestWaitsForTargetMapText);
            ScheduleDataRequestRetry("map-mismatch", DataRequestRetryKind::Local);
            return;
        }
        NadesDataRequestFlags& flags = dataRequestFlags_;
        // While the player-ready pass is scheduled this block is skipped, so a request made
        // meanwhile goes straight out and does not start a second preparation.
        if (!flags.staticSurfacesReady && !flags.readyPlayerSurfacesScheduled) {
            if (IsTrainingPlayerReady()) {
                // The surfaces first; their preparation sends the request when it ends.
                flags.waitingForReadyPlayer = false;
                ScheduleInputDrain();
                // A pass that is already pending calls TryRequestData itself when it completes, so
                // this call only has to return.
                if (!flags.beforeRequestSurfacesScheduled) {
                    ScheduleStaticSurfacesBeforeDataRequest();
                }
                return;
            }
            // Nobody to prepare the surfaces for yet: the request goes out now, the surfaces
            // follow once the player is ready.
            flags.waitingForReadyPlayer = true;
        }
        if (!dataRequest_) {
            runtime::AssignErrorView(status.lastError, kRequestBridgeUnavailableText);
            LogDataWarning("nades-data-request-unavailable", reason);
            ScheduleDataRequestRetry("bridge-handler-missing", DataRequestRetryKind::Local);
            return;
        }

        // Everything that allocates comes before the first change of state.
        training::StartTrainingPayload& payload = ctx_.session.payload;
        NadesDataRequest request;
        request.source = NormalizeDataSource(DataSourceOrOfficial(payload.source));
        const bool pro = request.source == "pro";
        request.map = status.mapName;
        request.targetId = status.targetId;
        // Match, round and bookmark filter are copied for the "pro" source only. With another
        // source they keep their defaults even if the payload still holds values.
        if (pro) {
            request.matchMapId = OptionalTextOrEmpty(payload.matchMapId);
            request.round = payload.round;
            request.bookmarked = payload.bookmarked.value_or(false);
        }
        // The count of requests runs on over the sessions of one module run.
        request.requestId =
            std::to_string(status.sessionId) + "-" + std::to_string(status.dataRequests + 1);
        const std::string text = WriteNadesDataRequest(request);
        // The copies are made here because copying a string can throw. The swaps and the move
        // below cannot, so source and request id change together or not at all.
        std::string status_source = request.source;
        std::string payload_source = request.source;
        std::string request_id = request.requestId;

        status.source.swap(status_source);
        payload.source = std::move(payload_source);
        ctx_.session.currentRequestId.swap(request_id);
        // Another trigger may have got here before a pending retry. Left in place, its handle
        // would block the next retry if this request fails.
        CancelDataRequestRetry();
        CancelDataRequestTimeout();
        status.requestInFlight = true;
        status.awaitingResponse = true;
        // Brings the count level with the number already in the id: in session 3 after four
        // requests the id is "3-5" and the count becomes 5. A refused request keeps its number, so
        // the next attempt gets a new id.
        ++status.dataRequests;

        std::string error;
        if (!dataRequest_(text, error)) {
            // Must be lowered before the retry is scheduled, because ScheduleDataRequestRetry
            // returns at once while a request is in flight.
            status.requestInFlight = false;
            status.awaitingResponse = false;
            ++status.dataFailures;
            // The sender's own sentence wins; the general one is used only when it gave none.
            runtime::AssignErrorView(status.lastError,
                                     error.empty() ? kRequestQueueFailedText : error);
            LogDataWarning("nades-data-request-queue-failed", reason);
            ScheduleDataRequestRetry("queue-failed", DataRequestRetryKind::Local);
            return;
        }
        // Queued: this side works again. A refused request leaves the local streak growing, so
        // a sender that keeps refusing backs off and is reported like any other local failure.
        status.localRetryStreak = 0;
        // A professional match's lineups take the desktop longer to gather.
        const std::int64_t timeout =
            pro && !request.matchMapId.empty() ? kMatchRequestTimeoutNs : kRequestTimeoutNs;
        // Captured by value so that the task can tell whether the session that sent the request is
        // still the running one.
        const std::uint64_t session = status.sessionId;
        handles_.dataRequestTimeout = scope_.WallTasks().ScheduleQueued(
            timeout, [this, session] { RunDataRequestTimeout(session); });
        if (handles_.dataRequestTimeout == 0) {
            LogDataWarning("nades-data-request-timeout-schedule-failed", reason);
        }
    } catch (...) {
        // The throw may have come before any state changed. Lowering the flags is then without
        // effect, since a request in flight would have ended the call at the top, but the failure
        // is counted even though dataRequests was not raised.
        status.requestInFlight = false;
        status.awaitingResponse = false;
        ++status.dataFailures;
        runtime::AssignErrorView(status.lastError, kRequestFailedText);
        LogDataWarning("nades-data-request-exception", reason);
        ScheduleDataRequestRetry("exception", DataRequestRetryKind::Local);
    }
}

void NadesModule::RunDataRequestTimeout(std::uint64_t sessionId) noexcept {
    handles_.dataRequestTimeout = 0;
    NadesModuleStatus& status = ctx_.status;
    // The request may have been settled while this task was waiting; only one still in flight
    // counts as timed out.
    if (!IsSessionCurrent(sessionId) || status.dataLoaded || !status.requestInFlight) {
        return;
    }
    status.requestInFlight = false;
    status.awaitingResponse = false;
    ++status.dataTimeouts;
    runtime::AssignErrorView(status.lastError, kRequestTimedOutText);
    LogDataWarning("nades-data-request-timeout", "request-timeout");
    // The only source of remote retries among these methods. The local streak went back to 0 when
    // the request was queued, so timeouts use up the remote limit alone.
    ScheduleDataRequestRetry("request-timeout", DataRequestRetryKind::Remote);
}

// Gives other triggers until the next tick to send the request. The task then asks for it only if
// nobody has and no surface pass is about to.
void NadesModule::ScheduleDataRequestNextFrame(std::string_view reason) noexcept {
    CheckGameThread();
    const NadesModuleStatus& status = ctx_.status;
    // One pending fallback covers every caller of the same tick.
    if (!status.active || status.dataLoaded || handles_.dataRequestNextFrame != 0) {
        return;
    }
    try {
        const std::uint64_t session = status.sessionId;
        // The reason is copied into a string because the caller's view may be gone by the next
        // tick. It serves the log line only; TryRequestData is given "next-frame".
        handles_.dataRequestNextFrame =
            scope_.TickTasks().ScheduleNextTick([this, session, captured = std::string(reason)] {
                handles_.dataRequestNextFrame = 0;
                const NadesModuleStatus& now = ctx_.status;
                // With a surface pass pending the request follows from its completion, so the
                // fallback stands back.
                if (!IsSessionCurrent(session) || now.dataLoaded || now.requestInFlight ||
                    dataRequestFlags_.beforeRequestSurfacesScheduled) {
                    return;
                }
                runtime::Log::Printf(
                    "[VORELIX] nades data request next-frame fallback reason=%s session=%llu "
                    "map=%s\n",
                    captured.c_str(), static_cast<unsigned long long>(session),
                    runtime::ConsoleSafeText(now.mapName).c_str());
                TryRequestData("next-frame");
            });
        if (handles_.dataRequestNextFrame == 0) {
            LogDataWarning("nades-data-request-next-frame-schedule-failed", reason);
        }
    } catch (...) {
        LogDataWarning("nades-data-request-next-frame-exception", reason);
    }
}

void NadesModule::ScheduleDataRequestRetry(std::string_view reason,
                                           DataRequestRetryKind kind) noexcept {
    NadesModuleStatus& status = ctx_.status;
    // One handle serves both kinds, so at most one retry is pending. A second failure meanwhile
    // neither raises a streak nor moves the scheduled time.
    if (!status.active || status.dataLoaded || status.requestInFlight ||
        handles_.dataRequestRetry != 0) {
        return;
    }
    try {
        const bool remote = kind == DataRequestRetryKind::Remote;
        // Any value other than Remote is treated as Local, so policy, name, streak and delay below
        // all follow the same kind.
        const DataRequestRetryKind effective =
            remote ? DataRequestRetryKind::Remote : DataRequestRetryKind::Local;
        const DataRequestRetryPolicy& policy = DataRequestRetryPolicyOf(effective);
        const std::string_view kind_name = DataRequestRetryKindName(effective);
        std::uint32_t& streak = remote ? status.remoteRetryStreak : status.localRetryStreak;
        // Tested before the streak is raised. With a limit of 5, calls at streaks 0 to 4 each
        // schedule a retry, and the call that finds 5 reports exhaustion.
        if (streak >= policy.streakLimit) {
            // Nothing more of this kind until its streak is reset.
            runtime::AssignErrorIfEmpty(status.lastError, kRetryLimitReachedText);
            LogDataWarning("nades-data-request-retry-exhausted", reason);
            const std::string message =
                runtime::ConsoleSafeText(status.lastError, kRetryLogMessageBytes);
            runtime::Log::Printf(
                "[VORELIX] nades data retry exhausted reason=%.*s kind=%.*s streak=%u limit=%u "
                "message=%.*s\n",
                PrintLength(reason), reason.data(), PrintLength(kind_name), kind_name.data(),
                static_cast<unsigned>(streak), static_cast<unsigned>(policy.streakLimit),
                PrintLength(message), message.data());
            // The published error carries the whole text; only the console line is cut to
            // kRetryLogMessageBytes.
            ctx_.messages.PublishError(status.lastError, kRetryExhaustedCode);
            return;
        }
        // Raised before the delay is worked out, so the first retry asks for the delay of streak
        // 1. If scheduling fails below, the attempt still counts against the limit.
        ++streak;
        ++status.dataRetries;
        std::int64_t delay_ms = DataRequestRetryDelayMs(effective, streak);
        // Jitter is added to remote retries only. Clock, session id and object address feed it, so
        // that modules which lost an answer at the same moment need not all ask again together.
        if (remote) {
            delay_ms += DataRequestRemoteJitterMs(streak, os::SteadyNowNs(), status.sessionId,
                                                  reinterpret_cast<std::uintptr_t>(this));
        }
        // Both values are string literals, which live as long as the program, so the task may
        // capture the view. The caller's reason has no such guarantee and is not captured.
        const std::string_view retry_reason = remote ? "remote-retry" : "local-retry";
        runtime::Log::Printf(
            "[VORELIX] nades data retry scheduled reason=%.*s kind=%.*s streak=%u limit=%u "
            "delayMs=%lld\n",
            PrintLength(reason), reason.data(), PrintLength(kind_name), kind_name.data(),
            static_cast<unsigned>(streak), static_cast<unsigned>(policy.streakLimit),
            static_cast<long long>(delay_ms));
        const std::uint64_t session = status.sessionId;
        handles_.dataRequestRetry =
            scope_.WallTasks().ScheduleQueued(delay_ms * kNsPerMs, [this, session, retry_reason] {
                // Cleared before the request is tried: if that fails again it schedules the next
                // retry, which a non-zero handle would prevent.
                handles_.dataRequestRetry = 0;
                if (IsSessionCurrent(session)) {
                    TryRequestData(retry_reason);
                }
            });
        if (handles_.dataRequestRetry == 0) {
            LogDataWarning("nades-data-request-retry-schedule-failed", reason);
        }
    } catch (...) {
        runtime::AssignErrorView(status.lastError, kRetrySchedulingFailedText);
        LogDataWarning("nades-data-request-retry-exception", reason);
    }
}

// ---- The static surfaces ----------------------------------------------------------------------

bool NadesModule::ScheduleSurfaceStage(std::uint64_t sessionId, SurfaceStage stage) noexcept {
    try {
        return scope_.TickTasks().ScheduleNextTick(
                   [this, sessionId, stage] { (this->*stage)(sessionId); }) != 0;
    } catch (...) {
        return false;
    }
}

// Shared by the before-request pass, the player-ready pass and their direct fallbacks; the reason
// passed on tells them apart.
void NadesModule::LoadSpawnSurfaces(std::string_view reason) noexcept {
    spawnPoints_.LoadSpawnPoints(reason);
    spawnPoints_.CreateSpawnMarkers(reason);
}

// Spreads the work over ticks: spawn points and markers on the next one, the command wall and the
// request on the one after. The flag goes up first, which keeps TryRequestData from starting a
// second pass and the next-tick fallback from sending early.
void NadesModule::ScheduleStaticSurfacesBeforeDataRequest() noexcept {
    dataRequestFlags_.beforeRequestSurfacesScheduled = true;
    const std::uint64_t session = ctx_.status.sessionId;
    if (!ScheduleSurfaceStage(session, &NadesModule::RunBeforeRequestSurfaces)) {
        // Without a task everything happens inside this call, including a nested TryRequestData.
        // The outer one returns right afterwards, so the request is not sent twice.
        LoadSpawnSurfaces("before-data-request-fallback");
        CompleteStaticSurfacesBeforeDataRequest(session);
    }
}

void NadesModule::RunBeforeRequestSurfaces(std::uint64_t sessionId) noexcept {
    // A stale pass is silent: the flags belong to whichever session runs now.
    if (!IsSessionCurrent(sessionId)) {
        return;
    }
    if (!IsSessionMapLoaded()) {
        // Lowered before asking again. If it stayed up, later retries would take this pass for
        // pending and return without starting a new one.
        dataRequestFlags_.beforeRequestSurfacesScheduled = false;
        TryRequestData("static-surfaces-map-recheck");
        return;
    }
    LoadSpawnSurfaces("before-data-request");
    if (!ScheduleSurfaceStage(sessionId, &NadesModule::CompleteStaticSurfacesBeforeDataRequest)) {
        CompleteStaticSurfacesBeforeDataRequest(sessionId);
    }
}

void NadesModule::CompleteStaticSurfacesBeforeDataRequest(std::uint64_t sessionId) noexcept {
    if (!IsSessionCurrent(sessionId)) {
        return;
    }
    NadesDataRequestFlags& flags = dataRequestFlags_;
    // Checked again because a tick may have passed since the spawn surfaces were loaded and the
    // map can change in between.
    if (!IsSessionMapLoaded()) {
        flags.staticSurfacesReady = false;
        flags.beforeRequestSurfacesScheduled = false;
        TryRequestData("static-surfaces-map-recheck");
        return;
    }
    // Whatever the wall did, the surfaces count as prepared and the request may go.
    RefreshSurfaceCommandWall("before-data-request");
    // Both flags must be settled before the call below. With staticSurfacesReady still false,
    // TryRequestData would see a ready player and prepare the surfaces again instead of sending.
    flags.staticSurfacesReady = true;
    flags.beforeRequestSurfacesScheduled = false;
    TryRequestData("static-surfaces-ready");
}

void NadesModule::ScheduleStaticSurfacesForReadyPlayer() noexcept {
    CheckGameThread();
    NadesDataRequestFlags& flags = dataRequestFlags_;
    // waitingForReadyPlayer is raised only by a TryRequestData that found no ready player, so this
    // pass makes up for surfaces that request had to go without.
    if (!ctx_.status.active || flags.staticSurfacesReady || !flags.waitingForReadyPlayer ||
        flags.readyPlayerSurfacesScheduled || !IsTrainingPlayerReady()) {
        return;
    }
    ScheduleInputDrain();
    // While this is up, repeated calls start no second pass and TryRequestData skips its own
    // surface preparation.
    flags.readyPlayerSurfacesScheduled = true;
    const std::uint64_t session = ctx_.status.sessionId;
    if (!ScheduleSurfaceStage(session, &NadesModule::RunReadyPlayerSurfaces)) {
        LoadSpawnSurfaces("player-ready-fallback");
        CompleteStaticSurfacesForReadyPlayer(session);
    }
}

void NadesModule::RunReadyPlayerSurfaces(std::uint64_t sessionId) noexcept {
    // Returns without lowering any flag, since a newer session may already be using them.
    if (!IsSessionCurrent(sessionId)) {
        return;
    }
    if (!IsSessionMapLoaded()) {
        // A later availability refresh may schedule the pass again.
        dataRequestFlags_.readyPlayerSurfacesScheduled = false;
        return;
    }
    LoadSpawnSurfaces("player-ready");
    if (!ScheduleSurfaceStage(sessionId, &NadesModule::CompleteStaticSurfacesForReadyPlayer)) {
        CompleteStaticSurfacesForReadyPlayer(sessionId);
    }
}

void NadesModule::CompleteStaticSurfacesForReadyPlayer(std::uint64_t sessionId) noexcept {
    if (!IsSessionCurrent(sessionId)) {
        return;
    }
    NadesDataRequestFlags& flags = dataRequestFlags_;
    if (!IsSessionMapLoaded()) {
        // waitingForReadyPlayer stays raised, which is what lets
        // ScheduleStaticSurfacesForReadyPlayer accept another attempt once the map is back.
        flags.readyPlayerSurfacesScheduled = false;
        return;
    }
    RefreshSurfaceCommandWall("player-ready");
    // Set before the player refresh below, so a refresh that leads back to
    // ScheduleStaticSurfacesForReadyPlayer finds the work done and returns.
    flags.staticSurfacesReady = true;
    flags.waitingForReadyPlayer = false;
    flags.readyPlayerSurfacesScheduled = false;
    // The request went out when the module started waiting; only the player is refreshed.
    constexpr std::string_view kReason = "static-surfaces-player-ready";
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    // The identity stays readable after unbinding, so its presence alone does not prove a current
    // player; bound has to be tested too. Without one the general refresh runs instead.
    if (binding.bound && binding.identity.has_value()) {
        SchedulePlayerAvailabilityRefresh(
            kReason, players::PlayerRef{binding.identity->slot, binding.identity->sessionId}, 0);
    } else {
        RefreshPlayerAvailability(kReason);
    }
}

// ---- The source switch ------------------------------------------------------------------------

bool NadesModule::RefreshDataSource(std::string_view reason, std::string& error) noexcept {
    CheckGameThread();
    error.clear();
    NadesModuleStatus& status = ctx_.status;
    if (!status.active || status.mapName.empty()) {
        runtime::AssignErrorView(error, kSourceRefreshNeedsMapText);
        return false;
    }
    if (!dataRequest_) {
        runtime::AssignErrorView(error, kRequestBridgeUnavailableText);
        return false;
    }
    constexpr std::string_view kToggleReason = "source-toggle";
    ResetPlayerTransientState(kToggleReason, true);
    flightTracker_.DropFlightStats();
    ResetCoordinateCapture(true);
    DropCaptureRecords();
    CancelDataRequestRetry();
    // The old timeout must go with the old request. Its task checks only the session and the
    // in-flight flag, so it could not tell the new request from the old one and would end it
    // early.
    CancelDataRequestTimeout();
    // TryRequestData returns at once while data counts as loaded or a request is in flight, so
    // both have to be lowered before it is called.
    status.requestInFlight = false;
    status.dataLoaded = false;
    status.awaitingResponse = false;
    status.lastError.clear();
    // Failures under the old source do not count against the new one, and a kind that had reached
    // its limit may retry again.
    ResetDataRequestRetries();
    // Unsettled until the answer: an empty one then applies an empty set.
    dataRequestFlags_.dataSourceSettled = 0;
    try {
        training::StartTrainingPayload& payload = ctx_.session.payload;
        std::string normalized = NormalizeDataSource(DataSourceOrOfficial(payload.source));
        std::string shown = normalized;
        payload.source = std::move(normalized);
        status.source.swap(shown);
        CloseMenus(-1);
        // The lineup selection (with its proximity refresh and hint panels) goes with the data.
        const NadesNavigationState& navigation = navigation_;
        // Read before ClearSelectionState, because afterwards the navigation state could no longer
        // tell whether a selection was showing.
        const bool had_selection = navigation.activeCluster.valid ||
                                   !navigation.selectedLineupId.empty() ||
                                   !navigation.touchedClusters.empty();
        ClearSelectionState();
        RefreshSelectionSnapshot();
        // A running projectile follow keeps the hint HUD up, so it is hidden only when a selection
        // was dropped and nothing is being followed.
        if (had_selection && !projectileFollow_.Follow().has_value()) {
            HideHintHud(-1, 0);
        }
        markerSet_.Clear();
        RefreshStatusDetails();
        // Comes last, after the old selection and markers are gone. The surface flags were not
        // touched, so surfaces that are already prepared are kept and the request can go out
        // directly.
        TryRequestData(reason);
        return true;
    } catch (...) {
        // The caller and the status both get the sentence. What was cleared before the try block
        // stays cleared.
        runtime::AssignErrorView(error, kSourceRefreshFailedText);
        runtime::AssignErrorView(status.lastError, kSourceRefreshFailedText);
        return false;
    }
}

}  // namespace vorelix::nades
