/*
 * Carries the module from bound services through map changes and stops back to its constructed
 * state, and connects the desktop's messages to the parts that answer them. Prepare starts with
 * ResetRuntimeState, which itself starts with Stop, so each new preparation first ends whatever
 * ran before. The services land in ctx_.bindings, from which the later preparation steps read
 * them, and ctx_.status collects what became available. Stop ends a session but leaves the
 * bindings, senders and map name in place; ResetRuntimeState drops those too. Callbacks and
 * senders therefore have to be set after Prepare, since a reset clears them.
 */
#include "nades/core/nades_module.h"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "bridge/envelope.h"
#include "bridge/envelope_names.h"
#include "commands/command_service.h"
#include "content/packed_content_store.h"
#include "engine/manifest/resource_manifest_service.h"
#include "engine/server/engine_service.h"
#include "entities/entity_output_service.h"
#include "events/game_event_service.h"
#include "nades/tools/grenade_catalogue.h"
#include "nades/tools/nades_text.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"

namespace vorelix::nades {
namespace {

constexpr std::string_view kCommandWallModel = "models/vorelix/command_wall_panel.vmdl";
constexpr std::string_view kCommandWallMaterial = "materials/vorelix/command_wall_panel.vmat";
constexpr std::string_view kGrenadeModelsFailedText =
    "Nades grenade model resources could not all be registered.";
// The grenades whose world models the markers show, in registration order.
constexpr std::array<std::string_view, 5> kMarkerGrenadeClasses = {
    "weapon_smokegrenade", "weapon_flashbang",  "weapon_hegrenade",
    "weapon_decoy",        "weapon_incgrenade",
};
// The collision group of the replay bots.
constexpr std::uint8_t kReplayBotCollisionGroup = 5;

const char* YesNo(bool value) noexcept {
    return value ? "yes" : "no";
}

}  // namespace

// scope_ is initialised before ctx_, which is built from a reference to it. The shortcut commands
// get a hook group of their own so that the scope clean-up in Stop does not reach them;
// ResetRuntimeState releases that group separately.
NadesModule::NadesModule(runtime::MainScheduler& main_scheduler,
                         runtime::TickScheduler& tick_scheduler, hooks::HookRegistry& hook_registry)
    : scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)),
      shortcutHooks_(hook_registry, std::string(kShortcutOwner)) {}

// The destructor body runs while the members are still alive, so the Stop inside the reset can use
// the lineup parts, entity sets and bot services. Leaving this to member destruction would tear
// parts down while others still refer to them.
NadesModule::~NadesModule() {
    ResetRuntimeState();
}

// The order matters: the old state is reset, then the bindings are filled, and only then come the
// steps that read ctx_.bindings, such as the manifest registration and the two schema
// preparations. A null service does not end the preparation; the outcome is recorded in
// ctx_.status near the end.
void NadesModule::Prepare(
    events::GameEventService* game_events, commands::CommandService* commands,
    engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
    ui::CustomHudService* custom_hud, ui::MenuService* menus, ui::MenuInputRouter* menu_input,
    const content::PackedContentStore* content, engine::ResourceManifestService* manifest,
    training::TrainingEventPublisher* publisher, training::TrainingMenuRegistry* menu_registry,
    training::TrainingPlayerLoadoutService* loadout,
    training::TrainingEnvironmentService* environment,
    training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
    void* schema_system, entities::EntityLifecycleService* entity_lifecycle,
    entities::EntitySystem* entity_system, entities::EntityOutputService* entity_output,
    entities::EntityTeleportService* entity_teleport, engine::TraceService* trace,
    training::TrainingBoundaryService* boundary, os::ThreadId game_thread,
    EquipmentPanelQuery&& equipment_panel_query) noexcept {
    ResetRuntimeState();
    // Binding comes after the reset because ResetRuntimeState ends by unbinding the checker.
    gameThread_.Bind();

    NadesBindings& b = ctx_.bindings;
    b.gameEvents = game_events;
    b.commands = commands;
    b.engine = engine;
    b.players = players;
    b.hud = hud;
    b.customHud = custom_hud;
    lineupHud_.Bind(custom_hud, players);
    b.equipmentPanelQuery = std::move(equipment_panel_query);

    b.menus = menus;
    b.menuInput = menu_input;
    b.content = content;
    b.manifest = manifest;
    b.publisher = publisher;
    b.menuRegistry = menu_registry;
    b.loadout = loadout;
    b.environment = environment;
    b.aiProfile = ai_profile;
    b.localizer = localizer;
    b.schemaSystem = schema_system;
    b.entityLifecycle = entity_lifecycle;
    b.entitySystem = entity_system;
    b.entityOutput = entity_output;
    b.entityTeleport = entity_teleport;
    b.trace = trace;
    b.boundary = boundary;
    ctx_.messages.Bind(hud, publisher, localizer, players);

    // Reads the manifest from ctx_.bindings, so it has to follow the assignments above.
    RegisterManifestResources();
    RegisterScheduledHandlesCleanup();

    b.gameThread = game_thread;
    spawnStore_.Reset();
    spawnStore_.contentStore = content;
    // The store counts as ready only with an open content package; the number of indexed maps
    // below is filled in either way.
    spawnStore_.ready = content != nullptr && content->IsOpen();
    spawnStore_.indexedMaps = NadesSpawnContentIndex().size();
    PrepareMarkerSchema();

    bool models_registered = true;
    // A refused model does not end the loop, so the remaining ones are still registered. Without a
    // manifest nothing is tried and models_registered stays true, so no failure is reported.
    for (const std::string_view grenade : kMarkerGrenadeClasses) {
        if (manifest != nullptr && !manifest->Register(GetGrenadeWorldModel(grenade))) {
            models_registered = false;
        }
    }
    if (!models_registered) {
        // Counted once per preparation, however many of the five models were refused. It has to
        // come after the reset above, which also resets the marker set.
        markerSet_.CountResourceRegistrationFailure(kGrenadeModelsFailedText);
        runtime::Log::Printf("[VORELIX] Nades marker resource registration failed: %.*s\n",
                             PrintfLength(kGrenadeModelsFailedText),
                             kGrenadeModelsFailedText.data());
    }

    sceneEntities_.BindSchema(schema_system, entity_lifecycle, entity_system, entity_teleport);
    PrepareProjectileSchema();

    cleanupBots_.Bind(players);
    replayBots_.Bind(players);
    if (players != nullptr) {
        // The scope and the three callbacks are passed as addresses of this module's own members,
        // so the module must stay where it is while the playback is prepared. ResetRuntimeState
        // resets the playback before those members are destroyed.
        playback_.Prepare(training::BotReplayPlaybackBinding{
            .players = players,
            .engine = engine,
            .scope = &scope_,
            .moduleName = "nades",
            .defaultBotName = kReplayBotName,
            .collisionGroup = kReplayBotCollisionGroup,
            .diagnostic = &playbackDiagnostic_,
            .stopped = &playbackStopped_,
            .completed = &playbackCompleted_,
        });
    } else {
        playback_.Reset();
    }

    NadesModuleStatus& status = ctx_.status;
    // Lists what a start depends on: a known game thread, a ready engine, ready commands and a
    // game event manager. The other services do not count, so a module without a HUD or schema
    // system can still be prepared. Each null test stands before the call it guards.
    status.prepared = game_thread != 0 && engine != nullptr && engine->IsReady() &&
                      commands != nullptr && commands->GetStatus().ready &&
                      game_events != nullptr && game_events->Manager() != nullptr;
    status.projectileSchemaReady = projectileFields_.Ready();
    status.entityOutputsAvailable = entity_output != nullptr && entity_output->Installed();
    if (!status.projectileSchemaReady) {
        runtime::AssignErrorView(status.projectileSchemaError, projectileFields_.ErrorText());
    } else {
        status.projectileSchemaError.clear();
    }
    // Runs last because it needs the loadout binding; it replaces the weapon names the reset put
    // into the status.
    RefreshLoadoutChoices();
}

// The two resources are registered independently, so a refused model does not keep the material
// from being tried. The results go only to the console line; a failure does not change
// status.prepared.
void NadesModule::RegisterManifestResources() noexcept {
    engine::ResourceManifestService* manifest = ctx_.bindings.manifest;
    if (manifest == nullptr) {
        return;
    }
    const bool model = manifest->Register(kCommandWallModel);
    const bool material = manifest->Register(kCommandWallMaterial);
    runtime::Log::Printf(
        "[VORELIX] nades command wall manifest resource model=%.*s modelRegistered=%s "
        "material=%.*s materialRegistered=%s manifestReady=%s.\n",
        PrintfLength(kCommandWallModel), kCommandWallModel.data(), YesNo(model),
        PrintfLength(kCommandWallMaterial), kCommandWallMaterial.data(), YesNo(material),
        YesNo(manifest->IsReady()));
}

void NadesModule::RegisterScheduledHandlesCleanup() noexcept {
    // The scope may hold only this one clean-up: a re-preparation starts it again.
    scope_.Reset();
    try {
        // handles_ keeps the ids of scheduled tasks. Clearing it as part of the scope's clean-up
        // makes the ids go together with the tasks they name, whichever reason the clean-up runs
        // for.
        scope_.AddCleanup(kScheduledHandlesCleanup, 1,
                          [this](std::string_view) { handles_.Clear(); });
    } catch (...) {
        // Without the clean-up Stop zeroes the ids itself when no scope clean-up runs; a run
        // that does leaves them stale, which no caller reads as live.
    }
}

// Stop comes first because it works through the parts, and these were lent ctx_ with its bindings
// and messages. This function is noexcept and Stop is not, so an exception leaving Stop here would
// terminate the process; a step added to Stop has to deal with its own failures.
void NadesModule::ResetRuntimeState() noexcept {
    CheckGameThread();
    Stop(training::TrainingStopReason::kPluginUnload);

    shortcutHooks_.ReleaseAll();
    scope_.Reset();

    lineupHud_.Bind(nullptr, nullptr);
    ctx_.session.lastAppliedSource.clear();

    // Dropped only after Stop and the scope reset, so that work done while ending the session
    // still finds its services.
    ctx_.bindings = NadesBindings{};
    ctx_.messages.Reset();
    callbacks_.Clear();
    dataRequest_ = nullptr;
    bridgeMessage_ = nullptr;

    ctx_.session.payload = training::StartTrainingPayload{};
    ctx_.session.pendingTargetId.clear();
    ctx_.session.pendingFocusIndex.clear();
    ctx_.session.bookmarkFilter.reset();
    ctx_.session.currentRequestId.clear();
    ctx_.trainingPlayer = NadesTrainingPlayerBinding{};
    ctx_.inputEdges.Reset();
    ctx_.observedCommandCount.store(0);
    ctx_.requestCounter = 0;

    // Moved on rather than set to zero. Stop has already raised it once, so a reset from 7 leaves
    // 9; work stamped with an earlier generation, such as an open menu, then no longer matches.
    // Starting again at 0 could make an old stamp match.
    ++ctx_.session.dataGeneration;
    ctx_.clusters.clear();
    DropCaptureRecords();

    commandWalls_.Reset();
    boundaryCapture_.Reset();
    markerSet_.Reset();
    spawnPoints_.Reset();
    spawnMarkers_.Reset();
    spawnStore_.Reset();
    sceneEntities_.Reset();

    ctx_.commandWallShown = true;
    ctx_.grenadeMarkersShown = true;
    ctx_.entryLoadout.Clear();
    ResetProjectileSchema();

    cleanupBots_.Bind(nullptr);
    cleanupBots_.Prepare({}, 0, false);
    replayBots_.Bind(nullptr);
    replayBots_.Prepare({}, 0, false);
    playback_.Reset();
    ResetThrowParts();

    handles_.Clear();
    dataRequestFlags_.Clear();
    // Replaces the whole record, including the map name, the prepared flag and the stop count that
    // Stop may just have raised. It has to follow Stop, which writes to the same record; the texts
    // below are the values shown outside a session.
    ctx_.status = NadesModuleStatus{};
    ctx_.status.locale = "en";
    ctx_.status.source = "official";
    ctx_.status.loadoutPrimary = "weapon_ak47";
    ctx_.status.loadoutSecondary = "weapon_deagle";
    ctx_.status.loadoutKnife = "weapon_knife";
    ctx_.status.projectileSchemaReady = false;
    // Last, so that the whole reset, Stop included, still runs under the thread check of the
    // previous Prepare.
    gameThread_.Unbind();
}

void NadesModule::PrepareMarkerSchema() noexcept {
    const NadesBindings& b = ctx_.bindings;
    markerSet_.Prepare(b.schemaSystem, b.entityLifecycle, b.entitySystem, b.entityTeleport);
    spawnMarkers_.ResolveSchema(b.schemaSystem, b.entityLifecycle, b.entitySystem,
                                b.entityTeleport);
}

void NadesModule::PrepareProjectileSchema() noexcept {
    // Returns no result; Prepare reads the outcome afterwards through Ready() and ErrorText().
    projectileFields_.Prepare(ctx_.bindings.schemaSystem);
}

// Works on a copy, so the live counts never flow back into ctx_.status. The stored record supplies
// the base, and the scope, menus, recorder, playback and manual bots overwrite the fields that may
// have changed since it was last written.
NadesModuleStatus NadesModule::BuildStatusSnapshot() const {
    CheckGameThread();
    NadesModuleStatus snapshot = ctx_.status;
    const runtime::ModuleResourceScopeStats stats = scope_.GetStats();
    snapshot.liveWallTimers = stats.wallTimers;
    snapshot.liveTickTimers = stats.tickTimers;
    snapshot.liveHooks = stats.liveHooks;
    snapshot.openMenus = 0;
    // Counts handles that are still alive, since a slot may keep a handle whose menu has already
    // closed.
    for (const ui::MenuSessionHandle& handle : menuSessions_) {
        snapshot.openMenus += handle.IsAlive() ? 1U : 0U;
    }
    snapshot.trainingPlayerBound = ctx_.trainingPlayer.bound;
    // The input binding as it is now, not as the last availability check left the record.
    snapshot.inputBound = ctx_.trainingPlayer.bound && ctx_.trainingPlayer.pawn != 0;
    snapshot.observedCommands = ctx_.observedCommandCount.load();
    snapshot.recording = replayRecorder_.IsRecording();
    snapshot.playback = playback_.IsActive();
    const std::optional<training::BotReplayRecording>& last = replayRecorder_.LastRecording();
    snapshot.recordingFrames = last.has_value() ? last->frames.size() : 0;
    const std::deque<ManualNadesBotRequest>& requests = manualBots_.Requests();
    snapshot.queuedManualBotRequests = requests.size();
    // Issued requests stay in the same queue, so this is a subset of the queued count above: three
    // requests, two of them with issuedAt set, give 3 queued and 2 issued.
    snapshot.issuedManualBotRequests = static_cast<std::uint64_t>(
        std::count_if(requests.begin(), requests.end(),
                      [](const ManualNadesBotRequest& request) { return request.issuedAt; }));
    snapshot.manualBots = manualBots_.Bindings().size();
    RefreshStatusDetails(snapshot);
    spawnPoints_.PublishSpawnStatus(snapshot);
    return snapshot;
}

// Can be called without a running session, and ResetRuntimeState does so. What the session holds
// is measured first, because the later steps clear the active flag and may cancel the timers that
// the decisions depend on. Map name, map generation, bindings and senders are left alone.
void NadesModule::Stop(training::TrainingStopReason reason) {
    CheckGameThread();
    const std::string_view reason_name = training::TrainingStopReasonName(reason);
    // 1. The captures end; what the session holds is measured.
    ResetLiveThrowCapture();
    ClearActiveInteraction(true);
    ResetCoordinateCapture(true);
    proFavorites_.DropPendingFavorite();
    // Read before step 6 clears the flag; the hint HUD, the bot release and the stop count all
    // depend on the earlier value.
    const bool was_active = ctx_.status.active;
    const runtime::ModuleResourceScopeStats stats = scope_.GetStats();
    // 2.
    const bool release_needed = was_active || HasManualBotWork();
    // Uses the counts taken before the steps below, so a timer that one of them cancels still
    // leads to a full clean-up. A module switch runs it even with nothing live. An idle module
    // stopped for a plug-in unload, with no timers and no hooks, skips it and only clears its ids.
    const bool cleanup_needed = was_active || stats.totalTimers != 0 || stats.liveHooks != 0 ||
                                reason == training::TrainingStopReason::kModuleSwitch;
    // 3. The per-session activities, with the stop's own reason text.
    constexpr std::string_view kStopText = "nades-stop";
    ResetPlayerTransientState(kStopText, true);
    flightTracker_.DropFlightStats();
    commandWalls_.DropEdit();
    ClearCommandWall(kStopText);
    boundaryCapture_.EndCaptures();
    sceneEntities_.RemoveGuides();
    // The second argument decides whether the recording is discarded: true for a map change or an
    // unload, false for other reasons, so a recording can outlast an ordinary stop or a module
    // switch.
    StopAllReplayActivity(kStopText, reason == training::TrainingStopReason::kMapChange ||
                                         reason == training::TrainingStopReason::kPluginUnload);
    // 4.
    CleanupAllManualBots(release_needed, reason_name);
    // 5. The bound player's hint HUD.
    if (was_active && ctx_.trainingPlayer.identity.has_value()) {
        // Has to happen while the identity is still bound; step 11 unbinds the player.
        HideHintHud(ctx_.trainingPlayer.identity->slot, 0);
    }
    // 6.
    NadesModuleStatus& status = ctx_.status;
    status.active = false;
    status.requestInFlight = false;
    status.dataLoaded = false;
    status.awaitingResponse = false;
    // Goes back to the defaults, not to zeros: dataSourceSettled becomes 1 again while the other
    // flags become false.
    dataRequestFlags_.Clear();
    ResetDataRequestRetries();
    status.interactionPointsPrepared = 0;
    status.interactionPointsPending = 0;
    // 7. Selection state, entry loadout, markers.
    ClearSelectionState();
    ctx_.session.pendingTargetId.clear();
    ctx_.entryLoadout.Clear();
    CancelAvailabilityRefreshes();
    // ClearSelectionState leaves the snapshot to its caller, so it is refreshed here once the
    // selection and the pending target are gone.
    RefreshSelectionSnapshot();
    spawnPoints_.Clear();
    // Copies the emptied spawn state into the status record, which would otherwise keep the counts
    // of the ended session.
    PublishSpawnStatus();
    markerSet_.Clear();
    // 8.
    ++ctx_.session.dataGeneration;
    // The generation moves on before the clusters go, so work still holding an index into them can
    // be told apart as outdated.
    ctx_.clusters.clear();
    // 9.
    CloseMenu();
    // 10.
    if (cleanup_needed) {
        // Runs the registered clean-up too, which clears handles_; the other branch has to clear
        // them directly.
        scope_.RunCleanup(reason_name);
    } else {
        handles_.Clear();
    }
    // 11.
    UnbindTrainingPlayer();
    HideHintHud(-1, 1);
    // 12.
    if (was_active) {
        // Counts ended sessions, not calls: a second Stop in a row finds the session inactive and
        // leaves the number as it is.
        ++status.stopCount;
    }
}

// Stops again even if OnMapEnd already did, which covers a map that begins without a preceding
// end. The name is assigned before the generation, and a failed assignment clears both, so the
// status never pairs a new generation with an old name.
void NadesModule::OnMapBegin(std::string_view map, std::uint64_t mapGeneration) {
    CheckGameThread();
    Stop(training::TrainingStopReason::kMapChange);
    try {
        ctx_.status.mapName.assign(map);
        ctx_.status.mapGeneration = mapGeneration;
    } catch (...) {
        ctx_.status.mapName.clear();
        ctx_.status.mapGeneration = 0;
    }
}

// The map fields are cleared here because Stop leaves them; an ordinary stop must keep them, as
// the map goes on.
void NadesModule::OnMapEnd() {
    CheckGameThread();
    Stop(training::TrainingStopReason::kMapChange);
    ctx_.status.mapGeneration = 0;
    ctx_.status.mapName.clear();
}

// Without an active session and a bound identity the answer is the default status. With both, the
// player is named at once, while engaged stays false until the lineup data is loaded, the static
// surfaces are ready and he is ready himself. A session still waiting for the desktop's answer
// thus reports its player as not engaged.
training::TrainingPlayerStatus NadesModule::GetTrainingPlayerStatus() {
    CheckGameThread();
    if (!ctx_.status.active || !ctx_.trainingPlayer.bound ||
        !ctx_.trainingPlayer.identity.has_value()) {
        return training::TrainingPlayerStatus{};
    }
    return training::TrainingPlayerStatus{
        .player = *ctx_.trainingPlayer.identity,
        .engaged = ctx_.status.dataLoaded && dataRequestFlags_.staticSurfacesReady &&
                   IsTrainingPlayerReady(),
        .restartPending = false,
    };
}

bool NadesModule::SendChatMessage(std::int32_t slot, std::string_view text) noexcept {
    CheckGameThread();
    // A text of exactly 4096 bytes passes and one of 4097 is refused. The length is tested before
    // the NUL search, so that search covers at most 4096 bytes. A refusal here reports only false,
    // with no error recorded.
    if (text.empty() || text.size() > kMaxChatBytes || text.find('\0') != std::string_view::npos ||
        ctx_.bindings.hud == nullptr || slot < 0) {
        return false;
    }
    return ctx_.messages.SendChatMessage(slot, text);
}

void NadesModule::SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept {
    CheckGameThread();
    callbacks_.StoreBothOrNone(std::move(start), std::move(stop));
}

// Survives Stop, so later sessions keep using it, but a new Prepare drops it through its reset and
// it must then be set again.
void NadesModule::SetDataRequestSender(DataRequestSender sender) noexcept {
    CheckGameThread();
    dataRequest_ = std::move(sender);
}

// Starts from the shell's rows and replaces the handlers of the names this module answers; rows
// with other names keep theirs. Three further rows are appended for the coordinate capture and the
// favourites. The handlers capture this.
std::vector<training::TrainingModuleMessageRow> NadesModule::MessageRows() {
    std::vector<training::TrainingModuleMessageRow> rows = training::NadesShellMessageRows();
    for (training::TrainingModuleMessageRow& row : rows) {
        if (row.name == bridge::envelope_name::kNadesDataResponse) {
            // The shell's own handler is moved into the new one before row.handle is overwritten,
            // and serves only messages without a payload. A message with a payload goes to the
            // module and returns an empty string.
            row.handle = [this, named = std::move(row.handle)](const bridge::Envelope& envelope) {
                if (!envelope.hasPayload) {
                    return named(envelope);
                }
                HandleDataResponse(envelope.payload);
                return std::string();
            };
        } else if (row.name == bridge::envelope_name::kNadesDebugExportResponse) {
            row.handle = [this, named = std::move(row.handle)](const bridge::Envelope& envelope) {
                if (!envelope.hasPayload) {
                    return named(envelope);
                }
                CheckGameThread();
                debugMode_.HandleDebugExportResponse(envelope.payload);
                return std::string();
            };
        } else if (row.name == bridge::envelope_name::kNadesReplaySaveResponse ||
                   row.name == bridge::envelope_name::kNadesReplayLoadResponse) {
            // Decided once while the rows are built and captured by value, so the handler does not
            // compare names for each message.
            const bool save = row.name == bridge::envelope_name::kNadesReplaySaveResponse;
            row.handle = [this, save,
                          named = std::move(row.handle)](const bridge::Envelope& envelope) {
                if (!envelope.hasPayload) {
                    return named(envelope);
                }
                CheckGameThread();
                if (save) {
                    replayExchange_.HandleReplaySaveResponse(envelope.payload);
                } else {
                    replayExchange_.HandleReplayLoadResponse(envelope.payload);
                }
                return std::string();
            };
        }
    }
    // The coordinate capture's configuration and save answers and the favourites' bookmark
    // answers; one without a payload is dropped without a line.
    const auto payload_row = [this](std::string_view name, auto part, auto handle) {
        // Takes a pointer to a data member and a pointer to one of that part's methods, and joins
        // them with this only when a message arrives. One helper can so serve parts of different
        // types.
        return training::TrainingModuleMessageRow{
            name, [this, part, handle](const bridge::Envelope& envelope) {
                if (envelope.hasPayload) {
                    CheckGameThread();
                    ((this->*part).*handle)(envelope.payload);
                }
                return std::string();
            }};
    };
    rows.push_back(payload_row(bridge::envelope_name::kNadesCoordinateCaptureConfig,
                               &NadesModule::coordinateCapture_,
                               &CoordinateCapture::HandleCoordinateCaptureConfig));
    rows.push_back(payload_row(bridge::envelope_name::kNadesCoordinateCaptureSaveResponse,
                               &NadesModule::coordinateCapture_,
                               &CoordinateCapture::HandleCoordinateSaveResponse));
    rows.push_back(payload_row(bridge::envelope_name::kNadesProBookmarkResponse,
                               &NadesModule::proFavorites_, &ProFavorites::HandleFavoriteResponse));
    return rows;
}

bool NadesModule::SendBridgeMessage(std::string_view name, std::string_view payload,
                                    std::string& error) {
    CheckGameThread();
    // Without a sender the result is false and error stays untouched, so a caller cannot rely on
    // finding a sentence there.
    if (!bridgeMessage_) {
        return false;
    }
    return bridgeMessage_(name, payload, error);
}

// An empty sender is accepted and switches sending off: SendBridgeMessage then returns false. Like
// the data request sender, it is kept by Stop and dropped by the reset at the start of Prepare.
void NadesModule::SetBridgeMessageSender(BridgeMessageSender sender) noexcept {
    CheckGameThread();
    bridgeMessage_ = std::move(sender);
}

}  // namespace vorelix::nades
