// DevSceneEditorModule: construction, the host's step, Configure, the TrainingModule slots, the
// reset points (Start, Stop, the map's begin and end, a leaving player, a try session's end,
// Shutdown) and the diagnostics view.

#include "dev/dev_scene_editor_module.h"

#include <array>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "bridge/envelope_names.h"
#include "commands/command_service.h"
#include "dev/kit/editor_command.h"
#include "engine/server/engine_service.h"
#include "events/game_event_service.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/services/training_boundary_service.h"
#include "training/session/start_training_payload.h"
#include "ui/custom_hud_service.h"

namespace vorelix::dev {
namespace {

// The settings log's console variables, in the line's order.
constexpr std::array<std::string_view, 7> kSettingsLogVariables = {
    "sv_cheats",     "mp_freezetime", "mp_warmuptime",   "mp_maxmoney",
    "mp_startmoney", "mp_buytime",    "mp_buy_anywhere",
};

// The reasons are passed to RunCleanup, one for each occasion on which a scope is emptied here.
constexpr std::string_view kStartCleanupReason = "scene-editor-start";
constexpr std::string_view kEventsFailedCleanupReason = "scene-editor-events-failed";
constexpr std::string_view kStopCleanupReason = "scene-editor-stop";
constexpr std::string_view kMapEndedCleanupReason = "scene-editor-map-ended";
constexpr std::string_view kWarmupEndLine = "mp_warmup_end";
// The delay between Start, which runs the server commands, and the log that reads the variables
// back.
constexpr std::uint32_t kSettingsLogTicks = 2;

// "mp_warmup_end" handed to the server; `shown` is its error for a console line ("none" without
// one). Throws only std::bad_alloc.
bool QueueWarmupEnd(const engine::EngineService& engine, std::string& shown) {
    std::string error;
    const bool queued = engine.ExecuteCommand(kWarmupEndLine, error);
    // Filled in on success as well, so that the callers' log lines have a value to print in both
    // cases.
    shown = error.empty() ? std::string("none") : runtime::ConsoleSafeText(error);
    return queued;
}

const char* YesNo(bool value) noexcept {
    return value ? "yes" : "no";
}

// The diagnostics word of a geometry capture.
const char* GeometryName(std::uint8_t capture) noexcept {
    // The default covers kNoGeometryCapture as well as a value this switch does not know.
    switch (capture) {
        case kBoundaryCapture:
            return "boundary";
        case kGuideLineCapture:
            return "line";
        default:
            return "none";
    }
}

// The width of `text` for a printf "%.*s".
int Width(std::string_view text) noexcept {
    // The precision argument of printf has to be an int, while size() is a size_t; passing the
    // size directly would be undefined behaviour.
    return static_cast<int>(text.size());
}

}  // namespace

// Three owners with different lifetimes hold the editor's resources. The session scope is emptied
// at each Start and Stop, the menu scope outlasts a Stop made for trying a draft, and the command
// hooks stay from Configure until the next Configure or Shutdown.
DevSceneEditorModule::DevSceneEditorModule(runtime::MainScheduler& main_scheduler,
                                           runtime::TickScheduler& tick_scheduler,
                                           hooks::HookRegistry& hook_registry)
    : sessionScope_(main_scheduler, tick_scheduler, hook_registry,
                    std::string(kSessionResourceOwner)),
      menuScope_(main_scheduler, tick_scheduler, hook_registry, std::string(kMenuResourceOwner)),
      commandHooks_(hook_registry, std::string(kCommandHooksOwner)) {}

// Shutdown may have run before, and may run on an editor that was never prepared, so each of its
// steps has to tolerate an empty state.
DevSceneEditorModule::~DevSceneEditorModule() {
    Shutdown();
}

// Preparing again is allowed: Shutdown first brings the editor back to its blank state. It also
// unbinds the game thread, so Bind has to come after it, and on the thread that will make the
// later calls.
void DevSceneEditorModule::Prepare(DevSceneEditorServices services, void* schema_system,
                                   entities::CollisionRulesService* collision_rules,
                                   entities::EntityTeleportService* entity_teleport) noexcept {
    Shutdown();
    gameThread_.Bind();
    services_ = std::move(services);
    // The helpers are given the fields of services_, not of the parameter, which has been moved
    // from by now.
    propCollision_.Prepare(schema_system, services_.entityLifecycle, services_.entitySystem,
                           collision_rules, entity_teleport, services_.gameThread);
    worldText_.Prepare(schema_system, services_.entityLifecycle, services_.entitySystem,
                       entity_teleport, services_.gameThread);
}

// Goes from the running work down to the services. Stop comes first because it still needs
// services_ to clear the boundaries, and the hooks and scopes are emptied before the services are
// dropped.
void DevSceneEditorModule::Shutdown() noexcept {
    // The unload reason is not a module switch, so Stop takes its full branch: the HUD closes and
    // a try session ends.
    Stop(training::TrainingStopReason::kPluginUnload);
    commandHooks_.ReleaseAll();
    sessionScope_.Reset();
    menuScope_.Reset();
    trySession_.reset();
    work_.savedFingerprint.clear();
    propCollision_.Reset();
    worldText_.Reset();
    services_ = DevSceneEditorServices{};
    startTraining_ = nullptr;
    onMenuOpening_ = nullptr;
    sendAuthoringRequest_ = nullptr;
    library_.libraryScenes.clear();
    library_.selectedLibraryScene.clear();
    library_.officialLibraryView = false;
    hotkeyBindings_.clear();
    sceneRoot_.clear();
    // The draft and its work; the target counter only grows while the editor lives.
    const std::uint64_t next_target = work_.nextPrefireTargetId;
    // The whole work state is replaced, counter included, which is why the counter was read first
    // and is put back next. At 7 it stays 7, and target ids handed out earlier do not come up
    // again.
    work_ = EditorDraftWork{};
    work_.nextPrefireTargetId = next_target;
    hud_.datasetChooserOpen = false;
    recording_ = EditorRecordingState{};
    currentMap_.clear();
    locale_.clear();
    enabled_ = false;
    projectToolsEnabled_ = false;
    previews_.aimLineCounter = 0;
    switchingForTry_ = false;
    resuming_ = false;
    issuingEditorStart_ = false;
    // Unbound last, after the steps that belong to the game thread; Prepare binds it again.
    gameThread_.Unbind();
}

// Switches the editor off first and on again only when the settings are usable and the chat
// handler is registered. A failed call therefore leaves it disabled, even if it was enabled
// before. The project tools flag is set together with enabled_, so it does not stand alone.
void DevSceneEditorModule::Configure(bool enabled, std::filesystem::path scene_root,
                                     bool project_tools_enabled) noexcept {
    gameThread_.Check("DevSceneEditor");
    ResetLibraryState(true);
    CloseEditorHud();
    // Without this release, a second Configure would register another chat handler beside the
    // earlier one.
    commandHooks_.ReleaseAll();
    enabled_ = false;
    projectToolsEnabled_ = false;
    library_.officialLibraryView = false;
    library_.libraryScenes.clear();
    library_.selectedLibraryScene.clear();
    sceneRoot_ = std::move(scene_root);
    // An absolute path of this platform; the directory need not exist yet (the first save makes
    // it).
    if (!enabled || sceneRoot_.empty() || !sceneRoot_.is_absolute() ||
        services_.commands == nullptr) {
        // A call with enabled set to false ends here too, with the old hooks already released and
        // the flags off.
        return;
    }
    std::string error;
    // The handler captures this. It is registered under commandHooks_, which Shutdown and so the
    // destructor release, and must not outlive the module.
    const std::uint64_t handler = services_.commands->RegisterChatHandler(
        commandHooks_,
        [this](const commands::ChatMessage& message) { return HandleChatCommand(message); }, error);
    // A zero handle means the registration failed; without chat commands the editor stays off.
    if (handler == 0) {
        return;
    }
    enabled_ = true;
    projectToolsEnabled_ = project_tools_enabled;
    // Menu clicks are optional: without the HUD service, or if the subscription fails, the editor
    // stays enabled and chat commands still work.
    if (services_.customHud != nullptr) {
        static_cast<void>(services_.customHud->SubscribeClicks(
            commandHooks_,
            [this](const ui::CustomHudClick& click) { HandleEditorMenuClick(click); }));
    }
}

// A stored id of 0 stands for no known thread and gives false whatever thread is calling. Unlike
// gameThread_.Check, this is a plain question that callers answer by returning or reporting an
// error.
bool DevSceneEditorModule::OnGameThread() const noexcept {
    return services_.gameThread != 0 && os::CurrentThreadId() == services_.gameThread;
}

void DevSceneEditorModule::OnMapBegin(std::string_view map, std::uint64_t mapGeneration) {
    gameThread_.Check("DevSceneEditor");
    static_cast<void>(mapGeneration);
    try {
        currentMap_.assign(map);
    } catch (const std::bad_alloc&) {
        // An empty name differs from the map of a draft that has one, so running out of memory
        // here discards the draft below instead of keeping it on an unknown map.
        currentMap_.clear();
    }
    // A draft survives a reload of its own map: one made on map "a" is kept when "a" begins again
    // and discarded when "b" does. A draft without a map is left alone.
    if (!work_.draft.map.empty() && work_.draft.map != currentMap_) {
        DiscardDraftForMap();
        // No recording outlives the map, so its target goes with the draft.
        recording_.recordingTargetId.clear();
    }
}

// Drops what is tied to the running map: the preview, the try session, captures, recordings and
// the owner. The draft itself stays, because the next map may be the same one; OnMapBegin and
// Start make that decision.
void DevSceneEditorModule::OnMapEnd() {
    gameThread_.Check("DevSceneEditor");
    ReleaseActivePreview();
    ResetLibraryState(true);
    library_.libraryScenes.clear();
    library_.selectedLibraryScene.clear();
    trySession_.reset();
    menuScope_.RunCleanup(kMapEndedCleanupReason);
    CloseEditorHud();
    if (services_.boundaries != nullptr) {
        services_.boundaries->ClearOwner(kBoundaryOwner);
        services_.boundaries->ClearOwner(kGuideLineOwner);
    }
    ClearAllPreviews();
    geometry_.geometryCapture = kNoGeometryCapture;
    geometry_.geometryPoints.clear();
    recording_.recording.reset();
    // A replay still waiting to be used is dropped here, whereas Stop leaves it in place.
    recording_.pendingReplay.reset();
    recording_.recordingTargetId.clear();
    recording_.pendingReplayTargetId.clear();
    recording_.recordedMovementServices = 0;
    owner_.reset();
    currentMap_.clear();
}

// Works in an order that keeps failures simple: requirements, server commands, event
// subscriptions, then the module's own state. active_ turns true after both subscriptions have
// succeeded, so handlers that test it do nothing for a start that failed.
bool DevSceneEditorModule::Start(const training::StartTrainingPayload& payload, bool switchedModule,
                                 std::uint64_t sessionId, std::string& error) {
    gameThread_.Check("DevSceneEditor");
    static_cast<void>(switchedModule);
    static_cast<void>(sessionId);
    // The engine and event services are used below without further tests, so this condition has to
    // stay ahead of them.
    if (!enabled_ || services_.engine == nullptr || services_.players == nullptr ||
        services_.gameEvents == nullptr || services_.commands == nullptr || !OnGameThread()) {
        return Fail(kEditorUnavailableText, error);
    }
    // The first refused line ends the start, and its text and the server's reason go into the
    // error. The lines before it have already been handed over.
    for (const std::string_view line : kSceneEditorStartLines) {
        std::string command_error;
        if (!services_.engine->ExecuteCommand(line, command_error)) {
            error = LocalizeFormat(kServerCommandText, {line, command_error});
            return false;
        }
    }
    // Empties what an earlier run may have left in the scope, so that the events are not
    // subscribed twice.
    sessionScope_.RunCleanup(kStartCleanupReason);
    // Both events are needed, and a zero handle means failure. If the second one fails, the
    // cleanup also takes back the first.
    if (services_.gameEvents->SubscribeBulletImpact(sessionScope_.Hooks(), &OnBulletImpact, this) ==
            0 ||
        services_.gameEvents->SubscribeWeaponFire(sessionScope_.Hooks(), &OnWeaponFire, this) ==
            0) {
        sessionScope_.RunCleanup(kEventsFailedCleanupReason);
        return Fail(kEventsSubscribeFailedText, error);
    }
    active_ = true;
    currentMap_ = payload.map;
    locale_ = payload.locale.empty() ? std::string("en") : payload.locale;
    // A start has no owner yet; one is set later, for example by ClaimOwnerForEquipment.
    owner_.reset();
    geometry_.geometryCapture = kNoGeometryCapture;
    geometry_.geometryPoints.clear();
    // currentMap_ was set from the payload just above, and the comparison depends on that. It
    // catches a draft kept from another map that OnMapBegin has not already discarded.
    if (!work_.draft.map.empty() && work_.draft.map != currentMap_) {
        DiscardDraftForMap();
    }
    // Coming back from a try keeps the tab, page and chooser as the author left them; a fresh
    // start begins on tab 2, page 0.
    if (!resuming_) {
        hud_.menuTab = 2;
        hud_.menuPage = 0;
        hud_.datasetChooserOpen = false;
        clicks_.pendingPreviewChoice.reset();
    }
    // Scheduled through the session scope, so a Stop within those two ticks takes the task away
    // with the rest of the session.
    static_cast<void>(sessionScope_.TickTasks().ScheduleAfterTicksQueued(
        kSettingsLogTicks, [this] { RunSettingsLog(); }));
    error.clear();
    return true;
}

// Stop is given a reason other than a module switch, so a try session ends here too. The draft
// lives in work_, which Stop does not reset, and is still there for Start. If Start fails, the
// editor remains stopped.
bool DevSceneEditorModule::Reconfigure(const training::StartTrainingPayload& payload,
                                       std::uint64_t sessionId, std::string& error) {
    Stop(training::TrainingStopReason::kReconfigure);
    return Start(payload, false, sessionId, error);
}

// Called for each way the module can end, including Shutdown and Reconfigure. The branch decides
// about the HUD, the menu scope, the preview and the try session; the steps after it apply to both
// cases. The draft and its undo steps are not reset here.
void DevSceneEditorModule::Stop(training::TrainingStopReason reason) {
    ResetLibraryState(true);
    // The reason alone is not enough: a module switch without switchingForTry_ or without a try
    // session is a full stop.
    if (reason == training::TrainingStopReason::kModuleSwitch && switchingForTry_ &&
        trySession_.has_value()) {
        // The author tries the draft in its training module: the HUD stays folded, the try
        // session and the menu scope stay.
        active_ = false;
        SetHudFolded();
    } else {
        active_ = false;
        CloseEditorHud();
        menuScope_.RunCleanup(kStopCleanupReason);
        // Released in this branch only, because during a try the training module works from the
        // preview's directory.
        ReleaseActivePreview();
        trySession_.reset();
    }
    if (services_.boundaries != nullptr) {
        services_.boundaries->ClearOwner(kBoundaryOwner);
        services_.boundaries->ClearOwner(kGuideLineOwner);
    }
    ClearAllPreviews();
    // Takes back the event subscriptions and a settings log still waiting for its tick.
    sessionScope_.RunCleanup(kStopCleanupReason);
    recording_.recording.reset();
    recording_.recordingTargetId.clear();
    recording_.recordedMovementServices = 0;
    geometry_.geometryCapture = kNoGeometryCapture;
    geometry_.geometryPoints.clear();
    // The owner is reset even for a try, so during one the player is known through trySession_;
    // OnPlayerDeath and OnClientDisconnected therefore look at both.
    owner_.reset();
}

void DevSceneEditorModule::RunSettingsLog() noexcept {
    // Tested again because this runs ticks after Start, when the module may have been stopped.
    if (!active_ || services_.engine == nullptr) {
        return;
    }
    try {
        // The array takes its size from the name list, but the format and its arguments are
        // written out by hand in the same order. A variable added to the list needs a matching
        // pair in the format and in the arguments.
        std::array<std::string, kSettingsLogVariables.size()> values;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A value is whatever the server holds: escaped for the console.
            values[i] = runtime::ConsoleSafeText(
                services_.engine->GetConVarString(kSettingsLogVariables[i]).value_or("unreadable"));
        }
        runtime::Log::Printf(
            "[VORELIX] scene-editor-settings sv_cheats=%.*s mp_freezetime=%.*s "
            "mp_warmuptime=%.*s mp_maxmoney=%.*s mp_startmoney=%.*s mp_buytime=%.*s "
            "mp_buy_anywhere=%.*s\n",
            Width(values[0]), values[0].data(), Width(values[1]), values[1].data(),
            Width(values[2]), values[2].data(), Width(values[3]), values[3].data(),
            Width(values[4]), values[4].data(), Width(values[5]), values[5].data(),
            Width(values[6]), values[6].data());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the settings stand as applied.
    }
}

// Empties the draft together with what refers to its content: captured keys, undo steps, the
// selected path, target ids and replays waiting for it. An undo step left behind could bring back
// parts of the old map's draft. The target counter is not touched, so ids go on from where they
// were.
void DevSceneEditorModule::DiscardDraftForMap() noexcept {
    work_.draft = DraftState{};
    hud_.datasetChooserOpen = false;
    work_.capturedKeys.clear();
    work_.undoStack.clear();
    recording_.pendingReplayCleanup.clear();
    recording_.pendingReplay.reset();
    work_.selectedPathId.clear();
    recording_.pendingReplayTargetId.clear();
    work_.prefireTargetIds.clear();
}

void DevSceneEditorModule::OnClientPutInServer(players::PlayerIdentity player,
                                               std::int32_t clientKind) {
    // Callers may pass slots and sessions that are not in use, so a slot out of range or a session
    // id of 0 is ignored.
    if (!active_ || clientKind == 1 || !players::IsPlayerSlot(player.slot) ||
        player.sessionId == 0 || services_.engine == nullptr) {
        return;
    }
    try {
        std::string shown;
        // The warmup end is requested here and again in OnPlayerTeam, when the player picks a
        // team.
        const bool queued = QueueWarmupEnd(*services_.engine, shown);
        runtime::Log::Printf("[VORELIX] scene-editor player-join warmup end queued=%s error=%.*s\n",
                             YesNo(queued), Width(shown), shown.data());
    } catch (const std::exception&) {
        runtime::Log::Printf("[VORELIX] scene-editor player-join warmup end failed to queue.\n");
    }
}

void DevSceneEditorModule::OnPlayerTeam(const events::PlayerTeamEvent& event) {
    // Teams 2 and 3 pass; a move to 0 or 1, or a team change caused by a disconnect, is ignored.
    if (!active_ || event.disconnect || (event.team != 2 && event.team != 3) ||
        services_.engine == nullptr) {
        return;
    }
    const std::optional<players::PlayerRef> player = EventPlayer(event.playerSlot);
    // Also covers a missing player service, for which EventPlayer gives no player. That is why
    // SetMoney below can use services_.players without its own test.
    if (!player.has_value()) {
        return;
    }
    try {
        std::string shown;
        const bool queued = QueueWarmupEnd(*services_.engine, shown);
        runtime::Log::Printf(
            "[VORELIX] scene-editor player-team warmup end queued=%s team=%d error=%.*s\n",
            YesNo(queued), static_cast<int>(event.team), Width(shown), shown.data());
        std::string money_error;
        // Independent of the warmup end, which has been handed over by now: a failure is logged
        // and the handler goes on.
        if (!services_.players->SetMoney(players::IdentityOf(*player), kEditorMoney, money_error)) {
            const std::string safe_error = runtime::ConsoleSafeText(money_error);
            runtime::Log::Printf(
                "[VORELIX] scene-editor player-team set-money failed slot=%d error=%.*s\n",
                static_cast<int>(player->slot), Width(safe_error), safe_error.data());
        }
    } catch (const std::exception&) {
        runtime::Log::Printf("[VORELIX] scene-editor player-team warmup end failed to queue.\n");
    }
}

// Two roles are checked in turn, because the leaving player may be the one trying a draft, the
// owner, or both. Players are compared by slot and session, so a late call does not hit a newcomer
// in the slot.
void DevSceneEditorModule::OnClientDisconnected(players::PlayerIdentity player,
                                                std::int32_t reason) {
    static_cast<void>(reason);
    const players::PlayerRef leaving = players::RefOf(player);
    if (trySession_.has_value() && players::RefOf(trySession_->player) == leaving) {
        CloseEditorHud();
        menuScope_.RunCleanup(kPreviewEndedReason);
        trySession_.reset();
        // While the module is active the owner is kept for the block below, which does the full
        // teardown. Otherwise there is no editor work left to end and the owner goes right here.
        if (!active_) {
            owner_.reset();
        }
    }
    // Ends the work that needs the player present: the library request, the recording, the
    // previews and an unfinished geometry capture. The draft stays for whoever edits next on this
    // map.
    if (owner_.has_value() && *owner_ == leaving) {
        ResetLibraryState(true);
        CloseEditorHud();
        owner_.reset();
        recording_.recording.reset();
        recording_.recordedMovementServices = 0;
        ClearBoundaryPreview();
        ClearAllPreviews();
        geometry_.geometryCapture = kNoGeometryCapture;
        geometry_.geometryPoints.clear();
    }
}

void DevSceneEditorModule::OnPlayerDeath(const events::PlayerDeathEvent& event) {
    const std::optional<players::PlayerRef> dead = EventPlayer(event.playerSlot);
    if (!dead.has_value()) {
        return;
    }
    // The HUD's player: the try session's player or the owner.
    const bool trying = trySession_.has_value() && players::RefOf(trySession_->player) == *dead;
    const bool owning = owner_.has_value() && *owner_ == *dead;
    // Only the HUD closes; the try session, the owner and the draft outlast the death.
    if (trying || owning) {
        CloseEditorHud();
    }
}

std::optional<players::PlayerRef> DevSceneEditorModule::EventPlayer(
    std::int32_t slot) const noexcept {
    // A missing service and a slot that does not resolve give the same empty result; the reason in
    // `error` is dropped, as the callers simply ignore such events.
    if (services_.players == nullptr) {
        return std::nullopt;
    }
    std::string error;
    return services_.players->ResolveEventPlayer(slot, error);
}

// With the module inactive, the owner is held just for the menu and goes with it. While it is
// active, the owner keeps the editor even with the menu closed.
void DevSceneEditorModule::MarkMenuClosed() noexcept {
    if (!active_) {
        owner_.reset();
    }
}

// The preview is released before the test for a try session, so a caller can give up a preview
// that never got as far as a session.
void DevSceneEditorModule::EndTrySession(bool release_preview) noexcept {
    if (release_preview) {
        ReleaseActivePreview();
    }
    if (!trySession_.has_value()) {
        return;
    }
    CloseEditorHud();
    // The menu scope was kept alive by Stop for the length of the try, so it has to be emptied
    // here.
    menuScope_.RunCleanup(kPreviewEndedReason);
    trySession_.reset();
    if (!active_) {
        owner_.reset();
    }
}

// Leaves owner_ set on purpose of order: OnClientDisconnected can still recognise the player as
// owner afterwards and end the recording and geometry capture, which are not touched here.
void DevSceneEditorModule::EndEditorWorkForDisconnect(const players::PlayerRef& player) noexcept {
    if (!owner_.has_value() || !(*owner_ == player)) {
        return;
    }
    ResetLibraryState(true);
    CloseEditorHud();
    ClearBoundaryPreview();
    ClearAllPreviews();
}

// The first claim wins. A later one has no effect until owner_ is reset, for instance by Stop or
// when the owner leaves.
void DevSceneEditorModule::ClaimOwnerForEquipment(const players::PlayerRef& player) noexcept {
    if (!owner_.has_value()) {
        owner_ = players::PlayerRef{player.slot, player.sessionId};
    }
}

// Starts from the editor shell's rows, puts this module's handler around the hotkey row and adds
// the row for authoring answers. A handler returns an empty string when it has nothing to report.
// The rows capture this and must not be called after the module is gone.
std::vector<training::TrainingModuleMessageRow> DevSceneEditorModule::MessageRows() {
    std::vector<training::TrainingModuleMessageRow> rows = training::SceneEditorShellMessageRows();
    for (training::TrainingModuleMessageRow& row : rows) {
        if (row.name == bridge::envelope_name::kSceneEditorHotkeys) {
            // The shell's handler is moved into the lambda before the lambda replaces it in the
            // row, so it is still there for envelopes without a payload.
            row.handle = [this, named = std::move(row.handle)](const bridge::Envelope& envelope) {
                if (!envelope.hasPayload) {
                    return named(envelope);
                }
                std::string error;
                if (ApplyHotkeyBindings(envelope.payload, error)) {
                    return std::string();
                }
                return "scene-editor-hotkeys rejected: " + runtime::ConsoleSafeText(error);
            };
        }
    }
    // Reports nothing back even for an answer that is dropped, since HandleAuthoringResponse
    // returns no result and tells the player itself.
    rows.push_back({bridge::envelope_name::kSceneEditorAuthoringResponse,
                    [this](const bridge::Envelope& envelope) {
                        if (envelope.hasPayload) {
                            HandleAuthoringResponse(envelope.payload);
                        }
                        return std::string();
                    }});
    return rows;
}

// Takes a snapshot without changing anything. Numbers and flags come first because they need no
// memory; the names are copied last, inside the try, so that running out of memory costs only some
// of them.
DevSceneEditorStatus DevSceneEditorModule::Status() const noexcept {
    DevSceneEditorStatus status;
    status.enabled = enabled_;
    status.active = active_;
    if (owner_.has_value()) {
        status.ownerSlot = owner_->slot;
    }
    const DraftState& draft = work_.draft;
    status.sceneType = draft.sceneType;
    status.spawn = !draft.playerSpawn.empty();
    status.targets = draft.prefireTargets.size();
    status.groups = draft.sprayBots.size();
    status.paths = draft.sniperPaths.size();
    status.boundary = draft.boundary.size();
    status.line = draft.guideLine.size();
    status.undo = work_.undoStack.size();
    status.geometry = geometry_.geometryCapture;
    status.points = geometry_.geometryPoints.size();
    if (recording_.recording.has_value()) {
        status.recordingFrames = recording_.recording->frames.size();
    }
    status.pendingReplay = recording_.pendingReplay.has_value();
    status.previews = previews_.previewEntities.size();
    status.cleanup = recording_.pendingReplayCleanup.size();
    // The handle is tested before the open flag: without a HUD the state is closed, whatever
    // hudOpen says.
    status.hud = hud_.hudHandle == kNoEditorHud ? kEditorHudClosed
                 : hud_.hudOpen                 ? kEditorHudOpen
                                                : kEditorHudFolded;
    status.tab = hud_.menuTab;
    status.page = hud_.menuPage;
    // Known goes before pending, so while a refresh is in flight the earlier status still counts
    // as known.
    status.status = library_.syncStatusKnown                   ? kEditorSyncStatusKnown
                    : !library_.pendingStatusRequestId.empty() ? kEditorSyncStatusPending
                                                               : kEditorSyncStatusUnknown;
    try {
        status.map = draft.map;
        status.suggested = draft.suggestedName;
        status.saved = draft.savedFileName;
        if (trySession_.has_value()) {
            status.trying = trySession_->sceneFileName;
        }
        // Shows the operation of the request in flight, such as "preview", whereas the preview
        // field below shows an id.
        status.request =
            library_.pendingRequestId.empty() ? std::string() : library_.pendingOperation;
        status.preview = library_.activePreviewId;
    } catch (const std::bad_alloc&) {
        // Out of memory for the names: the counts still tell.
    }
    return status;
}

// Builds one line of key=value pairs from the snapshot, with "none" for empty names and absent
// values, so that no key stands without a value. A blank editor's line starts with "enabled=no
// active=no owner=none". Unlike Status, it may throw when memory runs out.
std::string DevSceneEditorModule::StatusLine() const {
    const DevSceneEditorStatus status = Status();
    const auto named = [](const std::string& text) {
        return text.empty() ? std::string("none") : text;
    };
    const std::string_view type = SceneTypeName(status.sceneType);
    return std::string("enabled=") + YesNo(status.enabled) + " active=" + YesNo(status.active) +
           " owner=" +
           (status.ownerSlot.has_value() ? std::to_string(*status.ownerSlot)
                                         : std::string("none")) +
           " type=" + (type.empty() ? std::string("none") : std::string(type)) +
           " map=" + named(status.map) + " spawn=" + YesNo(status.spawn) +
           " targets=" + std::to_string(status.targets) +
           " groups=" + std::to_string(status.groups) + " paths=" + std::to_string(status.paths) +
           " boundary=" + std::to_string(status.boundary) + " line=" + std::to_string(status.line) +
           " undo=" + std::to_string(status.undo) + " suggested=" + named(status.suggested) +
           " saved=" + named(status.saved) + " try=" + named(status.trying) +
           " geometry=" + GeometryName(status.geometry) +
           " points=" + std::to_string(status.points) + " recording=" +
           (status.recordingFrames.has_value() ? std::to_string(*status.recordingFrames)
                                               : std::string("none")) +
           " pending=" + YesNo(status.pendingReplay) +
           " previews=" + std::to_string(status.previews) +
           " cleanup=" + std::to_string(status.cleanup) + " hud=" +
           (status.hud == kEditorHudOpen     ? "open"
            : status.hud == kEditorHudFolded ? "folded"
                                             : "closed") +
           " tab=" + std::to_string(status.tab) + " page=" + std::to_string(status.page) +
           " request=" + named(status.request) + " status=" +
           (status.status == kEditorSyncStatusKnown     ? "known"
            : status.status == kEditorSyncStatusPending ? "pending"
                                                        : "unknown") +
           " preview=" + named(status.preview);
}

}  // namespace vorelix::dev
