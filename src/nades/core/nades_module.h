#pragma once
// NadesModule: the Nades training module (grenade lineups, their menus, HUD and practice tools).
//
// Life cycle: constructed with its resource scope "business.nades" and its replay-shortcut hook
// group "business.nades.replay-shortcuts" on the plug-in's schedulers and registry (which
// outlive it); Prepare binds the services (any may be null) and records whether the module can
// start (status.prepared); Start and Reconfigure run a session (nades_module_session.cpp); Stop
// ends it, releasing every timer and subscription of the session through the scope;
// ResetRuntimeState leaves the object as constructed. The eight shortcut console commands
// (nades_module_shortcuts.cpp) are registered by the first successful start and survive Stop;
// only the runtime reset (or a failed registration) removes them.
//
// A session asks the desktop for its map's lineup data at the start and retries with back-off
// until an answer is applied (nades_module_data_requests.cpp); HandleDataResponse takes the
// answer (nades_module_data_responses.cpp).
//
// The module's scene entities (guide lines and labels under the owner prefix "business.nades")
// are bound by Prepare, emptied by Stop, by the in-place target switch and when the training
// player leaves, and reset by ResetRuntimeState.
//
// The lineup tools (lineup/) and the throw analysis and replays (throws/) are parts the module
// owns by value, each lent the context, the module as its NadesFeatureHost, the entity sets it
// needs and the parts before it; the module forwards its slots, its calls into them and the host
// answers they own, and they answer neutrally until they are built.
//
// The training player (nades_module_training_player.cpp) is the first human bound by a session;
// the availability checks publish what the module waits for until he is usable, then the
// navigation (nades_module_navigation.cpp, nades_module_entry_hud.cpp) follows the lineup spot he
// stands at and teleports him onto lineups, driven by his keys (nades_module_input_drain.cpp).
//
// Game thread only, checked in debug builds from Prepare to ResetRuntimeState; slots 13 to 16
// run inside the game's processing of user commands, unchecked (the key edges slot 14 latches
// for the input drain are atomics, so no edge is lost or doubled); nothing throws.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/chat_message.h"
#include "commands/command_invocation.h"
#include "content/replay/bot_replay_recording.h"
#include "nades/core/lineup/boundary_capture.h"
#include "nades/core/lineup/command_walls.h"
#include "nades/core/lineup/coordinate_capture.h"
#include "nades/core/lineup/grenade_practice_tools.h"
#include "nades/core/lineup/manual_nades_bots.h"
#include "nades/core/lineup/nades_spawn_points.h"
#include "nades/core/lineup/pro_favorites.h"
#include "nades/core/lineup/projectile_flight_tracker.h"
#include "nades/core/lineup/projectile_follow.h"
#include "nades/core/lineup/trigger_touch_router.h"
#include "nades/core/nades_chat_syntax.h"
#include "nades/core/nades_data_request_retry.h"
#include "nades/core/nades_feature_host.h"
#include "nades/core/nades_lineup_hud.h"
#include "nades/core/nades_loadout_choice.h"
#include "nades/core/nades_menu_page.h"
#include "nades/core/nades_module_context.h"
#include "nades/core/nades_module_status.h"
#include "nades/core/nades_navigation_state.h"
#include "nades/core/nades_scheduled_handles.h"
#include "nades/core/throws/live_throw_capture.h"
#include "nades/core/throws/nades_debug_mode.h"
#include "nades/core/throws/near_throw_ground_probe.h"
#include "nades/core/throws/pro_demonstration.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "nades/core/throws/replay_exchange.h"
#include "nades/core/throws/replay_input_hud.h"
#include "nades/core/throws/replay_log.h"
#include "nades/core/throws/replay_playback.h"
#include "nades/core/throws/replay_recorder.h"
#include "nades/tools/nades_marker_set.h"
#include "nades/tools/nades_spawn_data.h"
#include "nades/tools/projectile_schema_fields.h"
#include "nades/tools/spawn_marker_set.h"
#include "players/player_identity.h"
#include "runtime/game_thread_checker.h"
#include "runtime/hook_group.h"
#include "runtime/module_resource_scope.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/bot_replay_playback_service.h"
#include "training/services/pre_aim_scene_entities.h"
#include "training/services/training_bot_provisioning_service.h"
#include "training/session/training_module.h"
#include "training/session/training_module_message.h"
#include "training/session/training_module_shell.h"
#include "ui/menu_back_stack.h"
#include "ui/menu_service.h"
#include "ui/menu_session_handle.h"

namespace vorelix::testing {
struct NadesModuleAccess;
}  // namespace vorelix::testing

namespace vorelix::nades {

// The lineup data request flags of the running session.
struct NadesDataRequestFlags {
    // Clear from a source switch to the next applied or finally failed answer: an empty answer
    // then applies an empty set, a full one rebuilds the markers at once.
    std::uint8_t dataSourceSettled = 1;
    bool staticSurfacesReady = false;
    bool beforeRequestSurfacesScheduled = false;
    bool waitingForReadyPlayer = false;
    bool readyPlayerSurfacesScheduled = false;
    bool clusterMarkersPending = false;

    void Clear() noexcept { *this = NadesDataRequestFlags{}; }
};

class NadesModule final : public training::TrainingModule, public NadesFeatureHost {
  public:
    static constexpr std::string_view kName = "Nades";
    static constexpr std::string_view kResourceOwner = "business.nades";
    static constexpr std::string_view kShortcutOwner = "business.nades.replay-shortcuts";
    static constexpr std::string_view kScheduledHandlesCleanup = "nades-scheduled-handles";
    // The longest chat line SendChatMessage sends.
    static constexpr std::size_t kMaxChatBytes = 4096;
    static constexpr std::size_t kPlayerSlots = 64;

    using StartCallback = training::TrainingStartCallback;
    using StopCallback = training::TrainingStopCallback;
    using DataRequestRetryKind = nades::DataRequestRetryKind;
    // Sends a "nades-data-request" (payload, error) -> queued.
    using DataRequestSender = std::function<bool(std::string_view payload, std::string& error)>;
    // Sends any named desktop message (name, payload, error) -> queued.
    using BridgeMessageSender =
        std::function<bool(std::string_view name, std::string_view payload, std::string& error)>;

    NadesModule(runtime::MainScheduler& main_scheduler, runtime::TickScheduler& tick_scheduler,
                hooks::HookRegistry& hook_registry);
    // ResetRuntimeState; the scope goes last.
    ~NadesModule() override;

    // ---- Life cycle (nades_module.cpp) -------------------------------------------------------

    // Re-prepares from scratch (ResetRuntimeState first) with the services in this order; the
    // equipment-panel query is taken by move. Never fails as a whole: each missing service
    // disables what needs it.
    void Prepare(events::GameEventService* game_events, commands::CommandService* commands,
                 engine::EngineService* engine, players::PlayerService* players,
                 ui::HudService* hud, ui::CustomHudService* custom_hud, ui::MenuService* menus,
                 ui::MenuInputRouter* menu_input, const content::PackedContentStore* content,
                 engine::ResourceManifestService* manifest,
                 training::TrainingEventPublisher* publisher,
                 training::TrainingMenuRegistry* menu_registry,
                 training::TrainingPlayerLoadoutService* loadout,
                 training::TrainingEnvironmentService* environment,
                 training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
                 void* schema_system, entities::EntityLifecycleService* entity_lifecycle,
                 entities::EntitySystem* entity_system,
                 entities::EntityOutputService* entity_output,
                 entities::EntityTeleportService* entity_teleport, engine::TraceService* trace,
                 training::TrainingBoundaryService* boundary, os::ThreadId game_thread,
                 EquipmentPanelQuery&& equipment_panel_query) noexcept;

    // Stop(plugin-unload), the shortcut commands released, the scope reset, every binding,
    // callback and record dropped: the object as after construction. Safe at any time.
    void ResetRuntimeState() noexcept;

    // The status record completed with live counts.
    NadesModuleStatus BuildStatusSnapshot() const;
    const NadesModuleStatus& Status() const noexcept { return ctx_.status; }

    // ---- TrainingModule ---------------------------------------------------------------------
    std::string_view Name() const noexcept override { return kName; }
    void OnMapBegin(std::string_view map, std::uint64_t mapGeneration) override;
    void OnMapEnd() override;
    bool Start(const training::StartTrainingPayload& payload, bool switchedModule,
               std::uint64_t sessionId, std::string& error) override;
    bool Reconfigure(const training::StartTrainingPayload& payload, std::uint64_t sessionId,
                     std::string& error) override;
    void Stop(training::TrainingStopReason reason) override;
    training::TrainingPlayerStatus GetTrainingPlayerStatus() override;
    void OnClientPutInServer(players::PlayerIdentity player, std::int32_t clientKind) override;
    void OnClientDisconnected(players::PlayerIdentity player, std::int32_t reason) override;
    void OnPlayerSpawn(const events::PlayerSpawnEvent& event) override;
    void OnPlayerTeam(const events::PlayerTeamEvent& event) override;
    void OnPlayerDeath(const events::PlayerDeathEvent& event) override;
    // Forwarded to the live throw capture (13, 14) and the replay playback (15, 16).
    bool WantsUserCmdSnapshot(std::uint64_t pawn) override;
    void ObserveUserCmdSnapshot(std::uint64_t pawn,
                                const movement::UserCmdSnapshot& snapshot) override;
    bool WantsBotUserCmdOverride(std::uint64_t pawn) override;
    bool OverrideBotUserCmd(std::uint64_t pawn, movement::UserCmdSnapshot& snapshot) override;
    bool HandlesMenuInput(std::int32_t playerSlot) override;
    bool ToggleMenu(std::int32_t playerSlot, std::string& error) override;
    bool MenuBack(std::int32_t playerSlot, std::string& error) override;

    // ---- Start (nades_module_session.cpp) ----------------------------------------------------
    bool StartTrainingSession(const training::StartTrainingPayload& payload, bool switchedModule,
                              std::uint64_t sessionId, bool reconfigure, std::string& error);
    bool ValidateStartPayload(const training::StartTrainingPayload& payload,
                              std::string& error) const;
    bool CanReconfigureInPlace(const training::StartTrainingPayload& payload) const;
    bool ReconfigureTarget(const training::StartTrainingPayload& payload, std::string& error);
    // Asks the coordinator to start Nades on `map` (normalised, then checked as a map name).
    bool RequestTrainingMap(std::string_view map, std::string& error);
    // The start-up bot clean-up of session `sessionId`, named `name` (RunStartupBotCleanup).
    void TryStartupBotCleanup(std::string_view name, std::uint64_t sessionId);

    // ---- Shortcuts (nades_module_shortcuts.cpp) ----------------------------------------------
    void RegisterReplayShortcutCommands();
    // The player in `slot` when he is the bound human training player, connected and valid,
    // with the bound session, while a session runs; none otherwise (the server console too).
    std::optional<players::PlayerRef> ResolveShortcutPlayer(std::int32_t slot);
    // The live commands of the replay-shortcut group.
    std::size_t ShortcutCommandCount() const noexcept { return shortcutHooks_.LiveCount(); }
    const NadesScheduledHandles& ScheduledHandles() const noexcept { return handles_; }
    NadesScheduledHandles& ScheduledHandlesForTesting() noexcept { return handles_; }

    // ---- Lineup data (nades_module_data_responses.cpp) ---------------------------------------
    // The desktop's "nades-data-response" payload (raw JSON text). Considered only while a
    // request of the running session awaits its answer; an answer for another request, match
    // map, round, map or source is ignored and the request keeps waiting for its timeout.
    void HandleDataResponse(std::string_view payload) noexcept;

    // ---- Calls from the plug-in --------------------------------------------------------------
    // The module's inbound desktop messages: "nades-data-response" goes to HandleDataResponse
    // and "nades-debug-export-response" to the debug mode's HandleDebugExportResponse (a missing
    // payload keeps its line), the replay answers to the replay exchange likewise;
    // "nades-pro-bookmark-response" to the favourites' HandleFavoriteResponse.
    // The rows call into this module, which must outlive them.
    std::vector<training::TrainingModuleMessageRow> MessageRows();
    // The bound training player for the desktop's hotkeys (nades_module_shortcuts.cpp): the
    // training player resolved as the module resolves him (a stale binding gives way to the
    // first human), given only when he is the bound one with a complete identity; none while no
    // session runs or nobody can be resolved.
    std::optional<players::PlayerIdentity> FindBoundTrainingPlayer() noexcept;
    // Runs a shortcut action ("nades.addTBot", "nades.addCtBot", "nades.kickBot",
    // "nades.clearEffects", "nades.rethrow", "nades.toggleMarkers", letter case ignored) for
    // `player`, each operation giving its own reply; false, doing nothing, for any other name.
    bool HandleShortcutAction(const players::PlayerIdentity& player,
                              std::string_view action) noexcept;
    // Hides the Nades hint HUD of `slot` (-1 every slot); none is shown yet.
    void HideHintHud(std::int32_t slot, std::int32_t flag) noexcept;
    // The equipment panel's pick for the bound training player, alive on T or CT: the choice is
    // stored and its weapon put into his hands; a failed replacement stores the previous choice
    // back (nades_module_loadout.cpp).
    bool SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                         std::string_view weapon_class, std::string& error) noexcept;
    // One chat line to `slot` through the module's messages. False for an empty text, one over
    // 4096 bytes or holding a NUL byte, before Prepare, or when the HUD refuses it.
    bool SendChatMessage(std::int32_t slot, std::string_view text) noexcept;

    // Both callbacks stored when both are non-empty; otherwise both cleared.
    void SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept;
    void SetDataRequestSender(DataRequestSender sender) noexcept;
    void SetBridgeMessageSender(BridgeMessageSender sender) noexcept;

    // Movement recording and its replay by a bot: nobody is bound, so starting either refuses,
    // ending or stopping changes nothing.
    bool StartReplayRecording(const players::PlayerIdentity& player) noexcept;
    bool EndReplayRecording(const players::PlayerIdentity& player) noexcept;
    bool StartReplayPlayback(const players::PlayerIdentity& player,
                             const training::BotReplayRecording& recording,
                             std::string_view reason) noexcept;
    void StopReplay(std::string_view reason, bool announce) noexcept override;
    bool IsRecording() const noexcept { return replayRecorder_.IsRecording(); }
    bool IsReplayPlaying() const noexcept { return playback_.IsActive(); }
    const std::optional<training::BotReplayRecording>& SavedRecording() const noexcept {
        return replayRecorder_.LastRecording();
    }

    i18n::Localizer* LocalizerPointer() const noexcept { return ctx_.bindings.localizer; }
    // The session's locale ("en" outside a session).
    const std::string& Locale() const noexcept { return ctx_.status.locale; }

    const NadesBindings& Bindings() const noexcept { return ctx_.bindings; }
    const StartCallback& StartTrainingCallback() const noexcept { return callbacks_.start; }
    const StopCallback& StopTrainingCallback() const noexcept { return callbacks_.stop; }
    const DataRequestSender& DataRequestSenderCallback() const noexcept { return dataRequest_; }
    const BridgeMessageSender& BridgeMessageSenderCallback() const noexcept {
        return bridgeMessage_;
    }
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }
    // The lineup markers; Prepare counts its grenade-model registration failures there.
    const NadesMarkerSet& MarkerSet() const noexcept { return markerSet_; }
    const NadesSession& Session() const noexcept { return ctx_.session; }
    const training::PreAimSceneEntities& SceneEntities() const noexcept { return sceneEntities_; }

    // ---- NadesFeatureHost: the module's own answers, the parts' forwarded --------------------
    // The training player, his resolution and input binding (nades_module_training_player.cpp);
    // the input drain (nades_module_input_drain.cpp); the navigation (nades_module_navigation.cpp,
    // nades_module_entry_hud.cpp).
    std::optional<players::PlayerRef> ResolveTrainingPlayer(std::string& error) override;
    void BindTrainingPlayer(const players::PlayerRef& player) override;
    bool BindInputToMovementServices(const players::PlayerRef& player, std::string& error) override;
    void ScheduleInputDrain() override;
    std::string_view GetSelectedLineupId(const players::PlayerRef& player) const override;
    bool IsPlayerOnSelectedLineup(const players::PlayerRef& player) override;
    bool FindLineupById(std::string_view id, std::size_t& cluster_index,
                        std::size_t& item_index) const override;
    void ClearLineupSelection(const std::optional<players::PlayerRef>& player) override;
    void UpdateProximitySelection(const players::PlayerRef& player,
                                  std::string_view reason) override;
    bool MarkClusterTouched(std::size_t cluster_index) override;
    void UnmarkClusterTouched(std::size_t cluster_index) override;
    void CloseMultiItemMenuOfCluster(const players::PlayerRef& player,
                                     std::size_t cluster_index) override;
    void RefreshNavigationHud() override;
    // The whole Nades loadout for the player (nades_module_loadout.cpp): true when it was given,
    // and true without giving anything to a player who cannot carry one (no session or service,
    // a bot, dead or unread life); false with a sentence when the give failed, and false with no
    // sentence while a living T or CT player's PlayerPawn is not there yet (ask again later).
    bool ApplyModuleEntryLoadout(const players::PlayerRef& player, std::string& error) override;
    void ClearActiveInteraction(bool reset_flags) override {
        debugMode_.ClearActiveInteraction(reset_flags);
    }
    // The cross-part resets (nades_module_resets.cpp).
    void ResetPlayerTransientState(std::string_view reason, bool drop_last_projectile) override;
    void ResetLiveThrowCapture() override { liveThrowCapture_.ResetLiveThrowCapture(); }
    void ResetCoordinateCapture(bool clear_active) override {
        coordinateCapture_.ResetCoordinateCapture(clear_active);
    }
    bool ResolveLiveThrowEvent(std::uint64_t window_generation, std::uint64_t throw_sequence,
                               int attempt) override {
        return liveThrowCapture_.ResolveLiveThrowEvent(window_generation, throw_sequence, attempt);
    }
    const NadesLiveThrowWindow* LiveThrowWindow() const override {
        const std::optional<NadesLiveThrowWindow>& window = liveThrowCapture_.Window();
        return window.has_value() ? &*window : nullptr;
    }
    void DropUnsentCoordinateCapture() override { coordinateCapture_.DropUnsentCapture(); }
    void BuildCaptureSaveCandidate(const NadesThrowDebugRecord& record) override {
        coordinateCapture_.BuildCaptureSaveCandidate(record);
    }
    bool IsDebugModeOn() const override { return debugMode_.IsOn(); }
    bool OnDebugMarkerTouch(const entities::EntityOutputEvent& event, bool touching) override {
        return debugMode_.OnDebugMarkerTouch(event, touching);
    }
    void EnsureSpawnTriggerHooks(std::string_view reason) override {
        triggerTouchRouter_.EnsureSpawnTriggerHooks(reason);
    }
    std::optional<players::PlayerRef> ResolveSpawnTriggerActivator(void* activator,
                                                                   std::string& error) override {
        return triggerTouchRouter_.ResolveSpawnTriggerActivator(activator, error);
    }
    bool IsCaptureArmed() const override { return coordinateCapture_.IsCaptureArmed(); }
    bool IsCandidateProjectile(std::uint32_t projectile_handle) const override {
        return coordinateCapture_.IsCandidateProjectile(projectile_handle);
    }
    bool IsLiveThrowPending() const override {
        const std::optional<NadesLiveThrowWindow>& window = liveThrowCapture_.Window();
        return window.has_value() && window->pending.has_value();
    }
    bool TriggerTouchHooksReady() const override {
        return ctx_.status.spawnTriggerOutputsReady && handles_.spawnTriggerStartTouch != 0 &&
               handles_.spawnTriggerEndTouch != 0;
    }
    bool HasBridgeMessageSender() const override { return static_cast<bool>(bridgeMessage_); }
    bool SendBridgeMessage(std::string_view name, std::string_view payload,
                           std::string& error) override;
    void StopDemonstration(std::string_view reason) override {
        demonstration_.StopDemonstration(reason);
    }
    std::optional<players::PlayerIdentity> DemonstrationOwner() const override {
        return demonstration_.Owner();
    }
    void StopAllReplayActivity(std::string_view reason, bool discard_recording) override;
    bool StartReplayPlayback(const players::PlayerIdentity& player,
                             std::string_view reason) override;
    void SaveReplayRecording(const players::PlayerRef& player,
                             const NadesReplaySaveOptions& options) override {
        replayExchange_.SaveReplayRecording(player, options);
    }
    bool IsReplayBotActive() const override {
        return playback_.IsActive() || replayBotAcquisition_.IsPending();
    }
    void PrepareReplayViewer(const std::optional<players::PlayerRef>& owner,
                             const players::PlayerIdentity& bot,
                             const training::BotReplayRecording& recording,
                             players::PlayerTeam team,
                             std::vector<players::PlayerRef>&& existing_bots,
                             std::string_view reason) override {
        replayPlayback_.PrepareReplayViewer(owner, bot, recording, team, std::move(existing_bots),
                                            reason);
    }
    bool CaptureDemonstrationOwner(const players::PlayerRef& player) override {
        return demonstration_.CaptureDemonstrationOwner(player);
    }
    bool OfferDemonstrationBot(const std::optional<players::PlayerRef>& owner,
                               const players::PlayerIdentity& bot,
                               const training::BotReplayRecording& recording,
                               players::PlayerTeam team,
                               std::vector<players::PlayerRef>& existing_bots) override {
        return demonstration_.OfferDemonstrationBot(owner, bot, recording, team, existing_bots);
    }
    std::optional<NadesDemonstrationPlaybackStart> DemonstrationPlaybackStart(
        const players::PlayerRef& owner) const override {
        return demonstration_.DemonstrationPlaybackStart(owner);
    }
    void NoteDemonstrationPlayback(std::uint64_t generation) override {
        demonstration_.NoteDemonstrationPlayback(generation);
    }
    bool CompleteDemonstrationPlayback(
        const training::BotReplayPlaybackStopSummary& summary) override {
        return demonstration_.CompleteDemonstrationPlayback(summary);
    }
    bool FollowProjectile(const players::PlayerIdentity& player, std::string_view reason) override {
        return projectileFollow_.FollowProjectile(player, reason);
    }
    void StopProjectileFollow(std::string_view reason) override {
        projectileFollow_.StopProjectileFollow(reason);
    }
    bool IsProjectileFollowHoldElapsed() const override {
        return projectileFollow_.IsProjectileFollowHoldElapsed();
    }
    std::optional<NadesDemonstrationView> DemonstrationView() const override;
    void TakeDemonstrationRecording(const players::PlayerIdentity& owner,
                                    training::BotReplayRecording&& recording,
                                    std::string_view source) override {
        demonstration_.TakeDemonstrationRecording(owner, std::move(recording), source);
    }
    void ResetCtrlPressSequence() override { navigation_.ctrlPressSequence.Reset(); }
    void ResetProjectileFollowHold() override { projectileFollow_.ClearProjectileFollowHold(); }
    bool IsProjectileFollowRunning() const override {
        return projectileFollow_.Follow().has_value();
    }
    bool IsProjectileFollowHoldArmed() const override { return projectileFollow_.HoldActive(); }
    bool FindThrownProjectile(const players::PlayerIdentity& thrower, std::string_view weapon,
                              ThrownProjectileRecord& record) const override;
    void SetLastThrownProjectileRecord(const ThrownProjectileRecord& record) override {
        flightTracker_.SetLastThrownProjectile(record);
    }
    void ConfigureManualBot(std::string_view reason) override {
        manualBots_.ConfigureManualBot(reason);
    }
    void ApplyManualBotQuota(std::size_t count) override;

  private:
    friend struct vorelix::testing::NadesModuleAccess;

    // ---- Calls into the entity sets and the lineup parts -------------------------------------
    // The marker and spawn marker sets' preparation (nades_module.cpp).
    void PrepareMarkerSchema() noexcept;
    void PrepareProjectileSchema() noexcept;
    void ResetProjectileSchema() noexcept { projectileFields_.Reset(); }
    void ClearCommandWall(std::string_view reason) noexcept {
        commandWalls_.ClearCommandWall(reason);
    }
    void ClearCommandWallEdit(std::string_view reason, bool notify) noexcept override {
        commandWalls_.ClearCommandWallEdit(reason, notify);
    }
    void CleanupAllManualBots(bool kick_all, std::string_view reason) noexcept {
        manualBots_.CleanupAllManualBots(kick_all, reason);
    }
    bool HasManualBotWork() const noexcept { return manualBots_.HasManualBotWork(); }
    void PublishSpawnStatus() noexcept { spawnPoints_.PublishSpawnStatus(ctx_.status); }

    // ---- Loadout (nades_module_loadout.cpp) ---------------------------------------------------
    // The status texts loadoutPrimary, loadoutSecondary and loadoutKnife, the current choices,
    // read again from the loadout service (its defaults without one).
    void RefreshLoadoutChoices() noexcept;
    // One slot's current choice into the player's hands; the same players as the entry loadout
    // receive nothing and get true.
    bool ReplaceLoadoutSlot(const players::PlayerRef& player, training::WeaponSlot slot,
                            std::string& error) noexcept;
    // Stores the choice a loadout menu id names ("primary:N", "secondary:N", "knife:N"): the
    // slot, its label and the weapon's name are set. False with no sentence for an id of no
    // slot, with one for a refused choice.
    bool SelectLoadoutFromMenu(std::string_view id, int& slot, std::string& slot_label,
                               std::string& weapon_name, std::string& error) noexcept;
    bool ApplyLoadoutMenuChoice(const NadesLoadoutMenuId& choice, int& slot,
                                std::string& slot_label, std::string& weapon_name,
                                std::string& error);
    // The counters, the equipment record and the texts after a give or replacement that
    // returned `given`; its result.
    bool FinishLoadoutChange(bool given, const players::PlayerIdentity& identity,
                             std::int32_t pawn_handle,
                             const training::TrainingPlayerLoadout& loadout,
                             std::string& error) noexcept;

    // ---- Chat commands (nades_module_chat.cpp) -----------------------------------------------
    // The module's chat callback while a session runs: Consume for a line the module took (it
    // then stays out of chat), Pass for plain chat and for the commands of anyone the line's
    // step does not serve. A failure inside is recorded as the last error and the line consumed.
    commands::ChatDecision HandleChatCommand(const commands::ChatMessage& message) noexcept;
    // The player's back stack emptied, then page `page` opened for him; a refusal with a
    // sentence is told to him and recorded.
    void OpenMenuFromChat(const players::PlayerRef& player, std::int32_t page) noexcept;
    // The speaker as a registered player of a current session with a valid controller.
    std::optional<players::PlayerRef> ResolveChatSender(
        const players::PlayerIdentity& speaker) noexcept;
    // A nudge of a capture point or the edited wall, or a lineup number at a spot of several.
    commands::ChatDecision HandlePlainChat(const commands::ChatMessage& message,
                                           const NadesChatLine& line);
    // A recognised command: the sender checked, then the step of its route.
    commands::ChatDecision HandleChatLineCommand(const commands::ChatMessage& message,
                                                 const NadesChatLine& line);
    void RunChatDebugCommand(const players::PlayerRef& player, std::string_view text,
                             const NadesChatLine& line);
    // Anyone may ask the debug mode's status; once a training player is bound, only he may
    // switch, clear or export it.
    bool DebugCommandAllowed(const players::PlayerRef& player,
                             std::span<const std::string_view> arguments) const noexcept;
    void RunChatCaptureCommand(const players::PlayerRef& player, std::string_view locale,
                               NadesChatRoute route, const NadesChatLine& line);
    commands::ChatDecision RunChatPlayerCommand(const players::PlayerRef& player,
                                                std::string_view locale, NadesChatRoute route,
                                                const NadesChatLine& line);
    commands::ChatDecision RunChatSubcommand(const players::PlayerRef& player,
                                             std::string_view locale, const NadesChatLine& line);
    void RequestMapFromChat(const players::PlayerRef& player, std::string_view map,
                            const std::string& reply);
    void RequestStopFromChat(const players::PlayerRef& player, std::string_view locale);
    void ToggleCommandWallFromChat(const players::PlayerRef& player, std::string_view locale);
    void ToggleMarkersFromChat(const players::PlayerRef& player, std::string_view locale);
    players::PlayerRef ResolveChatKickRequester(const players::PlayerRef& player) noexcept;
    void RecordChatError(std::string_view text) noexcept;

    // ---- Help, status and the data source (nades_module_status_commands.cpp) ------------------
    // Each answers `player` in chat, in `locale`, every line translated or its English fallback.
    // The two help lines: the menu, map and source words, then reload, stop and the captures.
    void PrintHelp(const players::PlayerRef& player, std::string_view locale) noexcept;
    // The status line (pending map, running, loading data or idle; the map's display name; the
    // source), while a session runs the data and interaction lines, and the bound training
    // player's name; read from BuildStatusSnapshot.
    void PrintStatus(const players::PlayerRef& player, std::string_view locale) noexcept;
    // The lineup data source moves on (official, mine, pro, official) with the target, the
    // focus index and the bookmark filter dropped, and the data asked for again. Without a map
    // only the no-map line is sent. A refused request puts every value back and answers with
    // its sentence, which `error` and the last error keep.
    void ToggleDataSource(const players::PlayerRef& player, std::string_view locale,
                          std::string& error) noexcept;

    // ---- Menu pages and their selections (nades_module_menus.cpp) -----------------------------
    // Opens Nades page `page` (a NadesMenuPage value) for a real player of an active session:
    // his menu keys bound to it for the current map, the page built, its selection callback and,
    // for the multi-item page, the lineup selector drawing it, each stamped with the session, the
    // data generation and the source. True once the menu is open; false with a sentence.
    bool OpenMenuPage(const players::PlayerRef& player, std::int32_t page, std::string& error,
                      ui::MenuOpenOptions options = {}) noexcept;
    // A selection on page `page` opened for `context`: true keeps the menu open and redraws it.
    bool HandleMenuSelection(const ui::MenuSelection& selection, NadesMenuPage page,
                             const players::PlayerRef& context) noexcept;
    // Opens `page` for the player of the selection being handled on `shown`, first pushing
    // `shown` on his back stack when `push`; a failed open empties that stack. Always false.
    bool OpenDeferredMenuPage(const ui::MenuSelection& selection, NadesMenuPage shown,
                              NadesMenuPage page, const players::PlayerRef& player,
                              bool push) noexcept;
    // The back key and the "back" item: the page on top of the player's back stack, with its
    // cursor; with an empty stack his menu closes.
    bool ReopenPreviousMenuPage(const players::PlayerRef& player, std::string& error) noexcept;
    // Every Nades menu of every slot closed, its lease dropped and back stack emptied; the
    // lineup selector closed.
    void CloseMenu() noexcept;
    // The bound training player of `playerSlot`, current, valid and human; none otherwise (a
    // failing look-up's sentence in `error`).
    std::optional<players::PlayerRef> ResolveMenuPlayer(std::int32_t playerSlot,
                                                        std::string& error) noexcept;

    // ---- Neutral calls into the module's own later work and the throw analysis ---------------
    void RefreshStatusDetails(NadesModuleStatus& out) const noexcept { CopyMarkerStatus(out); }
    void RefreshStatusDetails() noexcept { RefreshStatusDetails(ctx_.status); }
    void DropCaptureRecords() noexcept {}
    // What belongs to `player` alone: his follow, last thrown projectile, flight statistics and,
    // for the training player, the R hold.
    void OnPlayerSlotReleased(const players::PlayerRef& player, std::string_view reason) noexcept;

    // ---- Training player (nades_module_training_player.cpp) ----------------------------------
    // Binds the first connected human with a valid controller when nobody is bound.
    void BindFirstHumanPlayer() noexcept;
    void UnbindTrainingPlayer() noexcept;
    // Drops the live throw, the interaction, the Ctrl run, the lineup pose, the input binding
    // and the hold-to-follow of the training player.
    void ResetTrainingPlayerState() noexcept;
    // Delay 0: the next tick, replacing a pending refresh; otherwise after `delay_ms` unless one
    // is pending.
    void SchedulePlayerAvailabilityRefresh(std::string_view reason,
                                           const players::PlayerRef& player,
                                           std::uint64_t delay_ms) noexcept;
    // Two ticks later, replacing whatever is pending.
    void SchedulePlayerAvailabilityRefreshAfterLifecycleEvent(
        std::string_view reason, const players::PlayerRef& player) noexcept;
    // The scheduled refresh's body for session `sessionId`.
    void RunPlayerAvailabilityRefresh(std::uint64_t sessionId, const players::PlayerRef& player,
                                      std::string_view reason, bool after_lifecycle) noexcept;
    // Publishes what the module waits for and starts the navigation once the player is usable.
    void RefreshPlayerAvailability(std::string_view reason) noexcept;
    // True when a respawn was started for the module's entry.
    bool ModuleEntryRespawn(const players::PlayerRef& player, std::string_view reason) noexcept;
    void RetryModuleEntryLoadout(const players::PlayerRef& player) noexcept;
    bool ToggleGrenadePointMarkers(const players::PlayerRef& player, bool& shown,
                                   std::string& error) noexcept;
    void CopyMarkerStatus(NadesModuleStatus& out) const noexcept;
    void CancelAvailabilityRefreshes() noexcept;
    // The availability check's marker step: the cluster markers built when they are owed, or
    // cleared while they are hidden.
    void RefreshAvailabilityMarkers() noexcept;
    // Where one cluster-marker build tells its failures: the status text they go to, whether a
    // failed build still settles the markers-pending flag, and the warning event of a failed
    // build.
    struct ClusterMarkerBuildReport {
        std::string NadesModuleStatus::*failureText = nullptr;
        bool settlePendingOnFailure = false;
        std::string_view failureEvent;
    };
    enum class ClusterMarkerBuild : std::uint8_t { kHidden, kPointsUnavailable, kFailed, kBuilt };
    // The one build of the loaded clusters' markers. Hidden markers are cleared; otherwise the
    // interaction points are prepared (a failure keeps the markers pending) and the markers
    // built: success settles the flag, empties the failure text and hooks the triggers' touches.
    // The marker status is copied into the status record after a build or a clearing; `error`
    // holds the failure's text.
    ClusterMarkerBuild BuildClusterMarkers(const ClusterMarkerBuildReport& report,
                                           std::string& error) noexcept;
    // The entry loadout given ahead of the module's own once the player is alive on his team.
    void PreloadModuleEntryLoadout(const players::PlayerRef& player) noexcept;
    void NotifyPublisherActivity() noexcept;
    // The player of a game event's slot while a session runs, unless a demonstration parked him
    // (nades_module_players.cpp).
    std::optional<players::PlayerRef> ResolveSlotEventPlayer(std::int32_t slot) noexcept;
    bool IsBoundTrainingPlayer(const players::PlayerRef& player) const noexcept;
    void ResetTrainingPlayerForLifecycleEvent() noexcept;

    // ---- Navigation (nades_module_navigation.cpp) ---------------------------------------------
    void RefreshProximity(std::string_view reason) noexcept;
    void ApplyProximitySelection(NadesClusterSelection choice,
                                 const std::optional<players::PlayerRef>& player) noexcept;
    // The active cluster dropped, the multi-item menu closed, the touched clusters and the chosen
    // lineup forgotten, the HUD refresh cancelled; the caller refreshes the snapshot.
    void ClearSelectionState() noexcept;
    void RefreshSelectionSnapshot() noexcept;
    void EnsureProximityHudRefresh() noexcept;
    void CancelProximityHudRefresh() noexcept;
    const NadesItem* GetSelectedClusterItem(std::size_t cluster_index) const noexcept;
    void HideHintHudForPlayer(const players::PlayerRef& player) noexcept;
    bool TeleportToLineup(const players::PlayerRef& player, std::size_t cluster_index,
                          std::size_t item_index, std::string_view reason,
                          std::string& error) noexcept;
    bool LocateTargetLineup(std::string_view reason) noexcept;
    void StoreSelectedLineupPose(const players::PlayerRef& player, const NadesItem& item,
                                 const std::optional<NadesFloatVector3>& position) noexcept;
    bool SelectLineupGrenade(const players::PlayerRef& player, std::string_view weapon_class,
                             std::string& error) noexcept;

    // ---- Lineup entry HUD and multi-item selection (nades_module_entry_hud.cpp) --------------
    void RenderLineupEntryHud(const players::PlayerRef& player, std::size_t cluster_index) noexcept;
    bool CanFollowLastProjectile(const players::PlayerRef& player) const noexcept;
    // Closes the lineup menus of `slot` (-1 every slot).
    void CloseMenus(std::int32_t slot) noexcept;
    // The task id; 0 when it could not be scheduled.
    std::uint64_t QueueOpenMultiItemSelectionMenu(const players::PlayerRef& player,
                                                  std::size_t cluster_index) noexcept;
    void ScheduleMultiItemMenuSelection(const players::PlayerRef& player, std::size_t cluster_index,
                                        std::size_t item_index) noexcept;
    bool SelectClusterItemByIndex(const players::PlayerRef& player, std::int64_t number,
                                  std::string_view reason, std::string& error) noexcept;

    // ---- Interaction points (nades_module_interaction.cpp) ----------------------------------
    // True when the loaded clusters are prepared (`error` then notes pending points).
    bool PrepareLoadedInteractionPoints(std::string& error) noexcept;

    // ---- Keys (nades_module_input_drain.cpp) -------------------------------------------------
    void RunInputDrainPass(std::uint64_t sessionId) noexcept;

    // ---- Lineup data requests (nades_module_data_requests.cpp) -------------------------------
    // Sends the session's request when nothing is loaded or in flight, once the map is the
    // session's and the static surfaces allow; every local failure schedules a local retry.
    void TryRequestData(std::string_view reason) noexcept;
    // The fallback attempt of the next tick, for a first attempt that returned early.
    void ScheduleDataRequestNextFrame(std::string_view reason) noexcept;
    // One pending retry at most; a kind whose streak reached its limit reports the exhaustion
    // ("NADES_DATA_RETRY_EXHAUSTED") and schedules nothing until its streak is reset.
    void ScheduleDataRequestRetry(std::string_view reason, DataRequestRetryKind kind) noexcept;
    // The source switch: the session's data dropped and asked for again under the source the
    // session payload holds. False with a sentence when no map is set or no sender is.
    bool RefreshDataSource(std::string_view reason, std::string& error) noexcept;
    void ScheduleStaticSurfacesBeforeDataRequest() noexcept;
    void CompleteStaticSurfacesBeforeDataRequest(std::uint64_t sessionId) noexcept;
    void ScheduleStaticSurfacesForReadyPlayer() noexcept;
    void CompleteStaticSurfacesForReadyPlayer(std::uint64_t sessionId) noexcept;
    // Active, the bound training player resolved, human, alive and on T or CT.
    bool IsTrainingPlayerReady() noexcept;
    void ResetDataRequestRetries() noexcept;
    void CancelDataRequestRetry() noexcept;
    void CancelDataRequestTimeout() noexcept;
    void RunDataRequestTimeout(std::uint64_t sessionId) noexcept;
    void RunBeforeRequestSurfaces(std::uint64_t sessionId) noexcept;
    void RunReadyPlayerSurfaces(std::uint64_t sessionId) noexcept;
    // One stage of a surface preparation, run for its session on the next tick.
    using SurfaceStage = void (NadesModule::*)(std::uint64_t sessionId) noexcept;
    // False when the tick task could not be scheduled: the caller runs the stage at once.
    bool ScheduleSurfaceStage(std::uint64_t sessionId, SurfaceStage stage) noexcept;
    // The spawn points and their markers, loaded for `reason`.
    void LoadSpawnSurfaces(std::string_view reason) noexcept;
    // The start-up bot clean-up when its session still runs and no manual bot work exists.
    void RunStartupBotCleanup(std::string_view name, std::uint64_t sessionId) noexcept;
    // Whether the engine's map is the session's (non-empty, ASCII case ignored).
    bool IsSessionMapLoaded() const noexcept;
    bool IsSessionCurrent(std::uint64_t sessionId) const noexcept {
        return ctx_.status.active && ctx_.status.sessionId == sessionId;
    }
    // The data-flow warning line with the request counters, the session's map and last error.
    void LogDataWarning(std::string_view event, std::string_view reason) noexcept;
    NadesDataRequestCounters DataRequestCounters() const noexcept;
    // The command wall of the prepared surfaces; a failure with a sentence is the static-surface
    // error.
    void RefreshSurfaceCommandWall(std::string_view reason) noexcept;

    // ---- Lineup data responses (nades_module_data_responses.cpp) -----------------------------
    void ApplyDataResponse(NadesDataResponse&& response) noexcept;
    void RebuildClusterMarkers() noexcept;
    // The request ends with its answer: in flight and awaiting cleared, its timeout cancelled.
    void EndDataRequest() noexcept;
    // The data-response paths: a desktop failure, an applied set (full, or empty after a source
    // switch), and an answer with nothing to apply. They may throw std::bad_alloc before they
    // change anything.
    void ApplyFailedDataResponse(const NadesDataResponse& response);
    void ApplyLoadedDataResponse(NadesDataResponse& response, bool empty_set);
    void ApplyEmptyDataResponse();
    // Tells the bound training player which source was applied; nothing while nobody is bound.
    void AnnounceAppliedDataSource(std::string_view source, const NadesDataSummary& summary,
                                   const NadesDataCounts& counts) noexcept;
    // The whole session's round-start recovery of its markers, spawn markers and command wall.
    void RunRoundStartRecovery(std::uint64_t sessionId) noexcept;

    // The game-event handlers of the start's subscriptions (`user` is the module); round_start
    // goes to the data flow's HandleRoundStart (`context` is the module).
    static void HandleRoundStart(void* event, void* context) noexcept;
    static void OnGrenadeThrownEvent(void* event, void* user) noexcept;
    static void OnGrenadeBounceEvent(void* event, void* user) noexcept;
    static void OnSmokeDetonateEvent(void* event, void* user) noexcept;
    static void OnFlashbangDetonateEvent(void* event, void* user) noexcept;
    static void OnHeDetonateEvent(void* event, void* user) noexcept;
    static void OnMolotovDetonateEvent(const events::PositionEvent& event, void* user) noexcept;
    static void OnPlayerHurtEvent(const events::PlayerHurtEvent& event, void* user) noexcept;
    static void OnPlayerBlindEvent(const events::PlayerBlindEvent& event, void* user) noexcept;
    static void OnBulletImpactEvent(const events::PositionEvent& event, void* user) noexcept;
    static void OnWeaponFireEvent(const events::WeaponFireEvent& event, void* user) noexcept;

    // Start steps (nades_module_session.cpp).
    bool CopySessionPayload(const training::StartTrainingPayload& payload) noexcept;
    bool ResetSessionTexts(const training::StartTrainingPayload& payload) noexcept;
    bool SubscribeSessionEvents(std::string& error) noexcept;
    bool FailStart(std::string_view text, std::string& error, bool stop) noexcept;

    // The throw and replay parts as constructed (the runtime reset).
    // The grenade event fan-outs (nades_module_resets.cpp): grenade_thrown to the live throw
    // capture, the demonstration, the last throw's pose, the coordinate capture, then the
    // flight statistics and the projectile search; grenade_bounce to the flight statistics;
    // smokegrenade_detonate to the follow camera, then the coordinate capture.
    void OnGrenadeThrown(const events::GrenadeThrownEvent& event) noexcept;
    void OnSmokeGrenadeDetonate(const events::GrenadeDetonateEvent& event) noexcept;

    void ResetThrowParts() noexcept;
    // The demonstration's start from the input drain; running out of memory ends it.
    void BeginProReplayGuarded(const players::PlayerRef& player, std::int32_t press_count) noexcept;
    void RegisterScheduledHandlesCleanup() noexcept;
    void RegisterManifestResources() noexcept;
    void CheckGameThread() const noexcept { gameThread_.Check(kName.data()); }

    // Ownership.
    runtime::ModuleResourceScope scope_;
    hooks::HookGroup shortcutHooks_;
    NadesModuleContext ctx_{scope_};
    // Menus.
    NadesLineupHud lineupHud_;
    std::array<ui::MenuSessionHandle, kPlayerSlots> menuSessions_;
    ui::MenuBackStack menuBackStack_;
    // Callbacks.
    training::TrainingControlCallbacks callbacks_;
    DataRequestSender dataRequest_;
    BridgeMessageSender bridgeMessage_;
    // Bots.
    training::TrainingBotProvisioningService cleanupBots_;
    training::TrainingBotProvisioningService replayBots_;
    training::BotReplayPlaybackService playback_;
    // The service's callbacks, handed to the replay playback (bound by Prepare). The service
    // calls them where nothing may throw: running out of memory inside one is logged.
    training::BotReplayDiagnosticCallback playbackDiagnostic_ =
        [this](std::uint8_t severity, std::string_view code, std::string_view message) {
            try {
                replayPlayback_.OnPlaybackDiagnostic(severity, code, message);
            } catch (...) {
                LogReplayEvent("nades-replay-callback-failed", "diagnostic");
            }
        };
    training::BotReplayStopCallback playbackStopped_ =
        [this](const training::BotReplayPlaybackStopSummary& summary) {
            try {
                replayPlayback_.OnPlaybackStopped(summary);
            } catch (...) {
                LogReplayEvent("nades-replay-callback-failed", "stopped");
            }
        };
    training::BotReplayStopCallback playbackCompleted_ =
        [this](const training::BotReplayPlaybackStopSummary& summary) {
            try {
                replayPlayback_.OnPlaybackCompleted(summary);
            } catch (...) {
                LogReplayEvent("nades-replay-callback-failed", "completed");
            }
        };
    // Throw analysis and replays, in their order (each may use the ones before it).
    NearThrowGroundProbe groundProbe_{ctx_, *this};
    // The marker set is bound here before it is constructed; the debug mode uses it only later.
    NadesDebugMode debugMode_{ctx_, *this, groundProbe_, markerSet_};
    ReplayRecorder replayRecorder_{ctx_, *this};
    LiveThrowCapture liveThrowCapture_{
        ctx_, *this, groundProbe_, debugMode_, projectileFields_, replayRecorder_};
    ReplayInputHud replayInputHud_{ctx_, *this, playback_};
    ReplayBotAcquisition replayBotAcquisition_{ctx_, *this, replayBots_};
    ReplayExchange replayExchange_{ctx_, *this, replayRecorder_};
    ReplayPlayback replayPlayback_{
        ctx_,           *this, playback_, replayInputHud_, replayRecorder_, replayBotAcquisition_,
        replayExchange_};
    ProDemonstration demonstration_{ctx_,
                                    *this,
                                    replayPlayback_,
                                    replayExchange_,
                                    replayBotAcquisition_,
                                    replayInputHud_,
                                    replayRecorder_,
                                    replayBots_};
    // Entity sets.
    NadesSpawnStore spawnStore_;
    NadesMarkerSet markerSet_;
    SpawnMarkerSet spawnMarkers_;
    ProjectileSchemaFields projectileFields_;
    training::PreAimSceneEntities sceneEntities_{kResourceOwner};
    // The navigation (its task ids are kept in handles_ with the module's others).
    NadesNavigationState navigation_;
    // Data request.
    NadesDataRequestFlags dataRequestFlags_;
    NadesScheduledHandles handles_;
    // The lineup tools, in their folder's order: each is lent the parts before it.
    ProjectileFlightTracker flightTracker_{ctx_, *this, projectileFields_, handles_};
    ProjectileFollow projectileFollow_{ctx_, *this, projectileFields_, handles_, flightTracker_};
    GrenadePracticeTools practiceTools_{ctx_, *this, flightTracker_};
    BoundaryCapture boundaryCapture_{ctx_, *this, sceneEntities_};
    CommandWalls commandWalls_{ctx_, *this, markerSet_, boundaryCapture_, sceneEntities_};
    ManualNadesBots manualBots_{ctx_, *this, markerSet_, cleanupBots_};
    NadesSpawnPoints spawnPoints_{ctx_, *this, spawnMarkers_, spawnStore_, handles_};
    TriggerTouchRouter triggerTouchRouter_{ctx_,          *this,    markerSet_,
                                           spawnMarkers_, handles_, spawnPoints_};
    CoordinateCapture coordinateCapture_{ctx_, *this, projectileFields_};
    ProFavorites proFavorites_{ctx_, *this};
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::nades
