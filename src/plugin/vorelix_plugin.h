#pragma once
// VorelixPlugin: the one object through which the plug-in host drives the system. It is the
// host's plug-in (ISmmPlugin) and its listener (IMetamodListener), and it owns every service
// by value, so member order fixes construction, wiring and destruction order. Constructing it
// registers nothing with the game and starts no thread.
//
// Threads: everything runs on the game thread (the thread that ran Load), except the desktop
// link's worker and receive threads inside the PluginBridge and what other threads post to the
// dispatcher. Debug builds check the entry points (Load binds the check to its thread, Unload
// lets it go, so a later Load may come from another thread). The seven native hooks (ServerHooks)
// call the plug-in as their ServerHookTarget where the engine calls the hooked functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/envelope_handlers.h"
#include "bridge/plugin_bridge.h"
#include "commands/command_service.h"
#include "engine/kv3/kv3_memory_hook.h"
#include "os/thread.h"
#include "players/player_service.h"
#include "plugin/branding/logo_billboards.h"
#include "plugin/frame/frame_context.h"
#include "plugin/frame/game_frame_pipeline.h"
#include "plugin/hooks/server_hook_target.h"
#include "plugin/hooks/server_hooks.h"
#include "plugin/host/host_api.h"
#include "plugin/menu/training_menu_hub.h"
#include "plugin/notices/training_notices.h"
#include "plugin/players/player_chat_lines.h"
#include "plugin/players/player_spawn_probe.h"
#include "plugin/players/position_chat_command.h"
#include "plugin/plugin_engine.h"
#include "plugin/plugin_entity_services.h"
#include "plugin/plugin_game_events.h"
#include "plugin/plugin_hooks.h"
#include "plugin/plugin_link_report.h"
#include "plugin/plugin_scheduling.h"
#include "plugin/plugin_training.h"
#include "plugin/plugin_ui.h"
#include "plugin/readiness/startup_readiness.h"
#include "plugin/status/capability_list.h"
#include "plugin/status/compatibility_audit.h"
#include "plugin/status/diagnostics_interface.h"
#include "plugin/status/diagnostics_view.h"
#include "plugin/training/pending_map_start.h"
#include "plugin/usercmd/movement_hook_installer.h"
#include "runtime/game_thread_checker.h"
#include "runtime/status.h"
#include "sdk/metamod.h"
#include "sdk/server_game.h"
#include "training/host/training_module_set.h"
#include "training/session/training_availability.h"
#include "training/session/training_module.h"
#include "training/session/training_module_registry.h"

namespace vorelix::plugin {

inline constexpr const char* kPauseRefusedText = "VORELIX does not support pause or hot reload.";
inline constexpr const char* kLateLoadRefusedText =
    "VORELIX does not support late load or hot reload.";

class VorelixPlugin final : public sdk::ISmmPlugin,
                            public sdk::IMetamodListener,
                            public ServerHookTarget,
                            private ReadinessOwner {
  public:
    // `content_pack`: the content pack the plug-in carries (an empty one: the store refuses to
    // open and the KV3 hook and localization stay unavailable). `training_modules` makes the
    // module set the plug-in library links (CreateTrainingModuleSet); one that makes none (or
    // none at all) makes every Load fail with 1101.
    VorelixPlugin(const engine::Kv3ContentPack& content_pack,
                  const training::TrainingModuleSetFactory& training_modules)
        : engine_(content_pack),
          training_(scheduling_.mainScheduler, scheduling_.tickScheduler, hooks_.registry,
                    training_modules, bridge_) {}
    // Releases the seven native hooks before any member goes.
    ~VorelixPlugin();
    VorelixPlugin(const VorelixPlugin&) = delete;
    VorelixPlugin& operator=(const VorelixPlugin&) = delete;

    // ISmmPlugin
    VORELIX_GAME_CALL int GetApiVersion() override { return sdk::kSmmPluginApiVersion; }
    VORELIX_GAME_CALL void DestructorSlot(unsigned flags) override;
    VORELIX_GAME_CALL bool Load(sdk::PluginId id, sdk::ISmmAPI* api, char* error,
                                std::size_t max_length, bool late) override;
    VORELIX_GAME_CALL void AllPluginsLoaded() override;
    VORELIX_GAME_CALL bool Unload(char* error, std::size_t max_length) override;
    VORELIX_GAME_CALL bool Pause(char* error, std::size_t max_length) override;
    VORELIX_GAME_CALL bool Unpause(char* error, std::size_t max_length) override;
    VORELIX_GAME_CALL const char* GetAuthor() override;
    VORELIX_GAME_CALL const char* GetName() override;
    VORELIX_GAME_CALL const char* GetDescription() override;
    VORELIX_GAME_CALL const char* GetURL() override;
    VORELIX_GAME_CALL const char* GetLicense() override;
    VORELIX_GAME_CALL const char* GetVersion() override;
    VORELIX_GAME_CALL const char* GetDate() override;
    VORELIX_GAME_CALL const char* GetLogTag() override;

    // IMetamodListener
    VORELIX_GAME_CALL void OnPluginLoad(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnPluginUnload(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnPluginPause(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnPluginUnpause(sdk::PluginId) override {}
    VORELIX_GAME_CALL void OnLevelInit(const char* map_name, const char* map_entities,
                                       const char* old_level, const char* landmark_name,
                                       bool load_game, bool background) override;
    VORELIX_GAME_CALL void OnLevelShutdown() override;
    VORELIX_GAME_CALL void* OnEngineQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void* OnPhysicsQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void* OnFileSystemQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void* OnGameDllQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void* OnMetamodQuery(const char* name, int* return_code) override;
    VORELIX_GAME_CALL void OnNotice11() override {}
    VORELIX_GAME_CALL void OnNotice12() override {}
    VORELIX_GAME_CALL void OnNotice13() override {}
    VORELIX_GAME_CALL void OnNotice14() override {}

    // ServerHookTarget: the game's hooked entry points.
    // The game frame's pipeline, after the game's own frame. Never lets an exception escape.
    void OnGameFrame(bool simulating, bool first_tick, bool last_tick) noexcept override;
    // Binds the map's entity system again after the game's start-up.
    void OnStartupServer() noexcept override;
    // Hands the PlayerService's auth callback to Steam again (callback 143) while the engine
    // says Steam is active.
    void OnSteamActivated() noexcept override;
    // A session for the slot; a Steam id of 0 is a bot.
    void OnClientConnect(std::int32_t slot, const char* name,
                         std::uint64_t steam_id) noexcept override;
    // A fake player's session; a human's authentication as the engine reports it.
    void OnClientConnected(std::int32_t slot, const char* name, std::uint64_t steam_id,
                           bool fake_player) noexcept override;
    // Binds the engine's user id to the slot's session; for a human, while a map runs, the
    // menu-input refresh 250 ms later (nothing once the map changed).
    void OnClientPutInServer(std::int32_t slot, const char* name, sdk::ClientKind kind,
                             std::uint64_t steam_id) noexcept override;
    // Ends the slot's session and prints the disconnect line.
    void OnClientDisconnect(std::int32_t slot, std::int32_t reason, const char* name,
                            std::uint64_t steam_id) noexcept override;

    // The player handlers. Their sources register them with the plug-in as the context: the
    // typed player_spawn subscription (OnFrameworkPlayerSpawn), the user-command hook's observer
    // and bot override with their filters, and the plug-in's own player_spawn and player_chat
    // listeners. Each returns at once (false where it answers) for a null context; none throws.
    // Game thread, except the user-command four, which run where the game simulates commands.
    static void OnFrameworkPlayerSpawn(std::int32_t player_slot, void* context) noexcept;
    static bool FilterUserCmdObserver(void* context, std::uint64_t key) noexcept;
    static void ObserveUserCmd(void* context, std::uint64_t key,
                               const movement::UserCmdSnapshot& snapshot) noexcept;
    static bool FilterBotUserCmdOverride(void* context, std::uint64_t key) noexcept;
    static bool OverrideBotUserCmd(void* context, std::uint64_t key,
                                   movement::UserCmdSnapshot& snapshot) noexcept;
    // `event` is the engine's game event.
    static void OnPlayerSpawnProbe(void* event, void* context) noexcept;
    static void OnPlayerChat(void* event, void* context) noexcept;

    IVorelixDiagnostics& Diagnostics() noexcept { return diagnostics_; }

  private:
    // Load's steps, in their order. Each returns false only when Load must end: a required
    // step that failed (through FailLoad); an optional one logs its line and returns true.
    void BeginLoad();
    bool RegisterCoreCapabilities(char* error, std::size_t max_length);
    bool BindEngineInterfaces(char* error, std::size_t max_length);
    runtime::Status CreateSchemaSystem(void*& schema_system);
    bool LoadNativeRuntime(char* error, std::size_t max_length);
    bool BindEngineService();
    bool ResolveSchema(char* error, std::size_t max_length);
    bool PrepareEntitySystem();
    bool InstallStartupHookStep(char* error, std::size_t max_length);
    bool PrepareServerSideClients();
    bool PrepareUserCmdHook();
    bool InstallGameEventHookStep();
    bool InstallKv3MemoryStep();
    bool InstallResourceManifestStep(char* error, std::size_t max_length);
    bool LoadLocalizationStep();
    bool InstallGameFrameHookStep(char* error, std::size_t max_length);
    bool InstallClientLifecycleHookStep(char* error, std::size_t max_length);
    bool PrepareEntityServices();
    bool InitializePlayers();
    bool SubscribePlayerLifecycleEvents(char* error, std::size_t max_length);
    bool PrepareMenuHud();
    bool PrepareCommandService(char* error, std::size_t max_length);
    bool PrepareTrainingEvents();
    bool PrepareTrainingModules(char* error, std::size_t max_length);
    bool BindTrainingCoordinator();
    bool RegisterStaticConsoleDeclarations();
    bool RegisterListener();
    bool FinishLoad();
    bool FailLoad(std::uint64_t code, const char* text, char* error, std::size_t max_length,
                  bool undo) noexcept;

    // AllPluginsLoaded, one function per group of steps; false ends it.
    void AttachGameEventListeners();
    bool ReadBridgeConfiguration(std::filesystem::path& path, bridge::PluginBridgeConfig& config);
    void ApplyBridgeConfiguration(const std::filesystem::path& path,
                                  const bridge::PluginBridgeConfig& config);
    bool StartBridgeWorker(const std::filesystem::path& path);

    // ReadinessOwner
    void StopLink() override;
    bool GameFrameHookInstalled() const noexcept override;
    std::uint64_t GameFrameCount() const noexcept override;
    void StartupProbeQueued() noexcept override;

    // Resets: training, the framework (the grouped steps below), the per-Load fields.
    void ReleaseTrainingResources() noexcept;
    void ResetFramework() noexcept;
    void ResetSchedulers() noexcept;
    void ResetSchema() noexcept;
    void ResetGameEvents() noexcept;
    void ResetRuntimeState() noexcept;

    // Player events, probes and the link's traffic on the game thread.
    void SchedulePutInServerRefresh() noexcept;
    void OnTrainingPlayerSpawned(const players::PlayerIdentity& player) noexcept;
    void OnTrainingPlayerTeamChanged(const events::PlayerTeamEvent& event) noexcept;
    void OnTrainingPlayerDied(const players::PlayerIdentity& player) noexcept;
    void RunPlayerSpawnProbe(const void* controller) noexcept;
    void HandlePlayerChat(const PlayerChat& chat) noexcept;
    void TryInstallMovementHook(std::int32_t pawn_handle) noexcept;
    bool MovementHookSettled() const noexcept;
    void HandleBridgeEnvelope(const bridge::InboundEnvelope& received);
    void HandleTrainingHotkeyAction(std::string_view payload);
    void ReportBridgeState();

    // Training, and the role objects' preparation in Load.
    training::TrainingAvailability TrainingAvailabilityNow(std::string_view module);
    training::TrainingModule* ActiveTrainingModule() const noexcept;
    training::TrainingModuleRegistry& TrainingRegistry() noexcept;
    bool ModuleWantsUserCmd(std::uint64_t key) noexcept;
    void EndTrainingMap() noexcept;
    class ModuleControlSteps;
    void SetTrainingHostCallbacks();
    bool StartTrainingFromModule(const training::StartTrainingPayload& payload,
                                 std::string& error) noexcept;
    bool StopTrainingFromModule(std::string& error) noexcept;
    bool PrepareTrainingNotices();
    void PrepareTrainingUsage();
    void PreparePendingMapStart();
    bool PrepareTrainingEquipmentPanel();
    void PrepareTrainingMenuHub();
    bool RegisterTrainingMenuSteps(char* error, std::size_t max_length);
    bool RegisterAuthoringChatCommands();
    bool RegisterGetPosChatCommand();  // ".gp", ".getpos"
    bool PrepareLogoBillboards();
    bool PrepareCompatibilityAudit();
    std::string CompatibilityAuditReportText() const;

    // Map life cycle: the level's start and end, and the framework reset's part, per service.
    void CancelMapScopedTasks() noexcept;
    void ReportMapStarted(std::uint64_t generation);
    void ReportMapTrainingReleased();
    void ReportMapEnded(std::uint64_t generation);
    void StartCenterHtmlMap(std::uint64_t generation) noexcept;
    void EndCenterHtmlMap() noexcept;
    void ResetHudServices() noexcept;
    void StartEntityMap(std::uint64_t generation) noexcept;
    void EndEntityMap() noexcept;
    void ResetEntityServices() noexcept;
    void StartMenuMap(std::uint64_t generation) noexcept;
    void EndMenuMap() noexcept;
    void ResetMenus() noexcept;
    void RefreshMenuHudCapability() noexcept;  // core.menu_hud

    // The game frame's stages, in the order they run (vorelix_plugin_frame_stages.cpp).
    bool RunDispatcherDrain(FrameContext& frame, StageReportFields& fields);
    bool RunEntityReleaseDrain(FrameContext& frame, StageReportFields& fields);
    bool RunTickScheduler(FrameContext& frame, StageReportFields& fields);
    bool RunMainScheduler(FrameContext& frame, StageReportFields& fields);
    bool DrainMenuInput(FrameContext& frame, StageReportFields& fields);
    bool RunMenuService(FrameContext& frame, StageReportFields& fields);
    bool RunCenterHtmlRefresh(FrameContext& frame, StageReportFields& fields);
    bool RunUserDataSync(FrameContext& frame, StageReportFields& fields);  // Steam user data
    bool RunBridgeDrain(FrameContext& frame, StageReportFields& fields);
    bool RunEquipmentPanelRefresh(FrameContext& frame, StageReportFields& fields);
    bool RunBridgeStateReport(FrameContext& frame, StageReportFields& fields);
    bool RunMovementHookInstallProbe(FrameContext& frame, StageReportFields& fields);
    bool RunUserCmdVerdict(FrameContext& frame, StageReportFields& fields);
    bool RunContentPackVerdict(FrameContext& frame, StageReportFields& fields);
    // The content-pack verdict from the hook's status, once a failure was counted
    // (vorelix_plugin_content.cpp).
    void GiveContentPackVerdict();
    // The user-command probe's verdict, once the hook has one; false when it failed closed.
    bool GiveUserCmdVerdict();
    static const std::array<GameFrameStage<VorelixPlugin>, 14> kGameFrameStages;

    // Inbound dispatch: one row per message of kEnvelopeHandlers, in the catalogue's order. Each
    // answers, logs or drops its message as its row says; every text from the desktop that
    // reaches a console line is written in its console-safe form. The table is as long as the
    // inbound catalogue (bridge/envelope_names.h), so a new name changes no size here.
    using EnvelopeHandlerTable =
        std::array<bridge::EnvelopeHandler<VorelixPlugin>, bridge::envelope_name::kInbound.size()>;
    static const EnvelopeHandlerTable kEnvelopeHandlers;
    void HandleTrainingAvailabilityMessage(const bridge::Envelope& envelope);
    void HandleTrainingUsageAckMessage(const bridge::Envelope& envelope);
    void HandleTrainingUsageAccountBoundaryMessage(const bridge::Envelope& envelope);
    void HandleStartTrainingMessage(const bridge::Envelope& envelope);
    void HandleStopTrainingMessage(const bridge::Envelope& envelope);
    void DeliverModuleMessage(const bridge::Envelope& envelope);
    void HandleCoordinateCaptureConfigMessage(const bridge::Envelope& envelope);
    void HandleTrainingHotkeyActionMessage(const bridge::Envelope& envelope);
    void HandleSetLocaleMessage(const bridge::Envelope& envelope);
    void HandleSetLogLevelMessage(const bridge::Envelope& envelope);
    void HandleExecuteClientCommandMessage(const bridge::Envelope& envelope);

    // Members, in the order their construction and destruction must follow. Services that
    // later work brings take their places in this order, under their role's heading.
    PluginEngine engine_;
    PluginEntityServices entities_;
    players::PlayerService players_;     // sessions and the entities behind them
    commands::CommandService commands_;  // console commands and the chat handlers
    PluginGameEvents events_;
    PluginUi ui_;
    bridge::PluginBridge bridge_;  // the desktop link and what its configuration sets
    CompatibilityAudit compatibilityAudit_;
    CapabilityList capabilities_;
    PluginScheduling scheduling_;
    PluginHooks hooks_;
    PluginTraining training_;
    // The training roles: the menu hub (its open menus, back stack, menu-key bindings and
    // debounce), the chat notices (their marks, pending notice, sequence and cooldowns), the
    // start that waited for its map (run once that map is active), the logo billboards (the
    // configured ones, the pending refresh and the authoring preview).
    menu::TrainingMenuHub trainingMenuHub_;
    notices::TrainingNotices trainingNotices_;
    PendingMapStart pendingMapStart_;
    branding::LogoBillboards logoBillboards_;
    // Readiness and the game frame: the Load thread, the decision and start-up probe, the frame
    // counts (the game-frame callback count first) and the pipeline's flags.
    os::ThreadId gameThreadId_ = 0;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
    StartupReadiness readiness_{capabilities_, scheduling_.mainScheduler, &host::Print};
    GameFramePipeline gameFrame_{capabilities_, training_.modules.DeveloperDiagnostics(),
                                 &host::Print};
    // Player probes and commands: the player_spawn read-only probe (the last spawned controller
    // and pawn, its counters), the player_chat lines, the position chat command (".gp",
    // ".getpos"), the user-command hook's install probe (its failed-closed and deferral-logged
    // flags are per Load), the seven native hooks and their registrations in the plug-in's group.
    PlayerSpawnProbe playerSpawnProbe_{players_, capabilities_, &host::Print};
    PlayerChatLines playerChatLines_{players_, &host::Print};
    PositionChatCommand positionCommand_;
    MovementHookInstaller movementHookInstaller_{engine_.movementHook, engine_.entitySystem,
                                                 engine_.playerSchema, capabilities_, &host::Print};
    ServerHooks serverHooks_{hooks_.group, *this, &host::Print};
    // Reports: the link's state as last printed, the connections count last seen by the state
    // report and the capture configuration; the host's status display.
    PluginLinkReport linkReport_;
    DiagnosticsView diagnostics_{capabilities_,
                                 players_,
                                 {training_.coordinator, training_.events, TrainingRegistry(),
                                  [this](std::string_view name, std::string& line) {
                                      return training_.modules.ModuleStatusLine(name, line);
                                  }}};
};

}  // namespace vorelix::plugin
