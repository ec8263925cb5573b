// The Nades module's lineup data responses: whether an answer belongs to the request in flight,
// and what it does when it does: a desktop failure (retried when the desktop says so), the
// lineup data applied (markers, progress and source announcement), or an answer with nothing to
// apply. Also the round-start recovery of the markers, spawn markers and command wall.

#include <optional>
#include <string>
#include <utility>

#include "json/json_value.h"
#include "nades/core/nades_module.h"
#include "nades/tools/nades_data_codec.h"
#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_text.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/status.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kResponseParseFailedText = "Nades data response parsing failed.";
constexpr std::string_view kResponseJsonInvalidText = "Nades data response JSON is invalid.";
constexpr std::string_view kResponseNoMapText = "Nades data response has no map.";
constexpr std::string_view kResponseApplyFailedText = "Nades data response application failed.";
constexpr std::string_view kRoundStartSchedulingFailedText =
    "Nades round-start surface recovery scheduling failed.";
constexpr std::string_view kRetryingProgressText =
    "[Nades] Grenade data request failed temporarily; retrying...";
constexpr std::int32_t kRetryingProgress = 7;
constexpr std::int32_t kLoadedDataProgress = 15;
// The longest part of a failure text the failure line shows.
constexpr std::size_t kResponseLogMessageBytes = 240;
// The recovery waits for the round's entities to be rebuilt.
constexpr std::uint32_t kRoundStartRecoveryTicks = 2;

}  // namespace

void NadesModule::EndDataRequest() noexcept {
    ctx_.status.requestInFlight = false;
    ctx_.status.awaitingResponse = false;
    CancelDataRequestTimeout();
}

void NadesModule::HandleDataResponse(std::string_view payload) noexcept {
    CheckGameThread();
    NadesModuleStatus& status = ctx_.status;
    if (!status.active || !status.awaitingResponse) {
        return;
    }
    ++status.dataResponses;
    try {
        json::JsonValue root;
        std::string error;
        const bool parsed = json::JsonValue::Parse(payload, root, error);
        // Another request's answer is left alone whatever its body: the request in flight keeps
        // its timeout and waits for its own.
        if (parsed && IsAnswerToAnotherRequest(root, ctx_.session.currentRequestId)) {
            return;
        }
        NadesDataResponse response;
        bool read = false;
        if (parsed) {
            const runtime::Status read_status = ReadNadesDataResponse(root, response);
            read = read_status.IsOk();
            runtime::AssignErrorView(error, read_status.Message());
        } else {
            runtime::AssignErrorIfEmpty(error, kResponseJsonInvalidText);
        }
        if (!read) {
            EndDataRequest();
            runtime::AssignErrorView(status.lastError,
                                     error.empty() ? kResponseParseFailedText : error);
            LogDataWarning("nades-data-response-parse-failed", error);
            ctx_.messages.PublishError(status.lastError, "NADES_DATA_PARSE_FAILED");
            return;
        }
        // What the request in flight asked for: the match map and round only for "pro".
        const training::StartTrainingPayload& session = ctx_.session.payload;
        const std::string expected_source =
            NormalizeDataSource(DataSourceOrOfficial(session.source));
        const bool pro = expected_source == "pro";
        const std::string expected_match = pro ? OptionalTextOrEmpty(session.matchMapId) : "";
        // The round: both absent, or both present and equal.
        const bool round_matches =
            pro ? response.round == session.round : !response.round.has_value();
        // An answer to another request stays unanswered here: the request keeps its timeout.
        if ((!response.requestId.empty() && response.requestId != ctx_.session.currentRequestId) ||
            response.matchMapId != expected_match || !round_matches) {
            return;
        }
        const std::string_view map = !response.mapId.empty() ? response.mapId : response.map;
        if (map.empty()) {
            EndDataRequest();
            ++status.dataFailures;
            runtime::AssignErrorView(status.lastError, kResponseNoMapText);
            LogDataWarning("nades-data-response-missing-map", "");
            ctx_.messages.PublishError(status.lastError, "NADES_DATA_PROTOCOL_ERROR");
            return;
        }
        if (!MatchesNadesMapName(map, status.mapName) ||
            (!response.source.empty() && NormalizeDataSource(response.source) != expected_source)) {
            return;
        }
        EndDataRequest();
        ApplyDataResponse(std::move(response));
    } catch (...) {
        // Out of memory while reading: the answer is lost as an unreadable one would be.
        EndDataRequest();
        runtime::AssignErrorView(status.lastError, kResponseParseFailedText);
        LogDataWarning("nades-data-response-parse-failed", "");
        ctx_.messages.PublishError(status.lastError, "NADES_DATA_PARSE_FAILED");
    }
}

void NadesModule::ApplyDataResponse(NadesDataResponse&& response) noexcept {
    // The record is the caller's no longer: it ends with this call on every path.
    NadesDataResponse owned = std::move(response);
    const NadesDataRequestFlags& flags = dataRequestFlags_;
    try {
        const bool has_clusters = owned.hasData && !owned.data.clusters.empty();
        if (!owned.success) {
            ApplyFailedDataResponse(owned);
        } else if (has_clusters) {
            ApplyLoadedDataResponse(owned, false);
        } else if (owned.hasData && flags.dataSourceSettled == 0) {
            // After a source switch an empty answer is a valid, empty data set.
            ApplyLoadedDataResponse(owned, true);
        } else {
            ApplyEmptyDataResponse();
        }
    } catch (...) {
        NadesModuleStatus& status = ctx_.status;
        dataRequestFlags_.dataSourceSettled = 1;
        ++status.dataFailures;
        runtime::AssignErrorView(status.lastError, kResponseApplyFailedText);
        LogDataWarning("nades-data-response-apply-failed", "");
        ctx_.messages.PublishError(status.lastError, "NADES_DATA_APPLY_FAILED");
    }
}

void NadesModule::ApplyFailedDataResponse(const NadesDataResponse& response) {
    NadesModuleStatus& status = ctx_.status;
    std::string text =
        !response.message.empty()
            ? response.message
            : TranslateOrFallback(ctx_.bindings.localizer,
                                  PayloadLocaleOrDefault(ctx_.session.payload),
                                  "nades.error.dataRequestFailed", "Grenade data request failed");
    // The desktop's text reaches the console only in its console-safe form.
    const std::string shown = runtime::ConsoleSafeText(text, kResponseLogMessageBytes);
    const std::string reason = runtime::ConsoleSafeText(text);
    ++status.dataFailures;
    status.lastError.swap(text);
    runtime::Log::Printf("[VORELIX] nades data response failed retryable=%s message=%.*s\n",
                         response.retryable ? "yes" : "no", static_cast<int>(shown.size()),
                         shown.data());
    LogDataWarning("nades-data-response-failed", reason);
    if (response.retryable) {
        // The source stays unsettled: the retried answer is still the switch's.
        ctx_.messages.PublishProgress(kRetryingProgress, kRetryingProgressText);
        ScheduleDataRequestRetry("response-retryable", DataRequestRetryKind::Remote);
        return;
    }
    dataRequestFlags_.dataSourceSettled = 1;
    ctx_.messages.PublishError(status.lastError, "NADES_DATA_REQUEST_FAILED");
}

void NadesModule::ApplyEmptyDataResponse() {
    NadesModuleStatus& status = ctx_.status;
    std::string text =
        TranslateOrFallback(ctx_.bindings.localizer, PayloadLocaleOrDefault(ctx_.session.payload),
                            "nades.error.emptyData", "Grenade data is empty");
    ++status.dataFailures;
    status.lastError.swap(text);
    LogDataWarning("nades-data-response-empty", "");
    dataRequestFlags_.dataSourceSettled = 1;
    ctx_.messages.PublishError(status.lastError, "NADES_DATA_EMPTY");
}

void NadesModule::ApplyLoadedDataResponse(NadesDataResponse& response, bool empty_set) {
    NadesModuleStatus& status = ctx_.status;
    NadesDataRequestFlags& flags = dataRequestFlags_;
    training::StartTrainingPayload& payload = ctx_.session.payload;
    // An answer to the start arrives settled; one to a source switch does not.
    const bool answers_start = flags.dataSourceSettled != 0;

    // Everything that allocates comes before the first change of state.
    NadesDataCounts counts;
    counts.clusters = response.data.clusters.size();
    for (const NadesCluster& cluster : response.data.clusters) {
        counts.items += cluster.items.size();
    }
    const std::string previous = ctx_.session.lastAppliedSource.empty()
                                     ? std::string()
                                     : NormalizeDataSource(ctx_.session.lastAppliedSource);
    std::optional<std::string> answered_source;
    if (!response.source.empty()) {
        answered_source = NormalizeDataSource(response.source);
    }
    const std::string normalized = answered_source.has_value()
                                       ? *answered_source
                                       : NormalizeDataSource(DataSourceOrOfficial(payload.source));
    NadesDataSummary summary;
    if (response.data.hasSummary) {
        summary = response.data.summary;
    } else {
        summary.total = counts.items;
        summary.usable = counts.items;
        summary.official = normalized == "official" ? counts.items : 0;
    }
    // The first data of a module run is a change unless it is the default source.
    const bool source_changed =
        previous.empty() ? normalized != "official" : normalized != previous;
    std::string status_source = normalized;
    std::string last_applied = normalized;
    std::string progress;
    if (!empty_set) {
        const std::string clusters_text = std::to_string(counts.clusters);
        const std::string items_text = std::to_string(counts.items);
        const std::string_view arguments[] = {clusters_text, items_text};
        progress = FormatLocalized(ctx_.bindings.localizer, PayloadLocaleOrDefault(payload),
                                   "nades.progress.loadedData", arguments,
                                   "[Nades] Loaded {0} clusters with {1} throw options.");
    }

    // The interaction of the old data ends with it.
    const std::string_view reset_reason =
        empty_set ? "data-response-empty" : "data-response-applied";
    DropCaptureRecords();
    ResetCoordinateCapture(false);
    CloseMenus(-1);
    ResetPlayerTransientState(reset_reason, true);

    ++ctx_.session.dataGeneration;
    ctx_.clusters = std::move(response.data.clusters);
    ClearSelectionState();
    status.dataLoaded = true;
    status.clusterCount = counts.clusters;
    status.itemCount = counts.items;
    flags.clusterMarkersPending = !empty_set;
    if (answered_source.has_value()) {
        payload.source = std::move(*answered_source);
        status.source.swap(status_source);
    }
    ctx_.session.lastAppliedSource.swap(last_applied);

    // The data flow is settled: no retry, no streak, no error left.
    if (!response.targetId.empty()) {
        status.targetId.swap(response.targetId);
    }
    CancelDataRequestRetry();
    ResetDataRequestRetries();
    status.lastError.clear();
    markerSet_.Clear();

    if (empty_set) {
        status.staticSurfaceError.clear();
        RefreshStatusDetails();
        RefreshSelectionSnapshot();
        AnnounceAppliedDataSource(normalized, summary, counts);
    } else {
        ctx_.messages.PublishProgress(kLoadedDataProgress, progress);
        RefreshSelectionSnapshot();
        if (answers_start) {
            // Binds the player and builds the markers once it can.
            RefreshPlayerAvailability("data-ready");
        } else {
            RebuildClusterMarkers();
            RefreshProximity("source-toggle-data-ready");
        }
        if (source_changed) {
            AnnounceAppliedDataSource(normalized, summary, counts);
        }
    }
    flags.dataSourceSettled = 1;
}

void NadesModule::AnnounceAppliedDataSource(std::string_view source,
                                            const NadesDataSummary& summary,
                                            const NadesDataCounts& counts) noexcept {
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    if (!binding.bound || !binding.identity.has_value()) {
        return;
    }
    ctx_.messages.AnnounceDataSource(
        players::PlayerRef{binding.identity->slot, binding.identity->sessionId},
        PayloadLocaleOrDefault(ctx_.session.payload), source, summary, counts);
}

void NadesModule::RebuildClusterMarkers() noexcept {
    const NadesModuleStatus& status = ctx_.status;
    if (!status.active || !status.dataLoaded || ctx_.clusters.empty()) {
        return;
    }
    // A rebuild after a source switch or at a round's start tells its failures as the static
    // surfaces' error, and a failed build is not owed again: only the next switch, round or
    // ".n" builds anew.
    std::string error;
    BuildClusterMarkers({&NadesModuleStatus::staticSurfaceError, true, "nades-marker-build-failed"},
                        error);
}

void NadesModule::HandleRoundStart(void* event, void* context) noexcept {
    static_cast<void>(event);
    if (context == nullptr) {
        return;
    }
    NadesModule& module = *static_cast<NadesModule*>(context);
    module.CheckGameThread();
    NadesModuleStatus& status = module.ctx_.status;
    if (!status.active) {
        return;
    }
    module.ResetLiveThrowCapture();
    module.ClearActiveInteraction(false);
    if (!module.dataRequestFlags_.staticSurfacesReady) {
        return;
    }
    const std::uint64_t session = status.sessionId;
    std::uint64_t id = 0;
    try {
        id = module.scope_.TickTasks().ScheduleAfterTicksQueued(
            kRoundStartRecoveryTicks,
            [&module, session] { module.RunRoundStartRecovery(session); });
    } catch (...) {
        id = 0;
    }
    if (id == 0) {
        runtime::AssignErrorView(status.lastError, kRoundStartSchedulingFailedText);
    }
}

void NadesModule::RunRoundStartRecovery(std::uint64_t sessionId) noexcept {
    if (!IsSessionCurrent(sessionId) || !dataRequestFlags_.staticSurfacesReady) {
        return;
    }
    constexpr std::string_view kReason = "round-start";
    RebuildClusterMarkers();
    spawnPoints_.CreateSpawnMarkers(kReason);
    std::string error;
    if (!commandWalls_.RefreshCommandWall(kReason, error) && !error.empty()) {
        runtime::AssignErrorView(ctx_.status.lastError, error);
    }
    RefreshProximity(kReason);
}

}  // namespace vorelix::nades
