#pragma once
// DevSceneEditorModule: the in-game scene editor ("DevSceneEditor"). It holds one draft of a
// Prefire, Spray or Sniper scene for the running map and one owner, the player who edits it. With
// the editor enabled (Configure: an absolute scene directory), ".edit prefire|spray <mode>|sniper"
// starts the module through the plug-in's start callback; its owner then captures poses, targets,
// bot groups and paths into the draft, edits them and undoes any edit, all through chat commands
// that end in one EditorAction run by ExecuteEditorAction (hotkeys and HUD clicks enter there
// too).
//
// The module owns two ModuleResourceScopes ("business.devsceneeditor.session": the game-event
// subscriptions and the settings log; "business.devsceneeditor.menu": the HUD's timers) and the
// HookGroup "business.devsceneeditor.commands" (the chat handler and the HUD click subscription,
// which live from Configure to Shutdown), all built from the plug-in's schedulers and hook
// registry, which must outlive it; and its own prop-collision and world-text preview services.
// The pure rules are the kit's (dev/kit/editor_*.h). Member functions live in one file per
// concern: life cycle and the host's surface (dev_scene_editor_module.cpp), the draft's rules
// (dev_scene_editor_draft.cpp), messages (dev_scene_editor_messages.cpp), the chat handler and
// the executor (dev_scene_editor_commands.cpp), captures and edits (dev_scene_editor_capture.cpp),
// undo (dev_scene_editor_undo.cpp), geometry (dev_scene_editor_geometry.cpp), saving
// (dev_scene_editor_save.cpp), the scene files (dev_scene_editor_scene_files.cpp), the world
// previews (dev_scene_editor_previews.cpp), movement recording (dev_scene_editor_recording.cpp),
// replay clean-up (dev_scene_editor_cleanup.cpp), the HUD panel and its menu, computed whole by
// the kit's menu model (dev_scene_editor_hud.cpp), the HUD's clicks and their bindings
// (dev_scene_editor_clicks.cpp), the desktop app's hotkeys (dev_scene_editor_hotkeys.cpp), the
// scene library's requests and answers (dev_scene_editor_library.cpp,
// dev_scene_editor_library_answers.cpp) and the author's equipment
// (dev_scene_editor_equipment.cpp).
//
// Game thread only, checked in debug builds from Prepare to Shutdown; nothing throws out of the
// TrainingModule slots, the chat handler or the host's calls.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/chat_message.h"
#include "dev/dev_scene_editor_state.h"
#include "dev/kit/editor_command.h"
#include "dev/kit/editor_draft.h"
#include "dev/kit/editor_keys.h"
#include "dev/kit/editor_menu_model.h"
#include "entities/prop_collision_service.h"
#include "entities/world_text_preview_service.h"
#include "players/player_identity.h"
#include "runtime/game_thread_checker.h"
#include "runtime/hook_group.h"
#include "runtime/module_resource_scope.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_module.h"
#include "training/session/training_module_message.h"
#include "training/session/training_module_shell.h"
#include "ui/custom_hud_click.h"

namespace vorelix::entities {
class CollisionRulesService;
class EntityTeleportService;
}  // namespace vorelix::entities

namespace vorelix::dev {

class DevSceneEditorModule final : public training::TrainingModule {
  public:
    static constexpr std::string_view kName = "DevSceneEditor";
    static constexpr std::string_view kSessionResourceOwner = "business.devsceneeditor.session";
    static constexpr std::string_view kMenuResourceOwner = "business.devsceneeditor.menu";
    static constexpr std::string_view kCommandHooksOwner = "business.devsceneeditor.commands";
    // The boundary service's owners of the editor's boundary and guide-line previews.
    static constexpr std::string_view kBoundaryOwner = "business.devsceneeditor.boundary";
    static constexpr std::string_view kGuideLineOwner = "business.devsceneeditor.line";
    // The menu scope's clean-up reason of a try session that ends.
    static constexpr std::string_view kPreviewEndedReason = "scene-editor-preview-ended";
    // The money every editing player gets.
    static constexpr std::uint32_t kEditorMoney = 99999;

    using EditorAction = dev::EditorAction;
    using MenuBinding = dev::MenuBinding;
    using StartCallback = training::TrainingStartCallback;
    // Sends a "scene-editor-authoring-request" (payload, error) -> queued.
    using AuthoringSender = std::function<bool(std::string_view payload, std::string& error)>;
    // Called with the slot before the editor opens its menu for it.
    using MenuOpeningCallback = std::function<void(int slot)>;

    DevSceneEditorModule(runtime::MainScheduler& main_scheduler,
                         runtime::TickScheduler& tick_scheduler,
                         hooks::HookRegistry& hook_registry);
    ~DevSceneEditorModule() override;

    // The module host's step: Shutdown, then the services and the game thread, then the two
    // embedded preview services bound (the Schema system, collision rules and teleport go only
    // to them).
    void Prepare(DevSceneEditorServices services, void* schema_system,
                 entities::CollisionRulesService* collision_rules,
                 entities::EntityTeleportService* entity_teleport) noexcept;

    // Stop (plugin-unload), the chat handler and click subscription released, both scopes reset,
    // the try session, the library, the draft and its work, the services, the callbacks and the
    // configuration dropped, the embedded services unbound. Safe on a module never prepared.
    void Shutdown() noexcept;

    // Called once after all plug-ins loaded: the library state reset, the HUD closed, the chat
    // handler and click subscription released; then, when enabled with an absolute `scene_root`
    // (that need not exist yet) and a bound command service, the chat handler registered (and,
    // with a custom HUD, the click subscription): the editor is enabled.
    void Configure(bool enabled, std::filesystem::path scene_root,
                   bool project_tools_enabled) noexcept;

    // Stored even when empty.
    void SetStartCallback(StartCallback start) noexcept { startTraining_ = std::move(start); }
    void SetAuthoringRequestSender(AuthoringSender sender) noexcept {
        sendAuthoringRequest_ = std::move(sender);
    }
    void SetMenuOpenedCallback(MenuOpeningCallback callback) noexcept {
        onMenuOpening_ = std::move(callback);
    }

    // The editor's desktop messages (training_module_message.h): the key assignment
    // ("scene-editor-hotkeys") and the scene library's answers
    // ("scene-editor-authoring-response").
    std::vector<training::TrainingModuleMessageRow> MessageRows();
    // The desktop app's key assignment; false with the reason when the payload is refused.
    bool ApplyHotkeyBindings(std::string_view payload, std::string& error);
    // An answer of the desktop app's scene library (or of its synchronisation status).
    void HandleAuthoringResponse(std::string_view payload) noexcept;

    // TrainingModule.
    std::string_view Name() const noexcept override { return kName; }
    void OnMapBegin(std::string_view map, std::uint64_t mapGeneration) override;
    void OnMapEnd() override;
    bool Start(const training::StartTrainingPayload& payload, bool switchedModule,
               std::uint64_t sessionId, std::string& error) override;
    bool Reconfigure(const training::StartTrainingPayload& payload, std::uint64_t sessionId,
                     std::string& error) override;
    void Stop(training::TrainingStopReason reason) override;
    void OnClientPutInServer(players::PlayerIdentity player, std::int32_t clientKind) override;
    void OnClientDisconnected(players::PlayerIdentity player, std::int32_t reason) override;
    void OnPlayerTeam(const events::PlayerTeamEvent& event) override;
    void OnPlayerDeath(const events::PlayerDeathEvent& event) override;
    bool WantsUserCmdSnapshot(std::uint64_t pawn) override;
    void ObserveUserCmdSnapshot(std::uint64_t pawn,
                                const movement::UserCmdSnapshot& snapshot) override;

    // ---- What the module host and the plug-in read and call ------------------------------------
    bool Enabled() const noexcept { return enabled_; }
    bool ProjectToolsEnabled() const noexcept { return projectToolsEnabled_; }
    const std::filesystem::path& SceneRoot() const noexcept { return sceneRoot_; }
    // The editor's session runs (Start succeeded, no Stop since).
    bool SessionRunning() const noexcept { return active_; }
    const std::optional<players::PlayerRef>& Owner() const noexcept { return owner_; }
    const std::optional<EditorTrySession>& TrySession() const noexcept { return trySession_; }
    // Set only while the editor switches to a trial module for a try.
    bool IssuingTryStart() const noexcept { return switchingForTry_; }
    // Set only while the editor itself starts "DevSceneEditor" (".edit").
    bool IssuingEditorStart() const noexcept { return issuingEditorStart_; }
    // The draft's scene type as a number (1 PreAim, 2 SprayControl, 3 SniperTraining) and map.
    std::uint8_t DraftSceneKind() const noexcept {
        return static_cast<std::uint8_t>(work_.draft.sceneType);
    }
    const std::string& DraftMap() const noexcept { return work_.draft.map; }
    const DraftState& Draft() const noexcept { return work_.draft; }
    const EditorDraftWork& DraftWork() const noexcept { return work_; }
    const EditorHudState& Hud() const noexcept { return hud_; }
    const DevSceneEditorServices& Services() const noexcept { return services_; }
    const StartCallback& StartTrainingCallback() const noexcept { return startTraining_; }
    const AuthoringSender& AuthoringRequestSender() const noexcept { return sendAuthoringRequest_; }
    const MenuOpeningCallback& MenuOpening() const noexcept { return onMenuOpening_; }
    runtime::ModuleResourceScope& SessionScope() noexcept { return sessionScope_; }
    runtime::ModuleResourceScope& MenuScope() noexcept { return menuScope_; }
    hooks::HookGroup& CommandHooks() noexcept { return commandHooks_; }
    entities::PropCollisionService& PropCollision() noexcept { return propCollision_; }
    entities::WorldTextPreviewService& WorldTextPreview() noexcept { return worldText_; }

    // Drops the try session (the host's end of a preview).
    void DiscardTrySession() noexcept { trySession_.reset(); }
    // The host marks the editor's menu closed: the owner goes unless the session runs.
    void MarkMenuClosed() noexcept;
    // Ends the try session: the library preview released first when asked; then, with a try
    // session, the HUD closed, the menu scope cleaned up ("scene-editor-preview-ended"), the
    // session dropped and, while inactive, the owner cleared.
    void EndTrySession(bool release_preview) noexcept;
    // The plug-in core's end of a leaving player's work: when he is the owner, the library state
    // reset with release, the HUD closed and every preview removed.
    void EndEditorWorkForDisconnect(const players::PlayerRef& player) noexcept;
    // The equipment panel's claim: the player becomes the owner when the draft has none.
    void ClaimOwnerForEquipment(const players::PlayerRef& player) noexcept;

    // The HUD (the editor's HUD work): closes, folds. Harmless when nothing is open.
    void CloseEditorHud() noexcept;
    void SetHudFolded() noexcept;
    // The scene library (its own work): releases the active preview; forgets the request in
    // flight (and, with `release`, the status and plan).
    void ReleaseActivePreview() noexcept;
    void ResetLibraryState(bool release) noexcept;
    // The world previews (their own work): the boundary and guide line; every preview.
    void ClearBoundaryPreview() noexcept;
    void ClearAllPreviews() noexcept;

    // An editor hotkey ("editor.player", ...); true when handled (the hotkeys' own work).
    bool HandleHotkeyAction(std::string_view action) noexcept;
    // The author's equipment, the plug-in's equipment panel's three calls: its state (the
    // stored choices the catalogue allows and the catalogue's three lists, all of them); whether
    // the player may open it (the owner, or anyone while the draft has none, alive on T or CT);
    // a pick, stored only once the weapon is in his hands. Refused while the editor's own work
    // runs, on another map and during a try (dev_scene_editor_equipment.cpp).
    bool BuildEquipmentState(training::TrainingLoadoutWeapons& selection,
                             std::vector<training::WeaponCatalogRow>& primary,
                             std::vector<training::WeaponCatalogRow>& secondary,
                             std::vector<training::WeaponCatalogRow>& knife,
                             std::string& error) noexcept;
    bool CheckEquipmentOwner(const players::PlayerRef& player, std::string& error) noexcept;
    bool ApplyEquipmentSelection(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                                 std::string_view weapon_class, std::string& error) noexcept;

    // The diagnostics view: the record, and it as one line of words ("enabled=yes|no
    // active=yes|no owner=SLOT|none type=... map=NAME|none spawn=yes|no targets=N groups=N
    // paths=N boundary=N line=N undo=N suggested=NAME|none saved=FILE|none try=FILE|none
    // geometry=none|boundary|line points=N recording=N|none pending=yes|no previews=N
    // cleanup=N hud=closed|folded|open tab=N page=N request=OPERATION|none
    // status=known|pending|unknown preview=ID|none").
    DevSceneEditorStatus Status() const noexcept;
    std::string StatusLine() const;

  private:
    friend struct DevSceneEditorModuleAccess;

    // ---- Life cycle (dev_scene_editor_module.cpp) ----------------------------------------------
    bool OnGameThread() const noexcept;
    // The current player of a game event's slot; none without a player service or session.
    std::optional<players::PlayerRef> EventPlayer(std::int32_t slot) const noexcept;
    void RunSettingsLog() noexcept;
    // The draft replaced by a default one with the work that belongs to it (another map).
    void DiscardDraftForMap() noexcept;

    // ---- The draft's rules (dev_scene_editor_draft.cpp) ----------------------------------------
    std::string NextFreePathId() const;
    std::optional<std::size_t> ParseTargetNumber(std::string_view text) const noexcept;
    void ValidateSelection() noexcept;
    void ResetDraft(EditorSceneType type, std::string_view map);
    std::string DraftFingerprint() const;
    bool IsDraftModified() const;
    std::string_view CurrentSprayDatasetName() const noexcept;
    bool IsSprayStaticMode() const noexcept;
    bool CheckSprayGroupLimit(std::string& error);
    bool SelectSprayDataset(std::uint8_t modeId, std::string& error);
    bool CheckReorderAllowed(std::string& error);
    // The draft as the text of its scene file (the kit's SerializeDraft), the editor's messages in
    // the owner's locale; changes nothing in the module.
    bool SerializeDraft(std::string_view fileName, std::string_view displayName,
                        std::string_view authoringId, std::string& text, std::string& error) const;

    // ---- Messages (dev_scene_editor_messages.cpp) ----------------------------------------------
    void SendPlayerMessage(std::int32_t slot, std::string_view text) noexcept;
    std::string Localize(const EditorText& text) const;
    std::string LocalizeFormat(const EditorText& text,
                               std::span<const std::string_view> arguments) const;
    std::string LocalizeFormat(const EditorText& text,
                               std::initializer_list<std::string_view> arguments) const;
    void SendHelp(std::int32_t slot) noexcept;
    // The text's localized form sent to `slot`.
    void SendText(std::int32_t slot, const EditorText& text) noexcept;
    // The text's localized form as the error: false.
    bool Fail(const EditorText& text, std::string& error) const;

    // ---- The chat handler and the executor (dev_scene_editor_commands.cpp) ---------------------
    commands::ChatDecision HandleChatCommand(const commands::ChatMessage& message) noexcept;
    bool ParseEditorAction(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                           std::string& error);
    bool ExecuteEditorAction(const EditorAction& action, const players::PlayerRef& player,
                             std::string& error);
    bool ExecuteCommand(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                        std::string& error);
    bool ExecuteEdit(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                     std::string& error);
    bool CheckCheats(std::string& error) const;
    bool ExecuteBotModel(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                         std::string& error);
    bool ExecutePlace(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                      std::string& error);
    bool ExecuteSave(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                     std::string& error);
    bool ExecuteList(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                     std::string& error);
    bool ExecuteLoad(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                     std::string& error);
    bool ExecuteTry(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                    std::string& error);
    bool ExecutePrefireSettings(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                                std::string& error);
    bool ExecutePath(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                     std::string& error);
    bool ExecuteReplayRef(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                          std::string& error);
    void ExecuteEditStatus(const players::PlayerRef& player);
    // The compact status refresh while a recording runs, started or cancelled to match.
    void SyncRecordingRefresh() noexcept;

    // ---- Captures and edits (dev_scene_editor_capture.cpp) -------------------------------------
    bool CapturePoseCommand(const players::PlayerRef& player, std::string& pose,
                            std::string& error);
    bool HandleMark(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                    std::string& error);
    bool InsertPrefireTarget(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                             std::string& error);
    bool MovePrefireTarget(const EditorCommandTokens& tokens, std::string& error);
    bool MoveSprayGroup(const EditorCommandTokens& tokens, std::string& error);
    bool DeleteSprayGroup(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                          std::string& error);
    bool DeleteSniperPath(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                          std::string& error);
    bool TeleportToPrefireTarget(const EditorCommandTokens& tokens,
                                 const players::PlayerRef& player, std::string& error);

    // ---- Undo (dev_scene_editor_undo.cpp) -------------------------------------------------------
    bool PushUndoSnapshot(std::string& error);
    bool Undo(const players::PlayerRef& player, std::string& error);

    // ---- Geometry capture: boundary and guide line (dev_scene_editor_geometry.cpp) -------------
    // The eight boundary and guide-line words.
    bool HandleGeometryCommand(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                               std::string& error);
    // The boundary (Sniper) or guide line (Prefire) drawn through the boundary service: the
    // running capture's points, else the stored ones.
    bool PreviewBoundary(std::string& error);
    // PreviewBoundary with its failure only told to `slot` as the "Preview failed" line.
    void SendPreviewFailure(std::int32_t slot) noexcept;
    // A running capture takes the game events of `slot`: the session runs, the menu is folded
    // and `slot` is the owner's.
    bool GeometryCaptureListensTo(std::int32_t slot) const noexcept;
    // One bullet impact: the next point of the running capture (one per counted shot).
    void OnPointCaptured(const events::PositionEvent& event) noexcept;
    static void OnBulletImpact(const events::PositionEvent& event, void* user) noexcept;
    static void OnWeaponFire(const events::WeaponFireEvent& event, void* user) noexcept;

    // ---- Saving drafts (dev_scene_editor_save.cpp) ----------------------------------------------
    bool SaveScene(std::string_view name, std::string& error);
    bool CheckReplayReference(std::string_view replay, std::string& error);
    // The store's extension (".txt" for Prefire, else ".json") and sub-key (the Spray dataset's
    // name, else empty) of the draft's scene directory.
    // The first free numbered name of `parts` in the draft's directory, above the typed number
    // and every number a scene of the same base holds there; fails on a scene without a sound
    // identity, a full directory or no number left.
    bool NumberNewScene(const SceneNameParts& parts, std::string& fileName,
                        std::string& displayName, std::string& error);

    // ---- Listing, loading, trying and deleting drafts (dev_scene_editor_scene_files.cpp) --------
    bool ListScenes(const players::PlayerRef& player, std::string& error);
    bool LoadScene(std::string_view reference, const players::PlayerRef& player,
                   std::string& error);
    bool TryScene(std::string_view name, std::string& error);
    bool SwitchToTrainingModule(std::string_view fileName, std::string_view displayName,
                                const std::filesystem::path& sceneRootOverride, std::string& error);
    bool DeleteDraft(std::string_view fileName, std::string& error);
    bool RefreshDraftList(std::string& error);
    // The names of the draft's scenes in the store (its type, map and dataset), and one of them
    // read whole.
    bool ListDraftScenes(std::vector<std::string>& names, std::string& error) const;
    bool ReadDraftScene(std::string_view fileName, std::string& text, std::string& error) const;
    // The document of the replay `replay` of the draft's map read whole: a Sniper draft's from the
    // local Sniper replays (".json.gz", else ".json"), any other's from the Spray replays.
    bool ReadDraftReplay(std::string_view replay, std::string& document, std::string& error) const;

    // ---- World previews (dev_scene_editor_previews.cpp) -----------------------------------------
    // Every preview removed and built again from the draft; the first failure told to the owner
    // once.
    void RebuildAllMarkers() noexcept;
    // Creates or replaces the preview of one marker key: a non-solid agent model at the pose, its
    // aim line and its label. A failed preview leaves no entity behind.
    bool PreviewStaticModel(std::string_view key, std::string_view pose, std::string_view model,
                            bool crouching, const std::optional<ScenePoint>& aim,
                            std::string& error);
    // Draws or removes the hide-to-peek arrow of one Spray group.
    bool PreviewSprayRelation(std::size_t groupIndex, std::string& error);
    // The agent models of the bots' and the player spawn's previews (constant texts).
    std::string_view PreviewBotModel() const noexcept;
    std::string_view PreviewPlayerModel() const noexcept;
    // The rebuild's replay steps: the replay `replay` read and its first frame previewed for the
    // group or path `id`; a failure goes to `firstError` when it is still empty.
    void LoadReplayForPreview(std::string_view id, std::string_view replay,
                              std::string& firstError);
    void ReplayStartPose(std::string_view id, const training::BotReplayFrame& frame,
                         std::string& firstError);

    // ---- Movement recording (dev_scene_editor_recording.cpp) -----------------------------------
    // ".record start|end|save [--keep-tail]".
    bool HandleRecordCommand(const EditorCommandTokens& tokens, const players::PlayerRef& player,
                             std::string& error);
    // The pending replay saved under a free name and attached to its group or path.
    bool SaveRecordedReplay(bool keepTail, const players::PlayerRef& player, std::string& error);
    // The next tick's save of a recording that reached the frame limit: only for the same owner
    // and the same pending replay.
    void RunDeferredReplaySave(const players::PlayerRef& owner, std::int64_t createdAtUnixMs);

    // ---- Replay clean-up (dev_scene_editor_cleanup.cpp) -----------------------------------------
    // The name queued (once, in any letter case) for deletion.
    bool AddPendingReplayCleanup(std::string_view replay, std::string& error);
    // The replay names the saved drafts of the map and scene type name.
    bool InspectDraftReplays(std::vector<std::string>& names, std::string& error);
    // One pass: every queued name no draft names any more deleted, the rest kept.
    void CleanupReplays(const players::PlayerRef& player) noexcept;

    // ---- The HUD panel and its menu (dev_scene_editor_hud.cpp) ----------------------------------
    // A layout open: the one open, else a new one with an empty value cache.
    bool OpenEditorHud(std::string& error);
    // Opens the menu expanded for `player` (the first to open it claims the draft), or folds it
    // when it is open.
    bool OpenMenu(const players::PlayerRef& player, std::string& error);
    // One element's text, one class of an element: sent only when the cache holds another value.
    bool SetHudText(std::string_view element, std::string_view text, std::string& error);
    bool SetHudFlag(std::string_view element, std::string_view className, bool on,
                    std::string& error);
    // The sync badge of a library scene's authoring id.
    std::string SyncBadgeText(std::string_view authoringId) const;
    // Who sees the HUD: the try session's player, else the owner.
    std::optional<players::PlayerRef> HudPlayer() const noexcept;
    // The menu computed whole and pushed; the HUD closed when a push fails.
    void RenderMenu() noexcept;
    void RenderCompactStatus() noexcept;
    // What the menu model reads of the editor (valid until the editor changes).
    EditorMenuView MenuView() const;
    // The draft holds work that a replacing action would lose.
    bool HoldsUnsavedWork() const;

    // ---- Clicks and their bindings (dev_scene_editor_clicks.cpp) --------------------------------
    // A click of the editor's layout: checked, mapped to a binding and run one tick later.
    void HandleEditorMenuClick(const ui::CustomHudClick& click) noexcept;
    // What a clicked binding does for `player`.
    void ExecuteMenuBinding(const MenuBinding& binding, const players::PlayerRef& player);
    // The deferred click forgotten, with the last clicked row and its time.
    void CancelPendingClick() noexcept;
    // What an accepted click carries to its tick: the HUD player, the click's layout handle and
    // map generation, the HUD generation at the click, the id, the binding and whether its task
    // id went to pendingClickTask.
    struct DeferredMenuClick {
        players::PlayerRef player;
        std::uint32_t handle = 0;
        std::uint64_t mapGeneration = 0;
        std::uint64_t hudGeneration = 0;
        std::string id;
        MenuBinding binding;
        bool kept = false;
    };
    // The binding a click id stands for now; none when the click is dropped.
    std::optional<MenuBinding> MapEditorMenuClick(std::string_view id) const;
    // The click's tick: dropped when anything moved since, else navigation or the binding.
    void RunDeferredMenuClick(const DeferredMenuClick& click);
    // The entity system's map generation; none without an entity system.
    std::optional<std::uint64_t> CurrentMapGeneration() const noexcept;
    // A type-1 binding's action for `player`, the capture starts one tick later.
    void RunMenuBindingAction(const MenuBinding& binding, EditorAction action,
                              const players::PlayerRef& player);
    void RunDeferredCaptureStart(const players::PlayerRef& player, std::uint64_t mapGeneration,
                                 std::uint64_t hudGeneration, const EditorAction& action);
    // ".path" for a new path (`reset` false, `id` from NextFreePathId), an update or a reset,
    // with the menu's path defaults; the path selected when it succeeds.
    void RunMenuPathBinding(const std::string& id, bool reset, const players::PlayerRef& player);
    // The Lv.1/Lv.2 answer before a "novice_beginner" try or preview.
    void AnswerPreviewChoice(std::string_view modeName, const players::PlayerRef& player);
    // The library tab's list loaded again: the official library's or the map's local drafts;
    // a failure shown as the error line.
    void ReloadLibraryList();
    // `error` (its colour tags removed) as the HUD's error line.
    void ShowMenuError(std::string_view error);
    // A click that threw: "The editor action failed." as the error line, the menu rendered.
    void ReportMenuClickFailure() noexcept;

    // ---- Hotkeys (dev_scene_editor_hotkeys.cpp)
    // -------------------------------------------------- The display of a hotkey binding (in its
    // crouch form when asked); empty when unbound.
    std::string FormatKeyName(std::string_view binding, bool crouch) const;
    // The display of the hotkey that does what `action` does; empty when none does.
    std::string HotkeyLabel(const EditorAction& action) const;
    // Who a hotkey acts for: the try session's player, else the owner, else the first human; none
    // when that reference is no longer current or is a bot.
    std::optional<players::PlayerRef> HotkeyPlayer() noexcept;

    // ---- The scene library's requests (dev_scene_editor_library.cpp) ---------------------------
    // One request to the desktop app's scene library; true when the link took it.
    bool RequestAuthoring(std::string_view operation, std::string_view scene, std::string& error);
    // The synchronisation status of the map's local drafts asked for.
    void RequestSyncStatus() noexcept;
    // The desktop app told that the preview `previewId` is no longer used.
    void SendPreviewRelease(std::string_view previewId) noexcept;

    // ---- The scene library's answers (dev_scene_editor_library_answers.cpp) --------------------
    // A "scene-editor-authoring-response" that is a synchronisation status answer: true when it
    // was one (taken or refused).
    bool HandleSyncStatusResponse(std::string_view payload) noexcept;

    // ---- The author's equipment (dev_scene_editor_equipment.cpp) --------------------------------
    // Whether the author may change his weapons now.
    bool CheckEquipmentAvailable(std::string& error) const;

    runtime::ModuleResourceScope sessionScope_;
    runtime::ModuleResourceScope menuScope_;
    hooks::HookGroup commandHooks_;
    DevSceneEditorServices services_;
    StartCallback startTraining_;
    MenuOpeningCallback onMenuOpening_;
    AuthoringSender sendAuthoringRequest_;
    entities::PropCollisionService propCollision_;
    entities::WorldTextPreviewService worldText_;
    std::filesystem::path sceneRoot_;
    bool enabled_ = false;
    bool projectToolsEnabled_ = false;
    bool active_ = false;
    std::string currentMap_;
    std::string locale_;
    std::optional<players::PlayerRef> owner_;
    std::optional<EditorTrySession> trySession_;
    bool switchingForTry_ = false;
    bool resuming_ = false;
    bool issuingEditorStart_ = false;
    EditorDraftWork work_;
    EditorHudState hud_;
    EditorClickState clicks_;
    EditorLibraryState library_;
    EditorRecordingState recording_;
    EditorGeometryCapture geometry_;
    EditorPreviewSet previews_;
    std::unordered_map<std::string, std::string> hotkeyBindings_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::dev
