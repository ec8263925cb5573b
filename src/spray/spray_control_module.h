#pragma once
// SprayControlModule: the recoil training module (spray drills in waves of peeking bots). The
// module host builds it once, prepares it with the shared services (Prepare, in the host's
// order), hands it the start and stop callbacks and the local scene directory, and releases it
// with Shutdown; the coordinator starts, reconfigures and stops its sessions through the
// TrainingModule slots.
//
// A start checks the services it needs, takes the mode (transfer when none is named) and the
// Bot AI level, loads the scenario collection of the map and the mode's dataset (official or
// local scenes), takes the scenario asked for (a number 1..count or an id in any letter case)
// or the next of a shuffled TrainingOrder, picks that scenario's bots as the mode says, applies
// the 54 spray server settings and the Bot AI tree of the level, subscribes to player_spawn,
// player_death and the chat, closes the bots' shooting gate and tells the desktop "[Spray]
// Getting training ready" and its state (flow Preparing, scenario n of m). A stop runs the
// scope's clean-up (every task, subscription and the two named clean-ups) when something is
// live, and leaves the module inactive in flow Idle.
//
// The module owns its ModuleResourceScope (owner "business.spray"), built from the plug-in's
// schedulers and hook registry, which must outlive it; its operation queue, bot provisioning,
// hide positions, scenario source, replay file store (no worker: every Spray replay load is a
// synchronous call), 64 path movers and replay playback group. Data is grouped in records
// (spray_module_status.h, spray_bot_runtime.h); member functions live in one file per concern:
// life cycle, stop and client hooks (spray_control_module.cpp), the session start and the
// scenario collection (spray_module_start.cpp), scenario selection and switching
// (spray_module_scenarios.cpp), diagnostics, events and the published state
// (spray_module_publish.cpp), texts and the HUD line (spray_module_hud.cpp), the flow state and
// the wave's bookkeeping (spray_module_wave.cpp), the training player (spray_module_player.cpp,
// spray_module_spawn.cpp, spray_module_entry.cpp, spray_module_input.cpp), the bots
// (spray_module_bots.cpp, spray_module_movement.cpp), the round's results and restarts
// (spray_module_results.cpp), the menus (spray_module_menus.cpp), the ".spray" chat command
// (spray_module_chat.cpp) and the change requests (spray_module_requests.cpp). Game thread
// only, checked in debug builds from Prepare to Shutdown; nothing throws.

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
#include "content/scenario/spray_scenario.h"
#include "content/spray_scenario_source.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "runtime/game_thread_checker.h"
#include "runtime/module_resource_scope.h"
#include "runtime/training_developer_diagnostics.h"
#include "spray/shared/spray_mode_table.h"
#include "spray/spray_bot_input_table.h"
#include "spray/spray_bot_movement.h"
#include "spray/spray_bot_runtime.h"
#include "spray/spray_flow_state.h"
#include "spray/spray_keys.h"
#include "spray/spray_menu_page.h"
#include "spray/spray_module_status.h"
#include "spray/spray_player_input.h"
#include "spray/spray_spawn_preparation.h"
#include "spray/training_attack_lock.h"
#include "spray/training_movement_freeze.h"
#include "training/drills/bounded_candidate_sampler.h"
#include "training/drills/training_order.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/bot_hide_position_store.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_replay_playback_group.h"
#include "training/services/training_bot_provisioning_service.h"
#include "training/services/training_operation_queue.h"
#include "training/session/start_training_payload.h"
#include "training/session/training_module.h"
#include "training/session/training_module_shell.h"
#include "ui/menu_back_stack.h"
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
}  // namespace vorelix::engine
namespace vorelix::events {
class GameEventService;
struct PlayerDeathEvent;
struct PlayerSpawnEvent;
}  // namespace vorelix::events
namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::training {
class TrainingBotAiProfileService;
class TrainingEventPublisher;
class TrainingMenuRegistry;
class TrainingPlayerLoadoutService;
}  // namespace vorelix::training
namespace vorelix::ui {
class HudService;
class MenuInputRouter;
class MenuService;
}  // namespace vorelix::ui

namespace vorelix::spray {

// What Prepare bound, in its argument order; all null (and no thread) before Prepare and after
// Shutdown.
struct SprayControlBindings {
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
    training::TrainingBotAiProfileService* aiProfile = nullptr;
    i18n::Localizer* localizer = nullptr;
    training::TrainingDeveloperDiagnostics* diagnostics = nullptr;
    os::ThreadId gameThread = 0;
};

class SprayControlModule final : public training::TrainingModule {
  public:
    static constexpr std::string_view kName = "SprayControl";
    static constexpr std::string_view kResourceOwner = "business.spray";
    static constexpr std::size_t kMenuSlots = 64;
    static constexpr std::size_t kPathMoverCount = 64;
    static constexpr std::size_t kBotSlots = 64;
    static constexpr std::size_t kEngineSettingCount = 54;
    // The server settings of every start, in order ("mp_warmup_end" runs as a bare command).
    static const std::array<std::string_view, kEngineSettingCount>& EngineSettings() noexcept;
    // The Bot AI tree of level 0..3 (easy, normal, hard, expert); empty outside.
    static std::string_view BotAiTree(std::int64_t level) noexcept;

    using StartCallback = training::TrainingStartCallback;
    using StopCallback = training::TrainingStopCallback;

    SprayControlModule(runtime::MainScheduler& main_scheduler,
                       runtime::TickScheduler& tick_scheduler, hooks::HookRegistry& hook_registry);
    ~SprayControlModule() override;

    // Shutdown first, then binds the services in this order, binds the operation queue, the
    // bot provisioning, the 64 path movers, the scenario source, the replay file store (no
    // dispatcher) and the playback group, loads the hide positions and registers the two named
    // clean-ups. Ready when the thread is known, the content pack is open and the hide
    // positions loaded.
    void Prepare(events::GameEventService* game_events, commands::CommandService* commands,
                 engine::EngineService* engine, players::PlayerService* players,
                 ui::HudService* hud, ui::MenuService* menus, ui::MenuInputRouter* menu_input,
                 const content::PackedContentStore* content,
                 training::TrainingEventPublisher* publisher,
                 training::TrainingMenuRegistry* menu_registry,
                 training::TrainingPlayerLoadoutService* loadout,
                 training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
                 training::TrainingDeveloperDiagnostics* diagnostics,
                 os::ThreadId game_thread) noexcept;

    // The unload release: stops with plugin-unload, resets the scope and every owned service,
    // lets go of the services and both callbacks and returns every member to its constructed
    // value. Safe on a module never prepared.
    void Shutdown() noexcept;

    // The equipment panel's pick: the weapon of `slot_kind` in the training player's hands
    // replaced at once, the previous choice kept when it cannot be (spray_module_requests.cpp).
    bool SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                         std::string_view weapon_class, std::string& error) noexcept;

    // Both callbacks stored when both are non-empty; otherwise both cleared.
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
    // The same steps for every reason; the reason names the scope's clean-up, which runs only
    // when something is live (always for module-switch). Never fails.
    void Stop(training::TrainingStopReason reason) override;
    training::TrainingPlayerStatus GetTrainingPlayerStatus() override;
    // A join during a session schedules the next preparation step (a bot 250 ms, a human 750 ms
    // later); the training player's leaving keeps the session and waits for a player again.
    void OnClientPutInServer(players::PlayerIdentity player, std::int32_t clientKind) override;
    void OnClientDisconnected(players::PlayerIdentity player, std::int32_t reason) override;
    // Slots 10 to 12 stay the base's: the module subscribes to its game events itself.
    bool WantsUserCmdSnapshot(std::uint64_t pawn) override;
    void ObserveUserCmdSnapshot(std::uint64_t pawn,
                                const movement::UserCmdSnapshot& snapshot) override;
    bool WantsBotUserCmdOverride(std::uint64_t pawn) override;
    bool OverrideBotUserCmd(std::uint64_t pawn, movement::UserCmdSnapshot& snapshot) override;
    bool HandlesMenuInput(std::int32_t playerSlot) override;
    bool ToggleMenu(std::int32_t playerSlot, std::string& error) override;
    bool MenuBack(std::int32_t playerSlot, std::string& error) override;

    // The module's status as one line of key=value words, the simulator's `module
    // SprayControl` view: active, session, map, mode, flow, scenario, scenarioNumber (index + 1,
    // 0 without one), scenarioCount, botAi, player (slot, none without one), desired, prepared,
    // kills, lastStartError (texts through training::StatusTextWord), playerPrepared (his pawn
    // is prepared for the round), frozen and attackLocked (yes or no), and the bots managed,
    // ready, at their peek and moving.
    std::string StatusLine() const;

    const SprayModuleStatus& Status() const noexcept { return status_; }
    const SprayControlBindings& Bindings() const noexcept { return bindings_; }
    const StartCallback& StartTrainingCallback() const noexcept { return callbacks_.start; }
    const StopCallback& StopTrainingCallback() const noexcept { return callbacks_.stop; }
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }
    const runtime::ModuleResourceScope& ResourceScope() const noexcept { return scope_; }
    const content::SprayScenarioFile& Scenarios() const noexcept { return scenarios_; }
    SprayMode Mode() const noexcept { return mode_; }
    SprayFlowState FlowState() const noexcept { return flowState_; }
    std::int64_t BotAiLevel() const noexcept { return botAiLevel_; }
    const training::StartTrainingPayload& AcceptedPayload() const noexcept {
        return acceptedPayload_;
    }

  private:
    friend struct SprayControlModuleAccess;

    // ---- Life cycle, stop and client hooks (spray_control_module.cpp) --------------------
    void RegisterResourceCleanups() noexcept;
    void CloseAllMenus() noexcept;
    // The scenario at the current index; null without one or outside the collection.
    const content::SprayScenario* CurrentScenario() const noexcept;
    // The collection back to {version 1, "SprayControl", no map, dataset transfer, none}, no
    // current index, no selected bots.
    void ResetScenarioCollection() noexcept;
    // The playback group's three callbacks.
    void HandleReplayDiagnostic(std::uint8_t severity, std::string_view code,
                                std::string_view message) noexcept;
    void HandleReplayStopped(const training::BotReplayPlaybackStopSummary& summary) noexcept;
    void HandleReplayCompleted(const training::BotReplayPlaybackStopSummary& summary) noexcept;
    // True when `player` is the bound training player (both slots 0..63 and equal, both session
    // ids non-zero and equal).
    bool IsTrainingPlayer(const players::PlayerRef& player) const noexcept;
    // The training player unbound and what the module held of him cleared (disconnect).
    void ForgetTrainingPlayer() noexcept;

    // ---- Session start and scenario collection (spray_module_start.cpp) ------------------
    bool StartTrainingSession(const training::StartTrainingPayload& payload, bool switchedModule,
                              std::uint64_t sessionId, bool reconfigure, std::string& error);
    bool ValidateStartRequest(const training::StartTrainingPayload& payload,
                              std::string& error) noexcept;
    bool LoadScenarioCollection(const training::StartTrainingPayload& payload, bool switchedModule,
                                std::string& error);
    bool ApplyEngineSettings(std::string& error) noexcept;
    // The per-tick input drain of the session, scheduled once per session, and its body.
    void ScheduleInputDrain() noexcept;
    void RunInputDrain(std::uint64_t session_generation) noexcept;

    // ---- Scenario selection and switching (spray_module_scenarios.cpp) -------------------
    bool SelectScenarioBots(const content::SprayScenario& scenario, std::string& error) noexcept;
    bool SelectScenario(std::uint64_t index, std::string& error) noexcept;
    void ResetScenarioSelection() noexcept;
    bool SwitchScenario(std::uint64_t index, std::string_view hud, bool applyNow,
                        std::string& error) noexcept;
    bool SwitchScenarioByStep(const players::PlayerRef& player, std::int32_t step,
                              std::string& reply) noexcept;
    // The next scenario of the automatic order; false (the failure reported) when it did not
    // switch.
    bool AdvanceToNextAutoScenario(std::string_view text) noexcept;
    // The module's engine of the bot selection, seeded from the os random source on first use.
    std::mt19937_64& SelectionEngine() noexcept;

    // ---- Diagnostics, events and published state (spray_module_publish.cpp) --------------
    void TracePreparationStep(std::string_view operation, std::string_view stage,
                              std::string_view step, std::int64_t duration_ns,
                              std::string_view result, std::string_view reason,
                              std::optional<std::string_view> scenario_id,
                              const players::PlayerRef* player,
                              const players::PlayerRef* bot) noexcept;
    void SendDeveloperBotLine(const content::SprayScenario& scenario,
                              const content::SprayBotScenario& entry,
                              std::uint64_t order_index) noexcept;
    void LogEvent(std::string_view code, std::string_view message) const noexcept;
    void ReportPlayerSetupFailure(std::string_view message) noexcept;
    void ReportBotSetupFailure(std::string_view message) noexcept;
    void PublishActiveState() noexcept;
    void PublishProgress(std::int32_t percent, std::string_view message) noexcept;
    bool ApplyBotAiProfile(std::string& error) noexcept;
    void SetBotShootingGate(bool shooting, std::string_view reason) noexcept;
    // A chat line to the player in `slot` with the game's colour tags.
    void SendChatMessage(std::int32_t slot, std::string_view text) noexcept;

    // ---- Texts and the HUD line (spray_module_hud.cpp) ------------------------------------
    // The accepted payload's locale, "en" when it has none.
    std::string_view Locale() const noexcept;
    std::string Translate(std::string_view key, std::string_view fallback) const noexcept;
    std::string FormatText(std::string_view key, std::span<const std::string_view> args,
                           std::string_view fallback) const noexcept;
    std::string Translate(const SprayLocalizedText& text) const noexcept {
        return Translate(text.key, text.fallback);
    }
    std::string FormatText(const SprayLocalizedText& text,
                           std::span<const std::string_view> args) const noexcept {
        return FormatText(text.key, args, text.fallback);
    }
    std::string TrainingTitle(std::string_view title) const noexcept;
    void ShowHudText(const players::PlayerRef& player, std::string_view message,
                     std::string_view title) noexcept;
    void ShowTrainingPlayerHud(std::string_view message, std::string_view title) noexcept;
    void EnsureScenarioHudRefresh() noexcept;
    void RefreshScenarioHud() noexcept;
    bool IsScenarioHudRefreshWanted() const noexcept;
    void CancelScenarioHudRefresh() noexcept;

    // ---- Flow state and the wave's bookkeeping (spray_module_wave.cpp) --------------------
    void SetFlowState(SprayFlowState state) noexcept;
    void UpdateInputGates() noexcept;
    bool RestorePlayerControls() noexcept;
    void ResetWave() noexcept;
    void ClearBotSlotStates() noexcept;
    void RecountBotShootStates() noexcept;

    // ---- The training player and his stages (spray_module_player.cpp) --------------------
    // The bound training player (user id read afresh), binding the first connected human when
    // none is bound or the bound one is gone.
    bool BindTrainingPlayer(players::PlayerRef& player, std::string& error) noexcept;
    bool PrepareTrainingPlayer(const players::PlayerRef& player,
                               const content::SprayScenario& scenario, std::string& error) noexcept;
    bool ApplyTrainingPlayerVitals(const players::PlayerRef& player,
                                   const content::SprayScenario& scenario,
                                   std::string& error) noexcept;
    bool ApplyTrainingPlayerLoadout(const players::PlayerRef& player,
                                    const content::SprayScenario& scenario,
                                    training::TrainingPlayerLoadout& loadout, bool& reused,
                                    std::string& error) noexcept;
    bool PlaceTrainingPlayer(const players::PlayerRef& player,
                             const content::SprayScenario& scenario, std::string& error) noexcept;
    void MarkTrainingPlayerReady(const players::PlayerRef& player,
                                 const training::TrainingPlayerLoadout& loadout) noexcept;
    // The movement freeze, then, with an engine service, the attack lock put on the player by
    // the vitals stage; false with the failing step's text.
    bool FreezeAndLockTrainingPlayer(const players::PlayerRef& player, std::string& error) noexcept;
    // The attack lock put on the player again by the loadout stage; false with its text.
    bool LockTrainingPlayerAttack(const players::PlayerRef& player, std::string& error) noexcept;

    // ---- Spawn-driven preparation (spray_module_spawn.cpp) --------------------------------
    void HandlePlayerSpawnEvent(const events::PlayerSpawnEvent& event) noexcept;
    void ScheduleTrainingPlayerPreparationAfterSpawn(std::int32_t slot, std::string_view reason,
                                                     bool restartAfter) noexcept;
    bool PrepareTrainingPlayerAfterSpawn(std::int32_t slot, std::uint64_t generation,
                                         const std::string& reason, bool restartAfter) noexcept;
    bool QueueTrainingPlayerPreparationOnSpawn(std::int32_t slot, std::string_view reason,
                                               bool restartAfter,
                                               std::uint64_t generation) noexcept;
    std::optional<players::PlayerRef> ValidateQueuedSpawnPreparation(
        std::uint64_t generation, std::uint64_t sequence, const players::PlayerRef& player,
        std::uint64_t scenarioIndex, std::string& error) noexcept;
    void FailQueuedSpawnPreparation(std::uint64_t sequence, const QueuedSpawnPreparation& state,
                                    std::string_view reason, std::string_view error) noexcept;
    bool TeleportTrainingPlayerToScenarioSpawn(std::int32_t slot, std::string_view reason) noexcept;
    void ScheduleRestartAfterSpawnPreparation(std::string_view reason,
                                              std::uint64_t generation) noexcept;
    // The three queued operations of one spawn-driven preparation, on the state they share.
    // What every queued spawn operation begins with: the validation, then the current scenario;
    // null (the preparation failed when either refused with a text) or the scenario, with the
    // validated player in `player`.
    const content::SprayScenario* BeginQueuedSpawnOperation(QueuedSpawnPreparation& state,
                                                            players::PlayerRef& player) noexcept;
    void RunQueuedSpawnVitals(QueuedSpawnPreparation& state) noexcept;
    void RunQueuedSpawnLoadout(QueuedSpawnPreparation& state) noexcept;
    void RunQueuedSpawnPlacement(QueuedSpawnPreparation& state) noexcept;

    // ---- Preparation step and module entry (spray_module_entry.cpp) -----------------------
    // One run of RunTrainingPreparation `delay_ms` ahead (0: the next tick); one pending at most.
    void ScheduleTrainingPreparation(std::int64_t delay_ms) noexcept;
    void RunTrainingPreparation() noexcept;
    void ScheduleModuleEntryCountdown(const players::PlayerIdentity& player) noexcept;
    void ShowModuleEntryCountdown(const players::PlayerIdentity& player,
                                  std::uint64_t sessionGeneration, std::uint64_t entryGeneration,
                                  std::int32_t seconds) noexcept;
    void FinishModuleEntryCountdown(const players::PlayerIdentity& player,
                                    std::uint64_t sessionGeneration,
                                    std::uint64_t entryGeneration) noexcept;
    void ApplyModuleEntryLoadout(const players::PlayerIdentity& player) noexcept;
    // The training player's MovementServices bound as the identity his commands come with;
    // false with the reason (the gates recomputed either way).
    bool BindTrainingPlayerInput(std::string& error) noexcept;

    // ---- The training player's input, freeze and attack lock (spray_module_input.cpp) ------
    // Applies or releases the attack lock as the flow state asks (every input drain pass).
    bool SyncPlayerAttackLock(std::string& error) noexcept;
    // The identity of his commands forgotten, the counters and latches cleared.
    void ClearTrainingPlayerInput() noexcept;

    // ---- The scenario's bots: preparation, set-up, quota, clean-up (spray_module_bots.cpp) --
    // One preparation pass of the current scenario's bots: at most one slow step.
    void PrepareBots(const players::PlayerRef& player,
                     const content::SprayScenario& scenario) noexcept;
    bool EnsureBotOnTeam(const players::PlayerRef& bot, players::PlayerTeam team,
                         std::uint64_t scenarioBotIndex) noexcept;
    void ScheduleBotTeamCorrectionCheck(const players::PlayerRef& bot) noexcept;
    void CheckBotTeamCorrection(const players::PlayerRef& bot) noexcept;
    void RequestMoreBots(players::PlayerTeam team, std::uint64_t missing) noexcept;
    void SchedulePendingBotRequest(players::PlayerTeam team, std::uint64_t index,
                                   std::uint64_t count, std::uint64_t sessionGeneration,
                                   std::int64_t delay_ms) noexcept;
    // One request task of cycle `requestCycle`: nothing unless its session and cycle are current.
    void RunPendingBotRequest(players::PlayerTeam team, std::uint64_t index, std::uint64_t count,
                              std::uint64_t sessionGeneration, std::uint64_t requestCycle) noexcept;
    // A team switch of this session is being watched for `bot`.
    bool HasCurrentBotTeamCorrection(const players::PlayerRef& bot) const noexcept;
    void ReportBotPreparationPending() noexcept;
    void TraceBotPreparationPass(std::string_view result) noexcept;
    // The set-up of one live bot on the bot team at order index `order` of the selected entries.
    void SetUpBot(const players::PlayerRef& bot, const content::SprayScenario& scenario,
                  std::uint64_t order) noexcept;
    bool ApplyBotModel(const players::PlayerRef& bot, const content::SprayScenario& scenario,
                       std::string& error) noexcept;
    bool EquipAndPlaceBot(const players::PlayerRef& bot, const content::SprayBotScenario& entry,
                          std::string_view weaponClass, std::string& error) noexcept;
    bool PrepareReplayBot(const players::PlayerRef& bot, const content::SprayBotScenario& entry,
                          SprayBotRuntime& record, std::string& error) noexcept;
    bool BindBotMovementServices(const players::PlayerRef& bot, SprayBotRuntime& record,
                                 std::string& error) noexcept;
    void SyncBotQuota(std::uint64_t desired, std::string_view reason) noexcept;
    // The bots' clean-up: every bot kicked when `kickAll`.
    void CleanupBots(bool kickAll) noexcept;
    void RunStartupBotCleanup(std::string_view name, std::uint64_t sessionId) noexcept;

    // ---- The bots' peek movement and their commands (spray_module_movement.cpp) -----------
    bool PrepareBotForPeek(const players::PlayerRef& bot, const content::SprayScenario& scenario,
                           const content::SprayBotScenario& entry, SprayBotRuntime& record,
                           std::string& error) noexcept;
    bool StartBotMovement(const players::PlayerRef& bot, const content::SprayBotScenario& entry,
                          std::string_view weaponClass, std::uint64_t botIndex,
                          std::uint64_t sessionGeneration, std::uint64_t waveGeneration) noexcept;
    void StopBotMovement(std::size_t index) noexcept;
    void StopAllBotMovement() noexcept;
    bool SetBotVelocity(const players::PlayerRef& bot, float vx, float vy,
                        std::string& error) noexcept;
    void ScheduleBotMovementTick() noexcept;
    void RunBotMovementTick(std::uint64_t sessionGeneration) noexcept;

    // ---- The wave (spray_module_wave.cpp, with the flow state above) ----------------------
    void StartWaveCountdown() noexcept;
    void StartWave(std::uint64_t sessionGeneration, std::uint64_t waveGeneration) noexcept;
    void ScheduleBotPeekByOrder(std::uint64_t order, std::int64_t delay_ms, bool startOnKill,
                                std::uint64_t sessionGeneration,
                                std::uint64_t waveGeneration) noexcept;
    void StartBotPeek(std::uint64_t order, std::uint64_t sessionGeneration,
                      std::uint64_t waveGeneration) noexcept;
    // The replay bot's part of a peek start; false when the playback did not start.
    bool StartReplayPeek(const players::PlayerRef& bot, const SprayBotRuntime& record,
                         std::uint64_t sessionGeneration, std::uint64_t waveGeneration) noexcept;
    void ScheduleNextBotPeek(std::uint64_t order, std::uint64_t sessionGeneration,
                             std::uint64_t waveGeneration) noexcept;
    void OnBotReachedPeek(const players::PlayerRef& bot, std::uint64_t scenarioBotIndex) noexcept;
    void UpdateBotSlotState(const SprayBotRuntime& bot) noexcept;
    // A prepared bot that no longer counts for the wave.
    void InvalidateBotPreparation(const players::PlayerRef& bot, std::string_view reason) noexcept;

    // ---- Kills, results and restarts (spray_module_results.cpp) ----------------------------
    // The player_death subscription: kills of the wave, the round's success or failure.
    void HandlePlayerDeathEvent(const events::PlayerDeathEvent& event) noexcept;
    // The round's end: `text` shown, the restart of the current scenario `delay_ms` ahead
    // (reselecting its bots when `reselectBots` in a scene editor try). The first end wins.
    void ScheduleRestart(std::string_view text, std::int64_t delay_ms, bool reselectBots) noexcept;
    // The restart task's body: nothing unless `sessionGeneration` is the running session's.
    void RunScheduledRestart(std::uint64_t sessionGeneration, const std::string& text) noexcept;
    // The current scenario again from Preparing, the prepared bots kept.
    void RestartCurrentScenario(std::string_view reason) noexcept;
    // A won round in automatic order: the next scenario a second later.
    void ScheduleAutoScenarioAdvance(std::string_view text) noexcept;
    // The advance task's body: nothing unless `sessionGeneration` is the running session's.
    void RunAutoScenarioAdvance(std::uint64_t sessionGeneration) noexcept;

    // ---- Menus (spray_module_menus.cpp; the pages in spray_menu_page.{h,cpp}) ------------
    bool OpenMenuPage(const players::PlayerRef& player, SprayControlMenuPage page,
                      std::string& error, const ui::MenuOpenOptions& options = {}) noexcept;
    bool ReopenPreviousMenuPage(const players::PlayerRef& player, std::string& error) noexcept;
    ui::MenuSelectionAction HandleMenuSelection(const ui::MenuSelection& selection,
                                                SprayControlMenuPage page,
                                                const players::PlayerIdentity& player) noexcept;
    // `page` opened from the selection on `current` with the way back pushed; always Close.
    ui::MenuSelectionAction OpenSubMenuPage(const ui::MenuSelection& selection,
                                            SprayControlMenuPage current, SprayControlMenuPage page,
                                            const players::PlayerRef& player) noexcept;
    // The chat command's opening: the back stack cleared, the page opened, a failure told.
    void OpenMenuFromChat(const players::PlayerRef& player, SprayControlMenuPage page) noexcept;

    // ---- The ".spray" chat command (spray_module_chat.cpp) --------------------------------
    commands::ChatDecision HandleChatCommand(const commands::ChatMessage& message) noexcept;
    void ReplyCurrentMode(std::int32_t slot) noexcept;
    void ReplyHelp(std::int32_t slot) noexcept;
    void ReplyStatus(std::int32_t slot) noexcept;
    // A copy of the status record with the flow state's name refreshed.
    SprayModuleStatus CaptureStatusSnapshot() const;
    // The sub-command of a checked sender's line (`tokens`: the command word first).
    void RunChatSubcommand(const players::PlayerRef& sender,
                           std::span<const std::string_view> tokens);
    void SwitchModeFromChat(const players::PlayerRef& sender, SprayMode mode);
    // The last step of a line: the module may be stopped when the stop callback returns.
    void RequestStopFromChat(std::int32_t slot) noexcept;

    // ---- Change requests and feedback (spray_module_requests.cpp) -------------------------
    // Whether `player` may change the running session: the training player, or anyone while
    // none is bound.
    bool MayChangeSession(const players::PlayerRef& player) const noexcept;
    bool RequestMapSwitch(std::string_view map, std::string& error,
                          std::string_view source) noexcept;
    bool SwitchMode(SprayMode mode, std::string& error, std::string_view source) noexcept;
    bool ApplyBotAiDifficultyChange(std::int64_t level, std::string& error) noexcept;
    bool ParseLoadoutSelection(std::string_view itemId, training::WeaponSlot& slot,
                               std::string& slotLabel, std::string& weaponLabel,
                               std::string& error) noexcept;
    bool ApplyLoadoutSelection(const players::PlayerRef& player, training::WeaponSlot slot,
                               std::string& error) noexcept;
    // The three loadout texts of the status record from the loadout service's choices.
    void SyncLoadoutChoices() noexcept;
    // The surface-failure line: counted, kept as the last error, written to the console.
    void LogSurfaceFailure(std::string_view text) noexcept;

    runtime::ModuleResourceScope scope_;
    training::TrainingBotProvisioningService botProvisioning_;
    training::BotHidePositionStore hidePositions_;
    training::TrainingOperationQueue operationQueue_;
    SprayControlBindings bindings_;
    training::TrainingControlCallbacks callbacks_;
    std::filesystem::path sceneDirectory_;  // the default local scenario root
    training::StartTrainingPayload acceptedPayload_;
    std::array<std::optional<ui::MenuSessionHandle>, kMenuSlots> menuLeases_;
    ui::MenuBackStack menuBackStacks_;
    content::SprayScenarioSource scenarioSource_;
    training::BotReplayFileStore replayFiles_;
    std::array<training::BotPathMovementService, kPathMoverCount> pathMovers_;
    training::BotReplayPlaybackGroup playbackGroup_;
    content::SprayScenarioFile scenarios_;
    std::optional<std::uint64_t> currentScenarioIndex_;
    std::vector<std::uint64_t> selectedBotEntries_;
    training::BoundedCandidateSampler candidateSampler_;
    bool candidatePreviewPending_ = false;  // the next preparation shows the next candidates
    std::optional<players::PlayerIdentity> trainingPlayer_;
    bool automaticScenarioOrder_ = false;
    training::TrainingOrder scenarioOrder_;
    std::string pendingPreparationText_;
    std::vector<SprayBotRuntime> preparedBots_;
    std::vector<SprayBotNameAssignment> botNames_;
    std::vector<players::PlayerRef> respawnPendingBots_;
    std::vector<players::PlayerRef> refreshRespawnedBots_;
    std::vector<SprayBotTeamCorrection> teamCorrections_;
    std::vector<SprayBotMovement> movingBots_;
    std::vector<SprayPeekOrderEntry> peekOrder_;
    SprayMode mode_ = kDefaultSprayMode;
    std::uint64_t waveGeneration_ = 0;
    std::uint64_t waveKills_ = 0;
    // The training player's user commands, the gates and the latches (atomics).
    SprayPlayerInput playerInput_;
    TrainingMovementFreeze movementFreeze_;
    TrainingAttackLock attackLock_;
    // The bot command override table, one row per slot (the bots and waves work).
    std::array<std::uint64_t, kBotSlots> botInputPawns_{};
    std::array<std::uint8_t, kBotSlots> botInputCodes_{};
    std::array<bool, kBotSlots> botInputCrouch_{};
    SprayBotInputIndex botInputIndex_;  // the rows by identity, rebuilt with every identity write
    bool botInputWaveActive_ = false;
    std::uint64_t suppressedBotAttacks_ = 0;
    bool inputDrainScheduled_ = false;
    bool botMovementTickActive_ = false;
    std::uint64_t botMovementTaskId_ = 0;
    std::uint64_t hudRefreshTaskId_ = 0;
    std::string hudText_;
    std::string hudTitle_;
    SprayFlowState flowState_ = SprayFlowState::kIdle;
    std::int64_t botAiLevel_ = 1;  // 0..3
    bool aiRefreshPending_ = false;
    bool roundResetPending_ = false;
    bool botPreparationActive_ = false;
    bool preparationInProgress_ = false;
    std::uint64_t preparationScenarioIndex_ = 0;
    std::uint64_t preparationGeneration_ = 0;
    bool restartOnNextPlayerSpawn_ = false;
    bool entryCountdownPending_ = false;
    bool entryRespawnRequested_ = false;
    bool entryCountdownScheduled_ = false;
    std::uint64_t entryGeneration_ = 0;
    training::TrainingEquipmentSnapshot trainingPlayerEquipment_;
    bool playerPrepared_ = false;
    bool spawnPreparationPending_ = false;
    std::uint64_t spawnPreparationSequence_ = 0;
    bool trainingPreparationScheduled_ = false;
    std::uint64_t preparationTaskToken_ = 0;  // the newest scheduled preparation task's
    bool botRequestPending_ = false;
    std::int64_t botRequestDeadlineNs_ = 0;
    bool sessionActive_ = false;
    std::uint64_t sessionGeneration_ = 0;
    std::mt19937_64 selectionEngine_;  // seeded from the os random source on first use
    bool selectionEngineSeeded_ = false;
    SprayModuleStatus status_;
    // bots: the running pass (its start, scenario and training player name its trace rows; the
    // scenario only while the pass runs) and the bot request cycle its tasks belong to.
    std::int64_t botPassStartedNs_ = 0;
    const content::SprayScenario* botPassScenario_ = nullptr;
    players::PlayerRef botPassPlayer_{};
    std::uint64_t botRequestCycle_ = 0;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
    // The bot movement: its counters (module lifetime, like the status record's), and the
    // movement tick's period in ticks (every tick; a period the tick group refuses makes the
    // schedule fail, the path a start must answer false on).
    std::uint64_t botMovementsStarted_ = 0;
    std::uint64_t botMovementTickPasses_ = 0;
    std::uint64_t botMovementsCompleted_ = 0;
    std::uint64_t botMovementFailures_ = 0;
    std::uint64_t botReplayCommandFailures_ = 0;
    std::uint32_t botMovementTickPeriod_ = 1;
};

}  // namespace vorelix::spray
