// A Nades session's start, its reconfiguration (in place or by a restart), the start payload's
// check, the start-up bot clean-up and the module's own request for a start on another map.

#include <new>
#include <string>

#include "commands/command_service.h"
#include "events/game_event_kind.h"
#include "events/game_event_service.h"
#include "nades/core/nades_module.h"
#include "nades/core/nades_server_settings.h"
#include "nades/tools/nades_lineup_data.h"
#include "nades/tools/nades_text.h"
#include "runtime/assign_error.h"
#include "runtime/map_name.h"
#include "runtime/text_trim.h"
#include "training/loadout/training_player_loadout_service.h"

namespace vorelix::nades {
namespace {

// Takes a start payload to a running practice session, or moves a running session to another
// target. Both entry points check the payload first. The full path stops the module, stores the
// payload, prepares the server, registers hooks, resets the status fields and then asks for
// grenade data. The short path keeps hooks and loaded data, swaps the payload and drops what the
// player was doing. The steps share ctx_ (status, session payload, bindings), and failures are
// written to status.lastError as well as to the caller's error. A map change builds its own
// payload from that state and hands it to a callback.
constexpr std::string_view kNotPreparedText = "Nades module is not prepared.";
constexpr std::string_view kOtherModuleText = "Nades received a start payload for another module.";
constexpr std::string_view kInvalidMapText = "Nades requires a valid map name.";
constexpr std::string_view kPayloadAllocationText = "Nades start payload allocation failed.";
constexpr std::string_view kChatHandlerText = "Nades could not register chat handler.";
constexpr std::string_view kStatusAllocationText = "Nades status allocation failed.";
constexpr std::string_view kTargetRequiredText = "Nades target reconfigure requires a target id.";
constexpr std::string_view kStartRequestUnavailableText =
    "Nades training start request is unavailable.";
constexpr std::string_view kMapSelectionEmptyText = "Nades map selection is empty.";
constexpr std::string_view kMapRequestAllocationText = "Nades map request allocation failed.";
constexpr std::string_view kBotCleanupFailedText = "Nades start Bot cleanup failed.";
constexpr std::string_view kDetonationEventsText =
    "Nades could not register coordinate capture detonation events.";
// The {0} in the fallback takes the map name, so "de_mirage" gives "[Nades] Requesting grenade
// data for de_mirage...".
constexpr std::string_view kProgressKey = "nades.progress.requestingData";
constexpr std::string_view kProgressFallback = "[Nades] Requesting grenade data for {0}...";
constexpr std::int32_t kRequestingDataProgress = 5;

// Two absent values are equal, but an absent value and a present empty string are not. The value
// test comes first, so neither side is dereferenced while absent.
bool SameOptional(const std::optional<std::string>& a,
                  const std::optional<std::string>& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
}

}  // namespace

// Passes reconfigure as false, so the run adds to startCount and leaves the entry loadout pending.
bool NadesModule::Start(const training::StartTrainingPayload& payload, bool switchedModule,
                        std::uint64_t sessionId, std::string& error) {
    return StartTrainingSession(payload, switchedModule, sessionId, false, error);
}

// The in-place path receives no sessionId: the session keeps the id it was started with. The
// restart path takes the new id and passes switchedModule as false, so the entry loadout is not
// made pending again.
bool NadesModule::Reconfigure(const training::StartTrainingPayload& payload,
                              std::uint64_t sessionId, std::string& error) {
    if (CanReconfigureInPlace(payload)) {
        return ReconfigureTarget(payload, error);
    }
    return StartTrainingSession(payload, false, sessionId, true, error);
}

// Stops at the first failed check and leaves exactly one text in error, which is empty on success.
// It changes no module state, so it can run before a session is touched and again after a Stop.
bool NadesModule::ValidateStartPayload(const training::StartTrainingPayload& payload,
                                       std::string& error) const {
    CheckGameThread();
    error.clear();
    const NadesBindings& b = ctx_.bindings;
    // Later steps dereference commands and gameEvents without testing them, so this check is their
    // precondition. The bindings aiProfile and environment are not required here; they go to the
    // server settings as they are.
    if (!ctx_.status.prepared || b.commands == nullptr || b.engine == nullptr ||
        b.players == nullptr || b.menus == nullptr || b.menuInput == nullptr ||
        b.loadout == nullptr || b.gameEvents == nullptr || b.gameEvents->Manager() == nullptr) {
        runtime::AssignErrorView(error, kNotPreparedText);
        return false;
    }
    if (!runtime::EqualsIgnoreCase(payload.module, kName)) {
        runtime::AssignErrorView(error, kOtherModuleText);
        return false;
    }
    if (!runtime::IsValidMapName(payload.map)) {
        runtime::AssignErrorView(error, kInvalidMapText);
        return false;
    }
    return true;
}

// The text is only a fallback: a message already in error wins, so a caller that wants its own
// text must clear error first. The return value is always false, which lets callers fail in one
// statement. Pass stop as true once hooks may have been registered.
bool NadesModule::FailStart(std::string_view text, std::string& error, bool stop) noexcept {
    if (error.empty()) {
        runtime::AssignErrorView(error, text);
    }
    runtime::AssignErrorView(ctx_.status.lastError, error);
    if (stop) {
        Stop(training::TrainingStopReason::kStartFailed);
    }
    return false;
}

// The payload is completed in a local copy and moved in at the end, so running out of memory while
// the copy is built leaves the old session payload whole. ResetSessionTexts reads the stored
// result and must run later.
bool NadesModule::CopySessionPayload(const training::StartTrainingPayload& payload) noexcept {
    try {
        training::StartTrainingPayload copy = payload;
        // An empty locale is stored as "en", so the status and the messages built from this
        // payload never start from an empty one.
        if (copy.locale.empty()) {
            copy.locale = "en";
        }
        copy.source = NormalizeDataSource(DataSourceOrOfficial(payload.source));
        ctx_.session.payload = std::move(copy);
        ctx_.commandWallShown = true;
        ctx_.grenadeMarkersShown = true;
        if (ctx_.bindings.loadout != nullptr) {
            static_cast<void>(ctx_.bindings.loadout->NormalizeForModule(kName));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Comes after NormalizeForModule, so the choices are refreshed from the loadout already
    // normalised for this module.
    RefreshLoadoutChoices();
    return true;
}

// Locale and source come from the stored session payload, with its defaults filled in, while map
// and target come from the caller's. An absent target becomes an empty string. Running out of
// memory can leave some of the texts already replaced, so the caller has to stop the session on
// false.
bool NadesModule::ResetSessionTexts(const training::StartTrainingPayload& payload) noexcept {
    NadesModuleStatus& status = ctx_.status;
    try {
        status.mapName = payload.map;
        status.locale = ctx_.session.payload.locale;
        status.source = NormalizeDataSource(DataSourceOrOfficial(ctx_.session.payload.source));
        status.targetId = OptionalTextOrEmpty(payload.targetId);
        ctx_.session.pendingTargetId = status.targetId;
    } catch (const std::bad_alloc&) {
        return false;
    }
    ClearSelectionState();
    status.selectedLineupName.clear();
    RefreshSelectionSnapshot();
    return true;
}

// The order decides how a failure is undone. Up to the server settings a failure only reports;
// from the chat handler on it also calls Stop, because hooks may exist by then. The start or
// reconfigure count rises only after the last step that can return false, so failed attempts are
// not counted.
bool NadesModule::StartTrainingSession(const training::StartTrainingPayload& payload,
                                       bool switchedModule, std::uint64_t sessionId,
                                       bool reconfigure, std::string& error) {
    CheckGameThread();
    NadesModuleStatus& status = ctx_.status;
    // 1, 2. A start always begins from a stopped module.
    if (!ValidateStartPayload(payload, error)) {
        runtime::AssignErrorView(status.lastError, error);
        return false;
    }
    // The first check runs before this Stop, so a refused payload leaves a running session alone.
    // The second one follows because Stop changes module state that the check depends on.
    Stop(training::TrainingStopReason::kReconfigure);
    if (!ValidateStartPayload(payload, error)) {
        runtime::AssignErrorView(status.lastError, error);
        return false;
    }
    // 3.
    if (!CopySessionPayload(payload)) {
        return FailStart(kPayloadAllocationText, error, false);
    }
    // 4-9. The practice server; nothing is registered yet, so a failure needs no Stop.
    error.clear();
    const NadesServerSettingsServices settings{
        .engine = ctx_.bindings.engine,
        .aiProfile = ctx_.bindings.aiProfile,
        .environment = ctx_.bindings.environment,
    };
    if (!ApplyNadesServerSettings(settings, error)) {
        // The empty text means that only the message left by the settings step is reported.
        return FailStart({}, error, false);
    }
    // 10.
    error.clear();
    // A handle of 0 means the registration failed. The lambda captures this, so the hook must not
    // outlive the module.
    const std::uint64_t chat = ctx_.bindings.commands->RegisterChatHandler(
        scope_.Hooks(),
        [this](const commands::ChatMessage& message) { return HandleChatCommand(message); }, error);
    if (chat == 0) {
        return FailStart(kChatHandlerText, error, true);
    }
    // 11. A failed registration does not end the start.
    RegisterReplayShortcutCommands();
    // 12.
    status.active = true;
    status.sessionId = sessionId;
    // A plain start gives !false, so the loadout is pending. A restart through Reconfigure gives
    // !true || false, so it is not.
    ctx_.entryLoadout.pending = !reconfigure || switchedModule;
    ctx_.entryLoadout.applied = false;
    ++ctx_.entryLoadout.generation;
    // 13, 14.
    cleanupBots_.Prepare(kName, sessionId, switchedModule);
    replayBots_.Prepare(kName, sessionId, switchedModule);
    // Needs status.active and status.sessionId as set above, since the clean-up returns at once
    // when either does not match. Its result does not decide the start.
    TryStartupBotCleanup("nades-startup-bot-cleanup", sessionId);
    // 15, 16.
    status.requestInFlight = false;
    // While this is false, CanReconfigureInPlace refuses, so a reconfiguration that arrives before
    // the data does is a full restart.
    status.dataLoaded = false;
    status.awaitingResponse = false;
    dataRequestFlags_.Clear();
    ResetDataRequestRetries();
    status.interactionPointsPrepared = 0;
    status.interactionPointsPending = 0;
    status.lastError.clear();
    status.botStatusError.clear();
    status.projectileSchemaError.clear();
    spawnPoints_.ClearSpawnError();
    // 17.
    if (!ResetSessionTexts(payload)) {
        // Drops any text left by earlier steps; FailStart would otherwise report that instead of
        // the allocation failure.
        error.clear();
        return FailStart(kStatusAllocationText, error, true);
    }
    // 18.
    error.clear();
    // On failure the subscription has already gone through FailStart with a Stop, so a second call
    // here would be redundant.
    if (!SubscribeSessionEvents(error)) {
        return false;
    }
    // 19.
    ++(reconfigure ? status.reconfigureCount : status.startCount);
    // 20.
    BindFirstHumanPlayer();
    // 21.
    try {
        // The map's own name ("de_mirage"), as the desktop names the data it is asked for.
        const std::string_view args[] = {status.mapName};
        const std::string message =
            FormatLocalized(ctx_.bindings.localizer, PayloadLocaleOrDefault(ctx_.session.payload),
                            kProgressKey, args, kProgressFallback);
        ctx_.messages.PublishProgress(kRequestingDataProgress, message);
    } catch (const std::bad_alloc&) {
        // The desktop misses one progress line; the start goes on.
    }
    // 22.
    const std::string_view reason = reconfigure ? "reconfigure" : "start-training";
    // The outcome of the immediate request is not examined: the next-frame request is scheduled in
    // either case, and the start still succeeds.
    TryRequestData(reason);
    ScheduleDataRequestNextFrame(reason);
    error.clear();
    return true;
}

// The hooks join the group of scope_, and every handler gets this as its user pointer. The event
// service is dereferenced untested, which relies on ValidateStartPayload having run. When a row
// fails, the rows before it are already subscribed, which is why the failure path asks for a Stop.
bool NadesModule::SubscribeSessionEvents(std::string& error) noexcept {
    events::GameEventService& events = *ctx_.bindings.gameEvents;
    hooks::HookGroup& hooks = scope_.Hooks();
    namespace kind = events::game_event_kind;
    const auto name = [](events::GameEventKind k) { return events::GameEventKindName(k); };
    // An event kind without a name counts as a failed registration and nothing is subscribed for
    // it.
    const auto fire = [&](events::GameEventKind k, events::GameEventCallback callback) {
        const std::string_view event = name(k);
        return !event.empty() && events.SubscribeFireEvent(hooks, event, callback, this) != 0;
    };
    // Each row subscribes only when the rows before it did.
    bool ok = true;
    // Only records a result: the first failure clears ok and sets the text, and later calls cannot
    // overwrite it.
    const auto row = [&](bool subscribed, std::string_view failure) {
        if (ok && !subscribed) {
            ok = false;
            runtime::AssignErrorView(error, failure);
        }
    };
    row(events.SubscribeOwned(hooks, "round_start", &HandleRoundStart, this) != 0,
        "Nades could not register its round_start event.");
    // The test has to stand outside row, because the argument performs the subscription before row
    // is entered. Without it, later events would still be subscribed after a failure.
    if (ok) {
        row(fire(kind::kGrenadeThrown, &OnGrenadeThrownEvent),
            "Nades could not register its grenade_thrown event.");
    }
    if (ok) {
        row(fire(kind::kGrenadeBounce, &OnGrenadeBounceEvent),
            "Nades could not register its grenade_bounce event.");
    }
    if (ok) {
        row(fire(kind::kSmokeGrenadeDetonate, &OnSmokeDetonateEvent),
            "Nades could not register its smokegrenade_detonate event.");
    }
    // The flashbang, HE and molotov rows share one text, so the message alone does not tell which
    // of them failed.
    if (ok) {
        row(fire(kind::kFlashbangDetonate, &OnFlashbangDetonateEvent), kDetonationEventsText);
    }
    if (ok) {
        row(fire(kind::kHeGrenadeDetonate, &OnHeDetonateEvent), kDetonationEventsText);
    }
    if (ok) {
        row(events.SubscribeMolotovDetonate(hooks, &OnMolotovDetonateEvent, this) != 0,
            kDetonationEventsText);
    }
    if (ok) {
        row(events.SubscribePlayerHurt(hooks, &OnPlayerHurtEvent, this) != 0,
            "Nades could not register its player_hurt event.");
    }
    if (ok) {
        row(events.SubscribePlayerBlind(hooks, &OnPlayerBlindEvent, this) != 0,
            "Nades could not register its player_blind event.");
    }
    if (ok) {
        row(events.SubscribeBulletImpact(hooks, &OnBulletImpactEvent, this) != 0,
            "Nades could not register its bullet_impact event.");
    }
    if (ok) {
        row(events.SubscribeWeaponFire(hooks, &OnWeaponFireEvent, this) != 0,
            "Nades could not register its weapon_fire event.");
    }
    if (ok) {
        return true;
    }
    // Every row's failure is the last error, the detonation rows' included.
    return FailStart({}, error, true);
}

// The handlers are filled by the lineup tools and the throw analysis (HandleRoundStart is the
// data flow's, in nades_module_data_responses.cpp; the grenade_thrown, grenade_bounce and
// smokegrenade_detonate fan-outs are the cross-part ones, in nades_module_resets.cpp).
void NadesModule::OnPlayerHurtEvent(const events::PlayerHurtEvent& event, void* user) noexcept {
    // The user pointer is the this given to SubscribeSessionEvents. A void pointer carries no
    // type, so the cast here must match the type passed there.
    static_cast<NadesModule*>(user)->manualBots_.ReportManualBotHurt(event);
}
void NadesModule::OnPlayerBlindEvent(const events::PlayerBlindEvent& event, void* user) noexcept {
    static_cast<NadesModule*>(user)->manualBots_.ReportManualBotBlinded(event);
}
void NadesModule::OnBulletImpactEvent(const events::PositionEvent& event, void* user) noexcept {
    if (user != nullptr) {
        static_cast<NadesModule*>(user)->boundaryCapture_.OnCaptureBulletImpact(event);
    }
}
void NadesModule::OnWeaponFireEvent(const events::WeaponFireEvent& event, void* user) noexcept {
    if (user != nullptr) {
        static_cast<NadesModule*>(user)->boundaryCapture_.OnCaptureWeaponFire(event);
    }
}

// True only when the loaded data can serve the new target and everything else about the session
// stays the same. Any doubt gives false, which costs a full restart but never an in-place switch
// on the wrong data.
bool NadesModule::CanReconfigureInPlace(const training::StartTrainingPayload& payload) const {
    CheckGameThread();
    const NadesModuleStatus& status = ctx_.status;
    const training::StartTrainingPayload& session = ctx_.session.payload;
    if (!status.active || !status.dataLoaded || ctx_.clusters.empty()) {
        return false;
    }
    // A target of blanks only counts as no target.
    if (!payload.targetId.has_value() || runtime::TrimWhitespace(*payload.targetId).empty()) {
        return false;
    }
    if (!runtime::EqualsIgnoreCase(payload.module, kName) ||
        !runtime::EqualsIgnoreCase(payload.map, status.mapName)) {
        return false;
    }
    // Both sides are normalised before they are compared, so the raw text of the payload's source
    // does not decide by itself.
    if (NormalizeDataSource(DataSourceOrOfficial(payload.source)) !=
        NormalizeDataSource(status.source)) {
        return false;
    }
    // An absent bookmarked flag equals false, but an absent match id differs from an empty one.
    if (!SameOptional(payload.matchMapId, session.matchMapId) || payload.round != session.round ||
        payload.bookmarked.value_or(false) != session.bookmarked.value_or(false)) {
        return false;
    }
    // The flags are equal by now, so this means that a bookmarked session restarts even when the
    // new payload is bookmarked too.
    if (payload.bookmarked == true) {
        return false;
    }
    // Without a match the target is accepted unseen; only a match's target has to be found among
    // the loaded items below.
    if (!payload.matchMapId.has_value()) {
        return true;
    }
    for (const NadesCluster& cluster : ctx_.clusters) {
        for (const NadesItem& item : cluster.items) {
            if (item.id == *payload.targetId) {
                return true;
            }
        }
    }
    // The match's loaded clusters do not hold this target, so a restart has to request data again.
    return false;
}

// Works on the live session: no Stop, no new hooks, no data request, and status.sessionId stays.
// Failures pass stop as false, so the session goes on running after them.
bool NadesModule::ReconfigureTarget(const training::StartTrainingPayload& payload,
                                    std::string& error) {
    CheckGameThread();
    NadesModuleStatus& status = ctx_.status;
    error.clear();
    if (!ValidateStartPayload(payload, error)) {
        runtime::AssignErrorView(status.lastError, error);
        return false;
    }
    // A view into the payload's own text, never into a temporary.
    const std::string_view target = payload.targetId.has_value()
                                        ? runtime::TrimWhitespace(*payload.targetId)
                                        : std::string_view();
    // CanReconfigureInPlace has tested this for Reconfigure; the repeat keeps the method correct
    // for a caller that did not ask it first.
    if (target.empty()) {
        return FailStart(kTargetRequiredText, error, false);
    }
    try {
        training::StartTrainingPayload copy = payload;
        if (copy.locale.empty()) {
            copy.locale = "en";
        }
        copy.source = NormalizeDataSource(DataSourceOrOfficial(payload.source));
        // The trimmed id is what the session keeps: " 42 " is stored as "42" in the payload, the
        // status and the pending target alike.
        copy.targetId = std::string(target);
        ctx_.session.payload = std::move(copy);
        status.mapName = payload.map;
        status.locale = ctx_.session.payload.locale;
        // The dereference relies on the source having been assigned to the copy a few lines above.
        status.source = *ctx_.session.payload.source;
        status.targetId = std::string(target);
        ctx_.session.pendingTargetId = std::string(target);
    } catch (const std::bad_alloc&) {
        return FailStart(kPayloadAllocationText, error, false);
    }
    status.lastError.clear();
    status.botStatusError.clear();
    ++status.reconfigureCount;

    constexpr std::string_view kReason = "target-reconfigure";
    ResetPlayerTransientState(kReason, true);
    // ResetPlayerTransientState leaves the flight statistics in place on purpose, so they need
    // this call of their own.
    flightTracker_.DropFlightStats();
    ResetCoordinateCapture(false);
    proFavorites_.DropPendingFavorite();
    DropCaptureRecords();
    boundaryCapture_.EndCaptures();
    sceneEntities_.RemoveGuides();
    ClearCommandWallEdit(kReason, false);
    ClearLineupSelection(std::nullopt);
    // Comes last, so that availability is worked out after the old target's selection, captures
    // and guides are gone.
    RefreshPlayerAvailability(kReason);
    return true;
}

// Adds the game-thread check to RunStartupBotCleanup, which does the work. The name is passed
// along but has no effect on the result.
void NadesModule::TryStartupBotCleanup(std::string_view name, std::uint64_t sessionId) {
    CheckGameThread();
    RunStartupBotCleanup(name, sessionId);
}

// A skipped clean-up is silent: it is neither counted nor reported as a failure. The id check
// covers late calls, so a request made for session 7 does nothing once session 8 runs.
void NadesModule::RunStartupBotCleanup(std::string_view name, std::uint64_t sessionId) noexcept {
    static_cast<void>(name);
    // Only the session that asked, and never while manual bots are placed, requested or being
    // claimed: their kick would be the player's loss.
    if (!ctx_.status.active || ctx_.status.sessionId != sessionId || HasManualBotWork() ||
        !cleanupBots_.IsPlayerServiceReady()) {
        return;
    }
    std::string error;
    const training::TrainingBotOperationResult result = cleanupBots_.KickAllBots(error);
    if (result.ok) {
        // Only after a successful kick is the quota set to 0; after a failed one it stays as it
        // was.
        ApplyManualBotQuota(0);
        return;
    }
    ++ctx_.status.botCleanupFailures;
    // The service's own text is preferred, and the general one is used only when it gave none.
    // Nothing is retried here.
    runtime::AssignErrorView(ctx_.status.botStatusError,
                             error.empty() ? kBotCleanupFailedText : std::string_view(error));
}

// Builds a complete start payload from the current session and returns what the start callback
// returns. All checks come before the resets, so a refused map name leaves the player's
// interaction as it was.
bool NadesModule::RequestTrainingMap(std::string_view map, std::string& error) {
    CheckGameThread();
    error.clear();
    if (!callbacks_.start) {
        runtime::AssignErrorView(error, kStartRequestUnavailableText);
        return false;
    }
    training::StartTrainingPayload request;
    try {
        const NadesModuleStatus& status = ctx_.status;
        const training::StartTrainingPayload& session = ctx_.session.payload;
        request.module = std::string(kName);
        request.map = NormalizeNadesMapName(map);
        request.locale = status.locale.empty() ? std::string("en") : status.locale;
        request.source = NormalizeDataSource(status.source);
        // An empty status target stays absent in the request instead of becoming a present empty
        // id.
        if (!status.targetId.empty()) {
            request.targetId = status.targetId;
        }
        const bool same_map = runtime::EqualsIgnoreCase(request.map, status.mapName);
        // On the same map a pro session keeps its match and round, so the request stays with that
        // match. The bookmarked flag goes along only when there is a target.
        if (same_map && *request.source == "pro") {
            request.matchMapId = session.matchMapId;
            request.round = session.round;
            if (request.targetId.has_value()) {
                request.bookmarked = session.bookmarked;
            }
        }
        // The selected match is not carried to another map. With a match chosen on de_mirage, a
        // request for de_nuke becomes an official one without a target; without a match, source
        // and target are kept.
        if (!same_map && session.matchMapId.has_value()) {
            request.source = "official";
            request.targetId.reset();
        }
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kMapRequestAllocationText);
        return false;
    }
    // Tested before the validity check so that an empty selection gets its own message.
    if (request.map.empty()) {
        runtime::AssignErrorView(error, kMapSelectionEmptyText);
        return false;
    }
    // Chat and menu texts reach the coordinator only as a map name it can load.
    if (!runtime::IsValidMapName(request.map)) {
        runtime::AssignErrorView(error, kInvalidMapText);
        return false;
    }
    constexpr std::string_view kReason = "training-map-request";
    // From here the interaction is dropped before the callback runs, so it is gone even when the
    // callback returns false.
    ResetPlayerTransientState(kReason, true);
    ResetCoordinateCapture(true);
    return callbacks_.start(request, error);
}

}  // namespace vorelix::nades
