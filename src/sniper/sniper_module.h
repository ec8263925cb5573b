#pragma once
// SniperModule: the Sniper training module (duel and cross drills against one target bot that
// walks a point path or replays a recorded movement). The module host builds it once, prepares
// it with the shared services (Prepare, in the host's order, with the content root), hands it
// the start and stop callbacks and the local scene directory, and releases it with Shutdown; the
// coordinator starts, reconfigures and stops its sessions through the TrainingModule slots.
//
// A start checks the twelve services it needs, loads the map's scenario collection (official,
// local, or a scene editor preview), picks the scenario asked for or the next of a shuffled
// TrainingOrder and its first path, applies the sniper server settings, the bot quota guard and
// the Bot AI tree of the difficulty, subscribes to the game events and the chat, kicks the old
// bots, closes the shooting gate and tells the desktop "[Sniper] Training preparing.". A stop
// runs the scope's clean-up (every task, subscription and the four named clean-ups), kicks the
// bots, clears the tree and leaves the module inactive in round idle. A reconfigure that names
// no other scene of the same collection keeps the training order, the path order (cycle,
// history, position snapshots) and the scenario and path in play.
//
// The module owns its ModuleResourceScope (owner "business.sniper"), built from the plug-in's
// schedulers and hook registry, which must outlive it; its path preparation queue, bot
// provisioning, scenario source, replay file store (its worker hands results back through the
// MainThreadDispatcher), replay playback and path mover. Data is grouped in records
// (sniper_session_state.h, sniper_round_state.h, sniper_input_latch.h,
// sniper_prepared_state.h); member functions live in one file per concern: life cycle and stop
// (sniper_module.cpp), start (sniper_module_start.cpp), texts, round state, gates and published
// state (sniper_module_state.cpp), scenario order, path cycle, history and switches
// (sniper_module_navigation.cpp), the developer diagnostics (sniper_module_diagnostics.cpp), the
// training player's entry, ready probes, input binding and input drain
// (sniper_module_entry.cpp), the staged path preparation and the replay recording it loads
// (sniper_module_preparation.cpp, its stage failures in sniper_preparation_failures.h), the
// training player's binding, setup, boundary and movement freeze (sniper_module_player.cpp), the
// target bot's acquisition and setup for a path (sniper_module_bot.cpp), the round's freeze,
// ready and movement countdown with the target hint's glow (sniper_module_round.cpp,
// sniper_target_hint.h), the target's path start and the playback's outcome
// (sniper_module_path_start.cpp, the crouch input in sniper_point_crouch_input.h), its sight of
// the player and the duel (sniper_module_engagement.cpp), the round's events and transition
// (sniper_module_events.cpp), and the operations still to come as seams
// (sniper_module_seams.cpp, each saying which work fills it). Game thread only, checked in debug
// builds from Prepare to Shutdown; the player's user-command slots (13, 14) touch only the atomic
// input latch and the boundary service's constraint of the bound player's command, and the
// bot's (15, 16) run on the game thread with the command they edit; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/chat_message.h"
#include "content/bot_replay_file_store.h"
#include "content/scenario/sniper_scenario.h"
#include "content/sniper_scenario_source.h"
#include "engine/usercmd/user_cmd_bot_writer.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/game_thread_checker.h"
#include "runtime/module_resource_scope.h"
#include "runtime/training_developer_diagnostics.h"
#include "sniper/sniper_chat_command.h"
#include "sniper/sniper_input_latch.h"
#include "sniper/sniper_menu_page.h"
#include "sniper/sniper_path_order.h"
#include "sniper/sniper_point_crouch_input.h"
#include "sniper/sniper_preparation_failures.h"
#include "sniper/sniper_prepared_state.h"
#include "sniper/sniper_round_state.h"
#include "sniper/sniper_session_state.h"
#include "sniper/sniper_target_hint.h"
#include "training/drills/training_order.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_replay_playback_service.h"
#include "training/services/training_bot_provisioning_service.h"
#include "training/services/training_operation_queue.h"
#include "training/services/training_stage_timer.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module.h"
#include "training/session/training_module_shell.h"
#include "ui/menu_back_stack.h"
#include "ui/menu_open_options.h"
#include "ui/menu_service.h"
#include "ui/menu_session_handle.h"

namespace vorelix::commands {
class CommandService;
}  // namespace vorelix::commands
namespace vorelix::content {
class PackedContentStore;
}  // namespace vorelix::content
namespace vorelix::engine {
class EngineService;
class TraceService;
}  // namespace vorelix::engine
namespace vorelix::entities {
class EntitySystem;
}  // namespace vorelix::entities
namespace vorelix::events {
class GameEventService;
struct PlayerDeathEvent;
struct PlayerHurtEvent;
struct PlayerSpawnEvent;
struct PlayerTeamEvent;
}  // namespace vorelix::events
namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::runtime {
class MainThreadDispatcher;
}  // namespace vorelix::runtime
namespace vorelix::training {
class TrainingBotAiProfileService;
class TrainingBotGlowService;
class TrainingBoundaryService;
class TrainingEnvironmentService;
class TrainingEventPublisher;
class TrainingMenuRegistry;
class TrainingPlayerLoadoutService;
}  // namespace vorelix::training
namespace vorelix::ui {
class HudService;
class MenuInputRouter;
class MenuService;
}  // namespace vorelix::ui

namespace vorelix::sniper {

// What Prepare bound, in its argument order; all null (no thread, an empty content root)
// before Prepare and after Shutdown.
struct SniperBindings {
    events::GameEventService* gameEvents = nullptr;
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    ui::MenuService* menus = nullptr;
    ui::MenuInputRouter* menuInput = nullptr;
    const content::PackedContentStore* content = nullptr;
    training::TrainingEventPublisher* publisher = nullptr;
    training::TrainingMenuRegistry* menuRegistry = nullptr;
    training::TrainingPlayerLoadoutService* loadout = nullptr;
    training::TrainingBoundaryService* boundary = nullptr;
    training::TrainingEnvironmentService* environment = nullptr;
    training::TrainingBotAiProfileService* aiProfile = nullptr;
    training::TrainingBotGlowService* glow = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    engine::TraceService* trace = nullptr;
    i18n::Localizer* localizer = nullptr;
    training::TrainingDeveloperDiagnostics* diagnostics = nullptr;
    runtime::MainThreadDispatcher* dispatcher = nullptr;
    std::filesystem::path contentRoot;
    os::ThreadId gameThread = 0;
};

class SniperModule final : public training::TrainingModule {
  public:
    static constexpr std::string_view kName = "SniperTraining";
    static constexpr std::string_view kResourceOwner = "business.sniper";
    static constexpr std::size_t kMenuSlots = 64;
    static constexpr std::uint64_t kMaxQuotaBots = 64;
    static constexpr std::size_t kServerSettingCount = 53;
    // The server settings of every start, in order; the last runs as a bare command.
    static const std::array<std::string_view, kServerSettingCount>& ServerSettings() noexcept;
    // The Bot AI tree of difficulty 0..3 (easy, normal, hard, expert); empty outside.
    static std::string_view BotAiTree(std::int64_t difficulty) noexcept;

    using StartCallback = training::TrainingStartCallback;
    using StopCallback = training::TrainingStopCallback;

    SniperModule(runtime::MainScheduler& main_scheduler, runtime::TickScheduler& tick_scheduler,
                 hooks::HookRegistry& hook_registry);
    ~SniperModule() override;

    // Shutdown first, then binds the services in this order (the content root taken by move),
    // binds the path preparation queue, the bot provisioning, the path mover, the scenario
    // source, the replay file store (with its worker) and the playback service, and registers
    // the four named clean-ups.
    void Prepare(events::GameEventService* game_events, commands::CommandService* commands,
                 engine::EngineService* engine, players::PlayerService* players,
                 ui::HudService* hud, ui::MenuService* menus, ui::MenuInputRouter* menu_input,
                 const content::PackedContentStore* content,
                 training::TrainingEventPublisher* publisher,
                 training::TrainingMenuRegistry* menu_registry,
                 training::TrainingPlayerLoadoutService* loadout,
                 training::TrainingBoundaryService* boundary,
                 training::TrainingEnvironmentService* environment,
                 training::TrainingBotAiProfileService* ai_profile,
                 training::TrainingBotGlowService* glow, entities::EntitySystem* entity_system,
                 engine::TraceService* trace, i18n::Localizer* localizer,
                 training::TrainingDeveloperDiagnostics* diagnostics,
                 runtime::MainThreadDispatcher* dispatcher, std::filesystem::path&& content_root,
                 os::ThreadId game_thread) noexcept;

    // The unload release: stops with plugin-unload, resets the scope and every owned service,
    // lets go of the services and both callbacks and returns the module and its session record
    // to their defaults. Safe on a module never prepared.
    void Shutdown() noexcept;

    // The equipment panel's pick: stored and swapped into the training player's hands at once,
    // the choice rolled back when the weapon cannot be replaced.
    bool SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                         std::string_view weapon_class, std::string& error) noexcept;

    // Each callback stored as handed over, empty or not.
    void SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept;

    // Where local scenes live (AllPluginsLoaded: the link configuration's sceneDataDir; empty
    // when it names none): the scenario root when a start is no editor preview. Kept across
    // resets: the configuration outlives a Load.
    void SetSceneDirectory(std::filesystem::path directory) noexcept {
        sceneDirectory_ = std::move(directory);
    }
    const std::filesystem::path& SceneDirectory() const noexcept { return sceneDirectory_; }

    // TrainingModule.
    std::string_view Name() const noexcept override { return kName; }
    void OnMapBegin(std::string_view map, std::uint64_t mapGeneration) override;
    void OnMapEnd() override;
    bool Start(const training::StartTrainingPayload& payload, bool switchedModule,
               std::uint64_t sessionId, std::string& error) override;
    bool Reconfigure(const training::StartTrainingPayload& payload, std::uint64_t sessionId,
                     std::string& error) override;
    // The same steps for every reason; the reason names the scope's clean-up. Never fails.
    void Stop(training::TrainingStopReason reason) override;
    training::TrainingPlayerStatus GetTrainingPlayerStatus() override;
    // Slots 8 to 12 stay the base's: the module subscribes to its game events itself.
    bool WantsUserCmdSnapshot(std::uint64_t pawn) override;
    void ObserveUserCmdSnapshot(std::uint64_t pawn,
                                const movement::UserCmdSnapshot& snapshot) override;
    bool WantsBotUserCmdOverride(std::uint64_t pawn) override;
    bool OverrideBotUserCmd(std::uint64_t pawn, movement::UserCmdSnapshot& snapshot) override;
    bool HandlesMenuInput(std::int32_t playerSlot) override;
    bool ToggleMenu(std::int32_t playerSlot, std::string& error) override;
    bool MenuBack(std::int32_t playerSlot, std::string& error) override;

    // The module's status as one line of key=value words, the simulator's `module
    // SniperTraining` view: active, session, map, round (the round state's name), scenario,
    // scenarioNumber (index + 1, 0 without one), scenarioCount, path, difficulty, player and bot
    // (slots, none without one), lastError (texts through training::StatusTextWord), playerReady,
    // preparing (a staged path preparation runs), replayLoad (idle or pending), botReady (the
    // training bot is prepared for the path), frozen (the module holds players' movement),
    // roundsWon and roundsLost (the round outcomes since Prepare).
    std::string StatusLine() const;

    const SniperBindings& Bindings() const noexcept { return bindings_; }
    const SniperSessionState& State() const noexcept { return state_; }
    const StartCallback& StartTrainingCallback() const noexcept { return callbacks_.start; }
    const StopCallback& StopTrainingCallback() const noexcept { return callbacks_.stop; }
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }
    const runtime::ModuleResourceScope& ResourceScope() const noexcept { return scope_; }
    std::int64_t BotAiDifficulty() const noexcept { return botAiDifficulty_; }
    const content::SniperScenarioFile& Scenarios() const noexcept { return scenarios_; }

  private:
    friend struct SniperModuleAccess;

    // ---- Life cycle and stop (sniper_module.cpp) ----------------------------------------
    void RegisterResourceCleanups() noexcept;
    // Kicks every bot when `run`, forgets the training bot and resyncs the quota to 0.
    void CleanupAllBots(bool run) noexcept;
    void ClearBotAiProfile() noexcept;
    void CloseAllMenus() noexcept;
    // The published player or bot back to no one.
    void ResetPublishedPlayer() noexcept;
    void ResetPublishedBot() noexcept;
    // The player's and the bot's flags and published identities cleared (start and stop).
    void ResetSessionParticipants() noexcept;
    // The player's entry back to none under way (its countdown's generation moved on, no respawn
    // asked for) and what was prepared for it dropped: loadout, player, bot and replay.
    void ResetEntryPreparation() noexcept;
    // The five staleness counters of the session (bot, path preparation, replay load,
    // transition, round) each moved on.
    void RaiseSessionGenerations() noexcept;
    // The loaded collection, the selection, the order and the path order back to empty.
    void ClearScenarioCollection() noexcept;

    // ---- Start (sniper_module_start.cpp) --------------------------------------------------
    bool StartTrainingSession(const training::StartTrainingPayload& payload, bool switchedModule,
                              std::uint64_t sessionId, bool reconfigure, std::string& error);
    bool LoadScenarioCollection(const training::StartTrainingPayload& payload, std::string& error);
    // The services a start needs that are not bound, in the check's order, ", "-joined.
    std::string MissingDependencies() const;
    bool ApplyServerSettings(std::string& error) noexcept;
    bool ApplyBotQuotaGuard(std::string& error) noexcept;
    bool SubscribeSessionEvents(std::string& error) noexcept;
    // Steps 8 to 11 failed: the error kept, the tree cleared; always false.
    bool FailStartSetup(const std::string& error) noexcept;
    void ResetSessionForStart(std::uint64_t sessionId, bool switchedModule, bool reconfigure);
    void RunStartupBotCleanup(std::uint64_t sessionId) noexcept;
    void SyncBotQuota(std::uint64_t count, std::string_view reason) noexcept;

    // ---- Texts, round state, gates and published state (sniper_module_state.cpp) ----------
    void SendChatText(std::int32_t slot, std::string_view text) noexcept;
    void SendCenterText(std::int32_t slot, std::string_view text) noexcept;
    void ReportSurfaceFailure(std::string_view text) noexcept;
    void SetRoundState(SniperRoundState state) noexcept;
    std::string ResolveLocale(const training::StartTrainingPayload& payload) const;
    void SyncLoadoutChoice() noexcept;
    const content::SniperScenario* ActiveScenario() const noexcept;
    const content::SniperPath* ActivePath() const noexcept;
    bool ApplyBotAiProfile(std::string& error) noexcept;
    void SetBotShootingGate(bool enabled, std::string_view reason) noexcept;
    void PublishActiveState() noexcept;
    void PublishProgress(std::int32_t percent, std::string_view message) noexcept;
    void RecordPlayerSetupFailure(std::string_view detail) noexcept;
    void RecordBotSetupFailure(std::string_view detail) noexcept;
    void LogEvent(std::string_view code, std::string_view detail) const noexcept;
    bool SelectPath(std::uint64_t path_index, std::string& error) noexcept;
    // ---- Developer diagnostics (sniper_module_diagnostics.cpp) ---------------------------
    // The developer's chat line naming the path a round is about to use, once per session,
    // scenario and path, to the bound human training player while diagnostics are on.
    void ShowDevPathLine(const content::SniperScenario& scenario, const content::SniperPath& path,
                         std::uint64_t path_index) noexcept;
    void TraceStep(std::string_view operation, std::string_view stage, std::string_view step,
                   std::int64_t duration_ns, std::string_view reason,
                   const content::SniperScenario* scenario, const content::SniperPath* path,
                   const players::PlayerRef* player, const players::PlayerRef* bot,
                   std::string_view result) noexcept;
    void ReportSlowOperation(std::string_view operation, std::int64_t duration_ns,
                             std::span<const training::DiagnosticField> fields) noexcept;
    // One step line of the movement freeze (`stage` "round-freeze-player") or its restore
    // ("round-freeze-restore"): step, result, reason, path, flow, the player's slot and user id.
    void ReportFreezeStep(std::string_view stage, const players::PlayerRef& player,
                          std::string_view reason, std::string_view operation,
                          std::string_view step, std::int64_t duration_ns,
                          std::string_view result) noexcept;
    // The developer's line of the training player put on the scenario's spawn (`source`
    // "module-entry" or "player-spawn"; `reason` only when given).
    void ShowDevPlayerTeleport(std::string_view source, const players::PlayerRef& player,
                               std::string_view reason,
                               const training::TrainingPose& spawn) noexcept;
    // One restore step of the frozen `player`, released for `reason`.
    void ReportRoundFreezeRestoreStep(const players::PlayerIdentity& player,
                                      std::string_view reason, std::string_view operation,
                                      std::string_view step, std::int64_t duration_ns,
                                      std::string_view result) noexcept;

    // ---- Scenario order and path switching (sniper_module_navigation.cpp) ------------------
    bool SelectScenario(std::uint64_t index, std::string& error) noexcept;
    void ClearPathOrder() noexcept;
    void RebuildPathOrder(const content::SniperScenario& scenario,
                          std::optional<std::string_view> avoid) noexcept;
    void EnsurePathOrder(const content::SniperScenario& scenario) noexcept;
    std::optional<std::uint64_t> NextPathIndex(const content::SniperScenario& scenario) noexcept;
    std::vector<std::string> PathOrderWithFirst(const content::SniperPath& path) const;
    void ResetPathHistory() noexcept;
    void BindPathHistory(const content::SniperScenarioFile& collection) noexcept;
    void RecordPathHistory(const content::SniperScenarioFile& collection,
                           const content::SniperScenario& scenario,
                           const content::SniperPath& path) noexcept;
    bool PeekPathHistoryForward(const content::SniperScenarioFile& collection,
                                PathSwitchRequest& request) noexcept;
    bool SwitchScenario(const players::PlayerRef& player, training::TrainingOrderStep step,
                        std::string_view reason, std::string& message) noexcept;
    bool ApplyPathSwitch(const players::PlayerRef& player, const PathSwitchRequest& request,
                         std::string_view reason, std::string& message) noexcept;
    bool ScenarioDiffersFromFrozen(const content::SniperScenario& scenario) const noexcept;
    void RememberFrozenScenario(std::string_view scenario_id) noexcept;
    // The module's one engine for the path cycles, seeded from the os random source on first
    // use.
    std::mt19937_64& DrawEngine() noexcept;
    // What a reconfigure carries over its stop: the collection, the training order, the path
    // order and the scenario and path in play.
    struct KeptScenarioOrder {
        content::SniperScenarioFile collection;
        training::TrainingOrder order;
        SniperPathOrder paths;
        std::uint64_t scenarioIndex = 0;
        std::uint64_t pathIndex = 0;
    };
    // Before a reconfigure's stop: the running session's order when a scenario and a path are
    // in play (moved out; the stop then finds them empty).
    std::optional<KeptScenarioOrder> TakeScenarioOrder() noexcept;
    // After the reconfigure's collection loaded: the kept order takes the fresh one's place
    // when the collection has the same map and scenario ids in the same order, `requested` (the
    // payload's scene) is none or the kept scenario, and the kept path still exists. False with
    // the selection's error only when selecting the kept scenario or path failed.
    bool RestoreScenarioOrder(KeptScenarioOrder& kept, std::optional<std::string_view> requested,
                              std::string& error) noexcept;

    // ---- Entry and input (sniper_module_entry.cpp) ---------------------------------------
    // The player and bot ready probes: one pending of each kind, 250 ms ahead on the scope's
    // wall-clock group, carrying the session id.
    void ScheduleTrainingPlayerReadyProbe() noexcept;
    void ScheduleTrainingBotReadyProbe() noexcept;
    void ProbeTrainingPlayerReady() noexcept;
    void ProbeTrainingBotReady(std::uint64_t session_id) noexcept;
    // `trainingPlayer_` = the player (user id -1), bound, published; ready only when `ready`.
    void BindTrainingPlayer(const players::PlayerIdentity& player, bool ready) noexcept;
    // The 3, 2, 1 centre texts and the entry task of a fresh start or module switch.
    void ScheduleModuleEntryCountdown(const players::PlayerIdentity& player) noexcept;
    void ShowModuleEntryCountdown(std::uint64_t session_id, std::uint64_t generation,
                                  const players::PlayerIdentity& player, std::int32_t seconds,
                                  const std::string& locale) noexcept;
    void FinishModuleEntryCountdown(std::uint64_t session_id, std::uint64_t generation,
                                    const players::PlayerIdentity& player) noexcept;
    bool BindTrainingPlayerInput(const players::PlayerRef& player, std::string& error) noexcept;
    void UpdateMovementArm() noexcept;
    void ClearInputBinding() noexcept;
    // The 2-tick input drain (once per session) and its body.
    void ScheduleInputDrain() noexcept;
    void RunInputDrain(std::uint64_t session_id) noexcept;

    // ---- Staged path preparation (sniper_module_preparation.cpp) ---------------------------
    bool QueueActivePathPreparation(const players::PlayerIdentity& player, std::string_view reason,
                                    std::optional<std::uint64_t> path_index,
                                    std::string& error) noexcept;
    bool QueueBotPathPreparation(const players::PlayerIdentity& player, std::string_view reason,
                                 std::string& error) noexcept;
    void CancelPathPreparation(std::string_view reason) noexcept;
    // The staleness rule of every stage and both load callbacks.
    bool IsPathPreparationCurrent(const PathPreparationTicket& ticket) const noexcept;
    // The live training player test: the session lookup, then a valid, living human on T or
    // CT. False with the first failing check's text (empty when a check wrote none).
    bool CheckLiveTrainingPlayer(const players::PlayerIdentity& player,
                                 std::string& error) noexcept;
    // A stage's player check: the session lookup, traced as the stage's "refresh-player" step
    // (`operation`, `stage`), then the live check. False with the failing check's text, empty
    // when it wrote none. Needs a bound player service.
    bool RefreshPreparationPlayer(const PathPreparationTicket& ticket, std::string_view operation,
                                  std::string_view stage, const training::TrainingStageTimer& timer,
                                  const content::SniperScenario* scenario,
                                  const content::SniperPath* path, std::string& error) noexcept;
    // The five stage queuers: the ticket's stage appended to the queue, or false with the
    // stage's stale, queue, scheduling or allocation text.
    bool QueueQueuedPathPreparationAfterReplay(PathPreparationTicket ticket,
                                               std::string& error) noexcept;
    bool QueueQueuedPathPreparationPlayerBoundaryStage(PathPreparationTicket ticket,
                                                       std::string& error) noexcept;
    bool QueueQueuedPathPreparationBotStage(PathPreparationTicket ticket,
                                            std::string& error) noexcept;
    bool QueueQueuedPathPreparationBotApplyStage(PathPreparationTicket ticket,
                                                 std::string& error) noexcept;
    bool QueueQueuedPathPreparationFreezeStage(PathPreparationTicket ticket,
                                               std::string& error) noexcept;
    // The stage bodies but the player stage's (sniper_module_player.cpp).
    void RunPathPreparationBegin(const PathPreparationTicket& ticket,
                                 std::optional<std::uint64_t> path_index) noexcept;
    void RunPathPreparationReplayStage(const PathPreparationTicket& ticket) noexcept;
    void RunPathPreparationPlayerBoundaryStage(const PathPreparationTicket& ticket) noexcept;
    void RunPathPreparationBotStage(const PathPreparationTicket& ticket) noexcept;
    void RunPathPreparationBotApplyStage(const PathPreparationTicket& ticket) noexcept;
    void RunPathPreparationFreezeStage(const PathPreparationTicket& ticket) noexcept;
    void CompletePathPreparation(std::uint64_t generation) noexcept;
    // A stage that leaves nothing queued behind it: "path-ready", then the preparation complete.
    void FinishPathPreparation(const PathPreparationTicket& ticket) noexcept;
    // A stage's failure through its row: the row's event and probes, and `given` as the detail
    // unless it is empty (then the row's own).
    void FailPreparationStage(const PathPreparationTicket& ticket, SniperPreparationFailure id,
                              std::string_view given) noexcept;
    void FailPathPreparation(std::uint64_t generation, std::string_view code,
                             std::string_view message, bool schedule_player_probe,
                             bool schedule_bot_probe) noexcept;
    // The whole preparation in one call, for point paths; false with state_.lastError.
    bool PrepareActivePathSync(const players::PlayerIdentity& player, std::string_view reason,
                               std::optional<std::uint64_t> path_index) noexcept;
    // The replay recording of the active path: the store's cache, or its worker's load with the
    // 5 s watchdog; the prepared record and its lookup.
    std::string_view ReplayLookupMap() const noexcept;
    bool TryUseCachedActiveReplayRecording(const content::SniperPath& path,
                                           std::string& error) noexcept;
    bool QueueAsyncActiveReplayRecordingLoad(const PathPreparationTicket& ticket,
                                             const content::SniperPath& path,
                                             std::string& error) noexcept;
    void HandleReplayLoadCompleted(const ReplayLoadContext& load,
                                   training::BotReplayLoadResult&& result) noexcept;
    void HandleReplayLoadWatchdog(const ReplayLoadContext& load) noexcept;
    bool StorePreparedReplayRecording(const content::SniperPath& path, std::string_view map,
                                      std::string_view replay_name,
                                      std::shared_ptr<const training::BotReplayRecording> recording,
                                      std::string& error) noexcept;
    const training::BotReplayRecording* FindPreparedReplayRecording(
        const content::SniperPath& path) const noexcept;
    // A stage's slow-operation report: fields stage, reason and trainingPath (the path id).
    void ReportPreparationStage(std::string_view operation, std::string_view stage,
                                std::string_view reason, std::int64_t duration_ns) noexcept;

    // ---- The training player (sniper_module_player.cpp) -----------------------------------
    bool ResolveTrainingPlayer(players::PlayerIdentity& out, std::string& error) noexcept;
    void RunPathPreparationPlayerStage(const PathPreparationTicket& ticket) noexcept;
    bool PrepareTrainingPlayerForPath(const players::PlayerIdentity& player,
                                      const content::SniperScenario& scenario,
                                      const content::SniperPath& path, std::string_view reason,
                                      std::string& error, bool activate_boundary,
                                      bool scenario_changed) noexcept;
    bool CanPreserveTrainingPlayer(const players::PlayerIdentity& player,
                                   const content::SniperScenario& scenario) noexcept;
    bool PreserveTrainingPlayerForPath(const players::PlayerIdentity& player,
                                       const content::SniperScenario& scenario,
                                       const content::SniperPath& path, std::string_view reason,
                                       std::string& error) noexcept;
    void RecordPreparedPlayerState(const players::PlayerIdentity& player,
                                   const content::SniperScenario& scenario,
                                   const content::SniperPath& path) noexcept;
    void ActivatePathBoundary(const players::PlayerIdentity& player,
                              const content::SniperScenario& scenario,
                              const content::SniperPath& path, std::string_view reason) noexcept;
    bool ReplaceTrainingPlayerSlotWeapon(const players::PlayerIdentity& player,
                                         training::WeaponSlot slot_kind,
                                         std::string& error) noexcept;
    // Movement held (move type 6) or given back (move type 2); each frozen player listed once.
    void FreezePlayerMovement(const players::PlayerRef& player, std::string_view reason) noexcept;
    void RestorePlayerMovement(std::string_view reason,
                               std::optional<players::PlayerIdentity> keep = std::nullopt) noexcept;
    // One timed step of freezing `player` for `reason` (stage "round-freeze-player").
    void TraceFreezePlayerStep(const players::PlayerRef& player, std::string_view reason,
                               std::string_view operation, std::string_view step,
                               std::int64_t duration_ns, std::string_view result) noexcept;

    // ---- The training bot (sniper_module_bot.cpp) ----------------------------------------
    // The bound bot while it is a valid current bot session; else unbound and the first listed
    // bot bound instead. False with an empty error when no bot is there.
    bool ResolveTrainingBot(players::PlayerIdentity& out, std::string& error) noexcept;
    // One step towards a bot ready for `path`; true with the bot pending while the game must
    // act (a request, a team switch, a respawn), the bot ready probe then calls again. Errors go
    // to state_.lastBotError.
    bool EnsureTrainingBot(const players::PlayerIdentity& player, const content::SniperPath& path,
                           std::string_view reason, players::PlayerIdentity* out_bot,
                           bool apply_mode) noexcept;
    // The 3 s request watchdog: a request never answered allows the next probe a new one.
    void HandleBotRequestTimeout(std::uint64_t bot_generation, std::uint64_t session_id) noexcept;
    // The agent model, then a replay path's playback preparation or a point path's equipment
    // and placement facing the player. `weapon_out` (may be null) gets the point path's weapon.
    bool PrepareTrainingBotForPath(const players::PlayerIdentity& bot,
                                   const players::PlayerIdentity& player,
                                   const content::SniperPath& path, std::string_view reason,
                                   std::int32_t* weapon_out, std::string& error) noexcept;
    void RecordPreparedBotState(const players::PlayerIdentity& bot,
                                const content::SniperScenario& scenario,
                                const content::SniperPath& path,
                                std::int32_t weapon_handle) noexcept;
    // The weapon the preparation gave `bot` selected, while the prepared record still holds.
    bool SelectPreparedBotWeapon(const players::PlayerIdentity& bot,
                                 const content::SniperPath& path, std::string& error) noexcept;

    // ---- The round flow (sniper_module_round.cpp) ----------------------------------------
    // Preparing to frozen: the players held two seconds ("2", "1") while the target glows,
    // then ready waiting for a movement key. False with state_.lastBotError.
    bool StartRoundFreeze(const players::PlayerRef& player, const players::PlayerRef& bot,
                          const content::SniperPath* path, std::string_view reason) noexcept;
    // Preparing to ready ("Starting automatically"), then the movement countdown at once.
    bool MakeRoundReadyWithoutFreeze(const players::PlayerRef& player,
                                     const players::PlayerRef& bot,
                                     std::string_view reason) noexcept;
    void ShowFreezeCountdown(std::uint64_t round, std::uint64_t value) noexcept;
    void CompleteRoundFreeze(std::uint64_t round) noexcept;
    void ShowRoundReady(std::string_view reason, bool wait_for_movement_key) noexcept;
    void StartRoundStartGlowRefresh(const players::PlayerRef& bot,
                                    std::string_view reason) noexcept;
    void RoundStartGlowRefreshTick(std::uint64_t session_id, std::uint64_t round) noexcept;
    void RefreshRoundStartGlow(std::uint64_t round) noexcept;
    // The glow ticker cancelled and the target hint cleared.
    void StopRoundStartGlow() noexcept;
    // Ready to countdown: "Enemy incoming", then the target's start 1000..2500 ms later.
    void StartMovementCountdown() noexcept;
    void StartTargetMovement(std::uint64_t round) noexcept;
    // The countdown's player (valid, alive, on T or CT) and bot (prepared, valid, alive). A
    // missing one resets the round to wait for him ("movement-countdown-wait-player" or
    // "-wait-bot", logged when `log_events`) and arms the ready probes; false then.
    bool CheckCountdownParticipants(bool log_events, players::PlayerIdentity& player,
                                    players::PlayerIdentity& bot) noexcept;

    // ---- Round events and transitions (sniper_module_events.cpp) --------------------------
    // The round's one outcome: the path cycle moved on after a success, everything the round
    // ran cancelled, restart_scheduled, the desk told, and RunRoundTransition a second later.
    // `detail_key` is logged as given: a result key ("sniper.result.targetStateInvalid") or a
    // plain code ("target-state-invalid"). Ignored while a transition is pending.
    void ScheduleRoundTransition(bool succeeded, std::string_view detail_key,
                                 std::string_view reason, bool keep_crouch_input) noexcept;
    // Once per round on a cross path: "cross-round-damage" with the outcome, the reason and the
    // damage the player dealt the target.
    void LogCrossRoundDamage(bool succeeded, std::string_view reason) noexcept;
    // The next round: the history's next entry, the next scenario after a completed cycle, or
    // the cycle's first path; a dead player is respawned first and the spawn continues.
    void RunRoundTransition(std::uint64_t session_id, std::uint64_t generation) noexcept;
    // The transition's end when the player is gone or off the teams: the round reset and the
    // ready probes armed to wait for him.
    void WaitForTransitionPlayer(std::string_view error) noexcept;
    void ResetRoundRuntime(std::string_view reason) noexcept;
    // The decal clean-up for the bound training player when `player` is he and human.
    void ClearTrainingPlayerDecals(const players::PlayerRef& player) noexcept;
    // The spawned training player to the scenario's spawn (held again when the scenario changed
    // since the last freeze while a transition waits). False when he is not the one, not ready
    // or the move failed.
    bool TeleportTrainingPlayerOnSpawn(std::int32_t slot, std::string_view reason) noexcept;
    // The transition that waited for the player's respawn, two ticks after his spawn.
    void ScheduleRoundTransitionAfterPlayerSpawn(std::int32_t slot) noexcept;
    // The kill's hit group named to the player in chat (cross paths).
    void SendCrossHitGroup(std::int32_t hit_group) noexcept;
    void AddCrossDamage(std::int32_t damage) noexcept;
    void HandlePlayerSpawn(const events::PlayerSpawnEvent& event) noexcept;
    void HandlePlayerTeam(const events::PlayerTeamEvent& event) noexcept;
    void HandlePlayerDeath(const events::PlayerDeathEvent& event) noexcept;
    void HandlePlayerHurt(const events::PlayerHurtEvent& event) noexcept;
    void HandleItemEquip(void* event) noexcept;

    // ---- Path start and the playback's outcome (sniper_module_path_start.cpp) --------------
    bool StartPath(const players::PlayerRef& player, const players::PlayerRef& bot,
                   const content::SniperPath& path, std::string_view reason) noexcept;
    bool StartReplayPath(const players::PlayerRef& player, const players::PlayerRef& bot,
                         const content::SniperPath& path, std::string_view reason) noexcept;
    bool StartPointPath(const players::PlayerRef& player, const players::PlayerRef& bot,
                        const content::SniperPath& path, std::string_view reason) noexcept;
    // The point mover's four callbacks: the round still the request's (its session and round
    // numbers), the crouch started near the last point, the engagement that ends the walk early
    // on a duel path with trace, and the completion.
    bool IsPointPathCurrent(std::uint64_t session_id, std::uint64_t round) const noexcept;
    void HandlePointPathProgress(const players::PlayerIdentity& bot, float distance,
                                 float horizontal_speed) noexcept;
    bool CheckPointPathEngagement(const players::PlayerRef& bot, const players::PlayerRef& owner,
                                  std::string& reason) noexcept;
    void HandlePointPathCompletion(const training::BotPathMovementCompletion& completion) noexcept;
    // The replay's engagement predicate (duel replay paths with trace).
    bool CheckReplayPathEngagement(const players::PlayerRef& bot, const players::PlayerRef& owner,
                                   std::string& reason) noexcept;
    // The crouch input of a point path ending crouching: started once for its bot, then
    // written into the commands that come with its key while it applies.
    void StartPointCrouchInput(const players::PlayerIdentity& bot) noexcept;
    bool IsPointCrouchInputActive(std::uint64_t key) const noexcept;
    // The playback callbacks handed to the playback service.
    void HandleReplayTrace(std::uint8_t severity, std::string_view code,
                           std::string_view message) noexcept;
    void HandleReplayPlaybackStopped(
        const training::BotReplayPlaybackStopSummary& summary) noexcept;
    void HandleReplayPlaybackCompleted(
        const training::BotReplayPlaybackStopSummary& summary) noexcept;
    // The summary's bot and the training player, both still there and alive, the bot a bot and
    // the player human; false with the failing lookup's or check's text (empty when none).
    bool RefreshReplayDuelState(const training::BotReplayPlaybackStopSummary& summary,
                                players::PlayerRef& bot, players::PlayerRef& player,
                                std::string& error) noexcept;

    // ---- Engagement and duel (sniper_module_engagement.cpp) -------------------------------
    // Whether the target of a duel path with trace sees the player: false with the reason code
    // in `reason` (cleared first) when it does not.
    bool CheckBotEngagement(const players::PlayerRef& bot, const players::PlayerRef& player,
                            const content::SniperPath& path, std::string& reason) noexcept;
    bool TraceBotSightLine(const players::PlayerRef& bot, const players::PlayerRef& player,
                           const players::PlayerVector& start, const players::PlayerVector& target,
                           std::string& reason) noexcept;
    void LogReplayTraceSummary(std::string_view reason) noexcept;
    void StartDuelCombat(const players::PlayerRef& owner, const players::PlayerRef& bot,
                         const content::SniperPath& path) noexcept;
    void AnnounceDuelStart(const players::PlayerRef& player, const content::SniperPath& path,
                           std::string_view reason) noexcept;

    // ---- Who may steer (sniper_module_state.cpp) -----------------------------------------
    // True when `player` is the bound training player (both slots 0..63 and equal, both session
    // ids non-zero and equal): what changes the session acts for him alone.
    bool IsTrainingPlayerRequest(const players::PlayerRef& player) const noexcept;

    // ---- The chat command (sniper_module_chat.cpp) ---------------------------------------
    commands::ChatDecision HandleChatCommand(const commands::ChatMessage& message) noexcept;
    void SendHelp(std::int32_t slot, std::string_view locale) noexcept;
    void SendStatus(std::int32_t slot, std::string_view locale) noexcept;
    // A start request for Sniper training on `map`, the session's payload otherwise.
    bool RequestMapStart(std::string_view map, std::string& error) noexcept;
    // A Sniper line's request from a current human allowed to make it, answered in his chat.
    void RunChatRequest(const players::PlayerRef& sender, const SniperChatRequest& request,
                        const std::string& locale);
    // The stop callback asked from chat; the reply goes out without touching the module again.
    void RequestStopFromChat(std::int32_t slot, const std::string& locale);

    // ---- Menus (sniper_module_menus.cpp) -------------------------------------------------
    bool OpenMenuPage(const players::PlayerRef& player, SniperMenuPage page, std::string& error,
                      const ui::MenuOpenOptions& options = {}) noexcept;
    // The page opened afresh (back stack cleared); a failure told the player and reported.
    void OpenMenuPageFromCommand(const players::PlayerRef& player, SniperMenuPage page) noexcept;
    bool ReopenPreviousMenuPage(const players::PlayerRef& player, std::string& error) noexcept;
    // What an item acts on: the selection, the page it was made on and the player the menu was
    // opened for.
    struct MenuSelectionContext {
        const ui::MenuSelection& selection;
        SniperMenuPage page;
        const players::PlayerRef& player;
    };
    // The handler a page is opened with: the session id of now captured, a selection for any
    // other session (or none) dropped with Close, any other given to HandleMenuSelection.
    ui::MenuSelectionHandler MakeMenuSelectionHandler(SniperMenuPage page,
                                                      const players::PlayerRef& player);
    // The item's action for a current human on the selection's slot; the state-changing items
    // for the training player alone. Always Close: a page the item opened has replaced the
    // session already.
    ui::MenuSelectionAction HandleMenuSelection(const ui::MenuSelection& selection,
                                                SniperMenuPage page,
                                                const players::PlayerRef& player) noexcept;
    void RunMenuItem(const MenuSelectionContext& context);
    // The "ai:<level>" item: the difficulty changed (the path restarted a second later when it
    // differs) and the change shown in the centre.
    void SelectBotAiFromMenu(const MenuSelectionContext& context, std::string_view digits);
    // `page` opened from a selection, the page it came from remembered when `push`; a failure
    // clears the history and is reported. Always Close.
    ui::MenuSelectionAction OpenChildMenuPage(const MenuSelectionContext& context,
                                              SniperMenuPage page, bool push) noexcept;
    // False when the item id does not begin with `prefix`; otherwise the choice of the row the
    // id names stored and swapped in, then `page` shown again (a failure told and reported).
    bool HandleLoadoutSelection(const MenuSelectionContext& context, std::string_view prefix,
                                training::WeaponSlot slot_kind, SniperMenuPage page);
    // `text` sent to the player in chat and reported; nothing for an empty text.
    void TellMenuFailure(std::int32_t slot, std::string_view text) noexcept;

    // ---- Loadout (sniper_module_loadout.cpp) ---------------------------------------------
    // The choice stored for the slot and the session state's copy refreshed.
    bool SetLoadoutChoice(training::WeaponSlot slot_kind, std::string_view weapon_class,
                          std::string& error) noexcept;
    // The choice stored, then the weapon of that slot replaced in `player`'s hands (the chat's
    // weapon words and the loadout pages); false with the first step's error.
    bool SwapTrainingPlayerWeapon(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                                  std::string_view weapon_class, std::string& error) noexcept;

    // ---- Scenario steps, restart and difficulty (sniper_module_controls.cpp) -------------
    // A step's or restart's requester: a session runs, he is the training player (else
    // `not_owner`) and a valid human on T or CT (else `not_playing`); with `alive` given, his
    // life must read too. The message cleared, or the refusal.
    bool CheckControlsRequester(const players::PlayerRef& player, std::string_view not_owner,
                                std::string_view not_playing, bool* alive,
                                std::string& message) noexcept;
    bool SwitchScenarioByStep(const players::PlayerRef& player, std::int32_t step,
                              std::string& message) noexcept;
    bool RestartCurrentRound(const players::PlayerRef& player, std::string& message) noexcept;
    // A step (+1 next, -1 previous) or, for 0, the round's restart, asked for from the chat or
    // the menu: the operation's message told to `player`, and reported when it failed.
    void RunScenarioStepRequest(const players::PlayerRef& player, std::int32_t step) noexcept;
    // Clamped to 0..3 and kept for the next start; during a session the tree applied, the
    // target bot rebuilt and the path restarted after `delay_ms` (at once below 1 ms).
    bool SetBotAiDifficulty(std::int64_t level, std::int64_t delay_ms, std::string& error) noexcept;
    void RecreateBotForDifficulty(std::int64_t old_level, std::int64_t new_level) noexcept;
    bool RestartCurrentPathForDifficulty(std::string_view reason, std::string& error) noexcept;
    // The round reset to restart_scheduled, the desk told, and the restart `delay_ms` later on
    // the wall-clock group (at once when it cannot be scheduled).
    void ScheduleBotAiDifficultyRestart(std::int64_t delay_ms) noexcept;
    // The delayed restart: only while the session, the round, the difficulty and the path
    // selection (a path in play and its index) are those it was scheduled for.
    void RunBotAiDifficultyRestart(std::uint64_t session_id, std::uint64_t round,
                                   std::int64_t difficulty, bool has_path,
                                   std::uint64_t path_index) noexcept;

    runtime::ModuleResourceScope scope_;
    training::TrainingOperationQueue pathPreparationQueue_;
    training::TrainingBotProvisioningService botProvisioning_;
    SniperBindings bindings_;
    training::TrainingControlCallbacks callbacks_;
    content::SniperScenarioSource scenarioSource_;
    std::filesystem::path sceneDirectory_;  // the default local scenario root
    training::BotReplayFileStore replayFiles_;
    training::BotReplayPlaybackService playback_;
    training::BotPathMovementService pathMover_;
    // The playback callbacks, kept for the playback service's binding (it holds pointers).
    training::BotReplayDiagnosticCallback playbackTraceCallback_;
    training::BotReplayStopCallback playbackStoppedCallback_;
    training::BotReplayStopCallback playbackCompletedCallback_;
    PointCrouchInputState crouchInput_;
    movement::UserCmdBotWriter crouchWriter_;  // the crouch's buttons in the target's commands
    SniperTargetHint targetHint_;
    content::SniperScenarioFile scenarios_;
    std::uint64_t activeScenarioIndex_ = 0;
    bool hasActiveScenario_ = false;
    std::uint64_t activePathIndex_ = 0;
    bool hasActivePath_ = false;
    training::TrainingOrder trainingOrder_;
    players::PlayerIdentity trainingPlayer_;
    bool hasTrainingPlayer_ = false;
    players::PlayerIdentity trainingBot_;
    bool hasTrainingBot_ = false;
    std::optional<PreparedTrainingPlayerState> preparedPlayer_;
    std::optional<PreparedTrainingBotState> preparedBot_;
    std::optional<PreparedReplayRecording> preparedReplay_;
    ReplayTraceSummary traceSummary_;
    bool playerReadyProbePending_ = false;
    bool botReadyProbePending_ = false;
    bool botRequestOutstanding_ = false;
    bool roundTransitionPending_ = false;
    bool spawnFastPathScheduled_ = false;
    bool lastRoundSucceeded_ = false;
    bool historyNextAvailable_ = false;
    bool pathCycleCompleted_ = false;
    bool pathPreparationActive_ = false;
    bool replayLoadPending_ = false;
    std::int32_t crossDamage_ = 0;
    bool crossDamageLogged_ = false;
    bool pendingEntryCountdown_ = false;
    bool entryRespawnRequested_ = false;
    bool entryCountdownRunning_ = false;
    std::uint64_t entryCountdownGeneration_ = 0;
    training::TrainingEquipmentSnapshot trainingPlayerLoadout_;
    bool inputDrainScheduled_ = false;
    std::uint64_t botGeneration_ = 0;
    std::uint64_t pathPreparationGeneration_ = 0;
    std::uint64_t replayLoadGeneration_ = 0;
    std::uint64_t transitionGeneration_ = 0;
    std::uint64_t roundNumber_ = 0;  // "roundGen" in log lines
    std::uint32_t botRespawnWaits_ = 0;
    std::string devPathLineKey_;
    std::string frozenScenario_;
    bool scenarioChanged_ = true;
    bool scenarioRespawnPending_ = false;
    std::uint64_t glowRefreshTask_ = 0;
    SniperInputLatch input_;
    std::vector<players::PlayerIdentity> frozenPlayers_;
    std::int64_t botAiDifficulty_ = 1;  // 0..3
    training::StartTrainingPayload payload_;
    std::array<std::optional<ui::MenuSessionHandle>, kMenuSlots> menuLeases_;
    ui::MenuBackStack menuBackStacks_;
    std::mt19937_64 drawEngine_;  // seeded from the os random source on first use
    bool drawEngineSeeded_ = false;
    SniperPathOrder pathOrder_;
    SniperSessionState state_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::sniper
