#pragma once
// PreAimModule: the Prefire training module (pre-aim drills: the player walks a practice route
// while managed bots stand on its target poses). The module host builds it once, prepares it
// with the shared services (Prepare, in the host's order), hands it the start and stop callbacks
// and the local scene directory, and releases it with ResetRuntime; the coordinator starts,
// reconfigures and stops its sessions through the TrainingModule slots; the training player
// steers it from chat (".prefire") and from its centre menu.
//
// A start checks the module's dependencies, loads the practices of the map, picks the practice
// (asked for by route number or scene id, else the next of a shuffled TrainingOrder), applies
// the pre-aim server settings, installs the bot quota guard and the Bot AI tree of the chosen
// difficulty, kicks the old bots, plans the targets of the practice, subscribes to the game
// events and the chat, and reports "Prefire practice loaded." on the next tick. A stop runs the
// scope's clean-up (every task, subscription and named clean-up), kicks the bots and resets the
// session.
//
// The module owns its ModuleResourceScope (owner "business.preaim"), built from the plug-in's
// schedulers and hook registry, which must outlive it; its operation queue, bot provisioning,
// scene source and scene entities (guide lines and bot labels under "business.preaim"). Data is
// grouped in concern records (pre_aim_session_state.h, preaim_bot_roster.h, preaim_bot_cycle.h,
// pre_aim_entry.h, pre_aim_guide_line.h); member functions live in one file per concern: life
// cycle (pre_aim_module.cpp), start (pre_aim_module_start.cpp), targets, quota and bot clean-up
// (pre_aim_module_plan.cpp), state, progress, HUD and debug lines (pre_aim_module_publish.cpp),
// the training player's binding and surface (pre_aim_module_player.cpp), entry
// (pre_aim_module_player_entry.cpp) and loadout (pre_aim_module_player_loadout.cpp), guide line
// and map clean-up passes (pre_aim_module_scene.cpp), kill rewards (pre_aim_module_rewards.cpp),
// game events (pre_aim_module_events.cpp), restarts, completion and route changes
// (pre_aim_module_practice.cpp), the menu (pre_aim_module_menus.cpp), the chat command
// (pre_aim_module_chat.cpp), shared settings and start requests (pre_aim_module_requests.cpp).
// Game thread only, checked in debug builds from Prepare to ResetRuntime (the user-command slots,
// left to TrainingModule, hold nothing and may run on any thread); every random value comes from
// the os random source (training/drills/seeded_draws.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "commands/chat_message.h"
#include "content/prefire_scene_source.h"
#include "content/scenario/prefire_scene.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "preaim/pre_aim_entry.h"
#include "preaim/pre_aim_guide_line.h"
#include "preaim/pre_aim_kill_reward_rule.h"
#include "preaim/pre_aim_session_state.h"
#include "preaim/pre_aim_training_player.h"
#include "preaim/preaim_bot_cycle.h"
#include "preaim/preaim_bot_roster.h"
#include "preaim/preaim_chat.h"
#include "preaim/preaim_menu_page.h"
#include "runtime/game_thread_checker.h"
#include "runtime/module_resource_scope.h"
#include "training/drills/bounded_candidate_sampler.h"
#include "training/drills/training_order.h"
#include "training/host/pre_aim_status_snapshot.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/pre_aim_scene_entities.h"
#include "training/services/training_bot_provisioning_service.h"
#include "training/services/training_operation_queue.h"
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
class ResourceManifestService;
}  // namespace vorelix::engine
namespace vorelix::entities {
class EntityInputService;
class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;
}  // namespace vorelix::entities
namespace vorelix::events {
class GameEventService;
struct PlayerDeathEvent;
struct PlayerSpawnEvent;
struct PlayerTeamEvent;
}  // namespace vorelix::events
namespace vorelix::i18n {
class Localizer;
}  // namespace vorelix::i18n
namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::training {
class TrainingBotAiProfileService;
class TrainingBotGlowService;
class TrainingEnvironmentService;
class TrainingEventPublisher;
class TrainingMenuRegistry;
class TrainingPlayerLoadoutService;
struct TrainingDeveloperDiagnostics;
struct TrainingEquipmentSnapshot;
struct TrainingPlayerLoadout;
}  // namespace vorelix::training
namespace vorelix::ui {
class HudService;
class MenuInputRouter;
class MenuService;
}  // namespace vorelix::ui

namespace vorelix::preaim {

// What Prepare bound, in its argument order; all null (and no thread) before Prepare and
// after ResetRuntime.
struct PreAimBindings {
    events::GameEventService* gameEvents = nullptr;
    commands::CommandService* commands = nullptr;
    engine::EngineService* engine = nullptr;
    players::PlayerService* players = nullptr;
    ui::HudService* hud = nullptr;
    ui::MenuService* menus = nullptr;
    ui::MenuInputRouter* menuInput = nullptr;
    const content::PackedContentStore* content = nullptr;
    engine::ResourceManifestService* manifest = nullptr;
    training::TrainingEventPublisher* publisher = nullptr;
    training::TrainingMenuRegistry* menuRegistry = nullptr;
    training::TrainingPlayerLoadoutService* loadout = nullptr;
    training::TrainingEnvironmentService* environment = nullptr;
    training::TrainingBotAiProfileService* aiProfile = nullptr;
    i18n::Localizer* localizer = nullptr;
    void* schemaSystem = nullptr;
    entities::EntityLifecycleService* entityLifecycle = nullptr;
    entities::EntitySystem* entitySystem = nullptr;
    entities::EntityInputService* entityInput = nullptr;
    entities::EntityTeleportService* entityTeleport = nullptr;
    training::TrainingBotGlowService* glow = nullptr;
    training::TrainingDeveloperDiagnostics* diagnostics = nullptr;
    os::ThreadId gameThread = 0;
};

// One bot's step of a layout batch: the bot, the team it must be on, the training player and
// the session, plan and batch it was scheduled for.
struct PreAimLayoutBatchStep {
    players::PlayerIdentity bot;
    players::PlayerTeam team = players::PlayerTeam::kUnassigned;
    players::PlayerIdentity player;
    std::uint64_t sessionId = 0;
    std::uint64_t cycleGeneration = 0;
    std::uint64_t batch = 0;
    std::string reason;
    bool last = false;
};

// One slot's menu: the handle when a menu was opened for it. The menu service ends the handle's
// session however the menu goes (a selection that closes it, a close, another owner's menu on the
// slot, the end of its map on the service's next tick), so the handle alone says whether it is
// still open.
struct PreAimSlotMenu {
    std::optional<ui::MenuSessionHandle> handle;

    bool IsOpen() const noexcept { return handle.has_value() && handle->IsAlive(); }
};

class PreAimModule final : public training::TrainingModule {
  public:
    static constexpr std::string_view kName = "PreAim";
    static constexpr std::string_view kResourceOwner = "business.preaim";
    // The glow service's owner of the module's bot glows.
    static constexpr std::string_view kBotGlowOwner = "business.preaim.bot_glow";
    static constexpr std::string_view kGuideParticle = "particles/vorelix/prefire_dot.vpcf";
    static constexpr std::size_t kMenuSlots = 64;
    static constexpr std::uint64_t kMaxQuotaBots = 64;
    // The all-ones target index that stands for no target (printed as target 0).
    static constexpr std::uint64_t kNoTarget = ~std::uint64_t{0};
    // The 46 server settings of every start, in order; the last runs as a command.
    static const std::array<std::string_view, 46>& ServerSettings() noexcept;
    // The Bot AI tree of difficulty 0..3 (easy, standard, hard, expert); empty outside.
    static std::string_view BotAiTree(std::int64_t difficulty) noexcept;

    using StartCallback = training::TrainingStartCallback;
    using StopCallback = training::TrainingStopCallback;

    PreAimModule(runtime::MainScheduler& main_scheduler, runtime::TickScheduler& tick_scheduler,
                 hooks::HookRegistry& hook_registry);
    ~PreAimModule() override;

    // Resets, binds the services in this order, registers the guide particle with the manifest
    // (and logs whether it was accepted), registers the six named clean-ups, binds the bot
    // provisioning, the operation queue, the scene source and the scene entities.
    void Prepare(
        events::GameEventService* game_events, commands::CommandService* commands,
        engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
        ui::MenuService* menus, ui::MenuInputRouter* menu_input,
        const content::PackedContentStore* content, engine::ResourceManifestService* manifest,
        training::TrainingEventPublisher* publisher, training::TrainingMenuRegistry* menu_registry,
        training::TrainingPlayerLoadoutService* loadout,
        training::TrainingEnvironmentService* environment,
        training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
        void* schema_system, entities::EntityLifecycleService* entity_lifecycle,
        entities::EntitySystem* entity_system, entities::EntityInputService* entity_input,
        entities::EntityTeleportService* entity_teleport, training::TrainingBotGlowService* glow,
        training::TrainingDeveloperDiagnostics* diagnostics, os::ThreadId game_thread) noexcept;

    // The module's reset when the plug-in releases its training resources (after the registry
    // is cleared), and at destruction: stops with the reason plugin-unload, resets the scope,
    // lets go of the services and the callbacks, and returns every setting and the session block
    // to their defaults. Safe on a module never prepared.
    void ResetRuntime() noexcept;

    // The equipment panel's pick for this module: the training player's choice of a slot,
    // stored and put into his hands; a choice that cannot be applied is rolled back (the stored
    // choice as before, the module's copy and preload reset).
    bool SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                         std::string_view weapon_class, std::string& error) noexcept;

    // Stores both callbacks as given (empty ones too).
    void SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept;

    // Where local scenes live (AllPluginsLoaded: the link configuration's sceneDataDir; empty
    // when it names none): the scene source's root when a start names no preview root. Kept
    // across resets: the configuration outlives a Load.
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
    // Start again with switchedModule false; the settings survive.
    bool Reconfigure(const training::StartTrainingPayload& payload, std::uint64_t sessionId,
                     std::string& error) override;
    void Stop(training::TrainingStopReason reason) override;
    training::TrainingPlayerStatus GetTrainingPlayerStatus() override;
    void OnClientPutInServer(players::PlayerIdentity player, std::int32_t clientKind) override;
    // The menu slots (pre_aim_module_menus.cpp): the training player's slot takes the menu keys;
    // the menu key opens or closes the main page; the back key pages back.
    bool HandlesMenuInput(std::int32_t playerSlot) override;
    bool ToggleMenu(std::int32_t playerSlot, std::string& error) override;
    bool MenuBack(std::int32_t playerSlot, std::string& error) override;
    // Slots 10 and 12 stay the base's: the module subscribes to the game events itself, and its
    // own OnPlayerSpawn and OnPlayerDeath below are the deferred bodies of those subscriptions.
    using training::TrainingModule::OnPlayerDeath;
    using training::TrainingModule::OnPlayerSpawn;

    // True while the session `session_id` runs the plan `generation`, its practice is not
    // completed and no training player death restart is pending.
    bool IsCycleTaskCurrent(std::uint64_t session_id, std::uint64_t generation) const noexcept;

    const PreAimBindings& Bindings() const noexcept { return bindings_; }
    const StartCallback& StartTrainingCallback() const noexcept { return callbacks_.start; }
    const StopCallback& StopTrainingCallback() const noexcept { return callbacks_.stop; }
    // The runtime status fields the module host copies whole into its snapshot.
    const training::PreAimRuntimeStatus& RuntimeStatus() const noexcept { return state_; }
    // Prepare ran and ResetRuntime has not since.
    bool Prepared() const noexcept { return prepared_; }
    // The sources of the host's counts: the scope's task and hook groups, the per-slot menus
    // and the glow service bound (null before Prepare).
    runtime::ModuleResourceScope& ResourceScope() noexcept { return scope_; }
    const runtime::ModuleResourceScope& ResourceScope() const noexcept { return scope_; }
    const std::array<PreAimSlotMenu, kMenuSlots>& SlotMenus() const noexcept { return menus_; }
    const training::PreAimSceneEntities& SceneEntities() const noexcept { return sceneEntities_; }
    // The menus present and open.
    std::size_t OpenMenuCount() const noexcept;
    // The module's status as one line of key=value words, the simulator's `module PreAim` view:
    // active, session, map, practice, practices, targetId (selected index + 1, 0 without one),
    // autoPractice, trainingMode, playerRule, botAi, botWeapon, targets (completed/targets),
    // activeBots, managedBots, progress, lastError (texts through training::StatusTextWord);
    // then player (the training player's slot, none without one), playerReady, guideDots (the
    // guide line's dots made), laidOut (bots placed and equipped for their target) and completed
    // (the practice is completed).
    std::string StatusLine() const;

  private:
  public:
    // The duration lines of a bot's placement or equipment: the operation's, and each step's.
    struct BotSetupNames {
        std::string_view done;
        std::string_view failed;
        std::string_view step;
        std::string_view stepFailed;
    };

  private:
    // What the step timer of a bot's placement or equipment reports each step with.
    struct BotSetupStepTrace {
        PreAimModule* module = nullptr;
        players::PlayerIdentity bot;
        std::uint64_t target = 0;
        std::string_view passed;
        std::string_view failed;
    };
    // Runs `operation` (the provisioning call, given the step timer) with its duration lines;
    // false when it failed.
    template <class Operation>
    bool RunBotSetupOperation(const players::PlayerIdentity& bot, std::uint64_t target,
                              const BotSetupNames& names, Operation&& operation) noexcept;

    friend struct PreAimModuleAccess;  // tests: what no entry point reaches

    // Life cycle (pre_aim_module.cpp).
    void RegisterResourceCleanups() noexcept;
    // The module's engine for its draws, seeded from the os random source on first use.
    std::mt19937_64& DrawEngine() noexcept;
    bool OnGameThread() const noexcept;
    // The selected practice, or null.
    const content::PreAimPractice* SelectedPractice() const noexcept;

    // Start (pre_aim_module_start.cpp).
    // The names of the missing dependencies, ", "-joined, in the check's order.
    std::string MissingDependencies(const training::StartTrainingPayload& payload) const;
    // Loads the practices, picks the first one and walks the order to it (steps 8 to 13).
    bool SelectPractice(const training::StartTrainingPayload& payload, std::string& error);
    bool ApplyServerSettings(std::string& error) noexcept;
    bool SubscribeSessionEvents(std::string& error) noexcept;
    bool FailStart(std::string& error) noexcept;

    // Targets, quota, tree and bot clean-up (pre_aim_module_plan.cpp).
    bool PlanBotCycle(const training::StartTrainingPayload& payload, std::uint64_t seed,
                      std::string& error, bool reuse_bots, bool keep_selection);
    void CleanupAllBots(bool kick_all) noexcept;
    void PreserveBotsOnCompletion() noexcept;
    void ReportBotSetupFailure(std::string_view text) noexcept;
    void TraceBotEvent(std::string_view event, players::PlayerIdentity& bot,
                       std::uint64_t target_index, std::string_view error,
                       std::string_view reason) noexcept;
    bool InstallBotQuotaGuard(std::string& error,
                              std::optional<players::PlayerTeam> bot_team) noexcept;
    void SyncBotQuota(std::uint64_t count, std::string_view label) noexcept;
    void ScheduleTrainingBotQuotaSync(std::uint64_t count, std::string_view label) noexcept;
    bool ApplyBotAiProfile(std::string& error) noexcept;
    void ClearBotAiProfile() noexcept;
    // Debug labels removed, the module's glows cleared, every binding's glow forgotten.
    void ClearBotMarks() noexcept;

    // State, progress, HUD and debug lines (pre_aim_module_publish.cpp).
    void PublishState() noexcept;
    void PublishProgress(std::int32_t percent, std::string_view message) noexcept;
    void EnsureCycleHudRefresh() noexcept;
    void TraceMarker(std::string_view operation, players::PlayerIdentity& player,
                     std::uint64_t target_index, std::string_view reason) noexcept;
    void TraceDuration(std::string_view operation, std::int64_t duration_ns,
                       players::PlayerIdentity& player, std::uint64_t target_index,
                       std::string_view reason, bool force) noexcept;
    void LogSceneWarning(std::string_view event, std::string_view error) noexcept;
    // The caller's identity with its user id as the PlayerService has it now, when the slot
    // still holds that session; as given otherwise.
    void RefreshIdentity(players::PlayerIdentity& player) noexcept;
    // Writes the effective settings (and the route) into the kept payload.
    void WriteEffectiveSettings() noexcept;

    // Guide line and map clean-up passes (pre_aim_module_scene.cpp).
    // The dots along the selected practice's guide points, one a tick from the next tick on.
    void BuildGuideLine() noexcept;
    // Cancels both guide tasks, forgets the line and raises the guide generation; with
    // `remove_entities` also removes every dot.
    void CleanupGuideLine(bool remove_entities) noexcept;
    void ScheduleGuideLineBuild(std::uint64_t generation) noexcept;
    // The build task: the next dot of the line `generation`.
    void CreateNextGuideDot(std::uint64_t generation) noexcept;
    // The motion task of the line `generation`, every kGuideMotionTicks ticks; false when the
    // scheduler refused it.
    bool StartGuideMotion(std::uint64_t generation) noexcept;
    void MoveGuideLine(std::uint64_t generation) noexcept;
    // The step observer of a dot's creation; `user_data` is a PreAimGuideStepContext.
    static void TraceGuideStep(void* user_data, std::uint8_t step, std::uint64_t duration_ns,
                               std::uint8_t success) noexcept;
    // The map's structural clean-up, once per map generation, 250 ms after the player is ready.
    void ScheduleMapBreakablePasses() noexcept;
    // The pass (session, map generation, player) is still the one to run.
    bool MapBreakablePassCurrent(std::uint64_t session_id, std::uint64_t generation,
                                 const players::PlayerIdentity& player) const noexcept;
    void CollectMapBreakableCandidates(std::uint64_t session_id, std::uint64_t generation,
                                       players::PlayerIdentity player) noexcept;
    // Removes candidate `start` and schedules the next for the next tick.
    void DrainMapBreakableCandidates(std::uint64_t session_id, std::uint64_t generation,
                                     players::PlayerIdentity player,
                                     std::vector<entities::EntityHandle> candidates,
                                     std::uint64_t start) noexcept;
    // Clears the pending map generation when it is `generation`.
    void ReleasePendingMapGeneration(std::uint64_t generation) noexcept;

    // Kill rewards (pre_aim_module_rewards.cpp).
    // Queues the health, primary and secondary rewards of a kill (one a drain pass), or applies
    // them at once when the queue is not bound or refuses.
    void ScheduleKillReward() noexcept;
    void ApplyKillRewardsNow() noexcept;
    void ApplyKillRewardHealth() noexcept;
    void ApplyKillRewardPrimaryAmmo() noexcept;
    void ApplyKillRewardSecondaryAmmo() noexcept;
    // The refill of one weapon slot (primary or secondary).
    void ApplyKillRewardAmmo(training::WeaponSlot slot) noexcept;
    void ApplyKillRewardStep(PreAimKillRewardStep step) noexcept;
    // A reward queued for (session, cycle generation, player) still applies.
    bool KillRewardCurrent(std::uint64_t session_id, std::uint64_t cycle_generation,
                           const players::PlayerIdentity& player) const noexcept;

    // Training player: binding and surface (pre_aim_module_player.cpp).
    // The bound player while he stays valid, else the first valid human of the player list
    // (false with an empty error: no human yet).
    bool BindTrainingPlayer(players::PlayerIdentity& player, std::string& error) noexcept;
    bool IsTrainingPlayer(const players::PlayerRef& player) const noexcept;
    void ResetPlayerReadiness() noexcept;
    // Closes his menu, unbinds his menu input and forgets him; a death restart he left pending
    // restarts the practice on the next tick, with the bots it has.
    void UnbindTrainingPlayer() noexcept;
    // The record rebuilt for `player` (no loadout yet), bound, his name read again.
    void TakeTrainingPlayer(const players::PlayerRef& player) noexcept;
    void RefreshPlayerName(const players::PlayerRef& player) noexcept;
    void NotifyPublisherActivity() noexcept;
    void ShowHudText(std::string_view text) noexcept;
    void ReportSurfaceFailure(std::string_view error) noexcept;
    void BindPlayerSurface() noexcept;
    void TracePlayerEvent(std::string_view event, std::string_view error) noexcept;

    // Training player: entry (pre_aim_module_player_entry.cpp). Delays in nanoseconds.
    void ScheduleModuleEntryCountdown() noexcept;
    void ScheduleEntryCountdownTasks(const players::PlayerRef& player) noexcept;
    bool IsEntryCountdownCurrent(std::uint64_t session_id,
                                 std::uint64_t entry_generation) const noexcept;
    // A current, live human on T or CT; a failed look-up's sentence in `error`.
    bool IsLivePlayingHuman(const players::PlayerIdentity& player, std::string& error) noexcept;
    void RunEntryCountdownTick(const players::PlayerIdentity& player, std::uint64_t session_id,
                               std::uint64_t entry_generation, std::string_view locale,
                               std::int32_t seconds) noexcept;
    void FinishEntryCountdown(const players::PlayerIdentity& player, std::uint64_t session_id,
                              std::uint64_t entry_generation) noexcept;
    static std::string& ShowModuleCountdown(std::string& text, i18n::Localizer* localizer,
                                            std::string_view locale, std::string_view seconds);
    void ScheduleTrainingPlayerReadyProbe(std::int64_t delay_ns) noexcept;
    void RunTrainingPlayerReadyProbe(std::uint64_t session_id) noexcept;
    void SetEntryWaitReason(std::string_view reason) noexcept;
    void ReportPlayerSetupFailure(std::string_view error) noexcept;
    void ApplyPlayerSetup(const players::PlayerIdentity& player) noexcept;
    void RunPlayerReadySteps() noexcept;

    // Training player: loadout (pre_aim_module_player_loadout.cpp). Slot kinds: 0 primary,
    // 1 secondary, 2 knife.
    bool ApplyPlayerLoadout(std::string& error, bool keep_preload) noexcept;
    void ResetPreloadedLoadout() noexcept;
    void PreloadEntryLoadout(const players::PlayerIdentity& player) noexcept;
    bool ApplyOrReusePreloadedLoadout(const players::PlayerIdentity& player,
                                      std::string& error) noexcept;
    bool ApplyTrainingPlayerLoadout(std::optional<std::uint8_t> slot_kind,
                                    std::string& error) noexcept;
    bool TryApplyTrainingPlayerLoadout(std::optional<std::uint8_t> slot_kind) noexcept;
    // What the last loadout gave, offered for reuse while the pawn and its three weapons are
    // still the ones given.
    bool BuildPreloadSnapshot(const players::PlayerIdentity& player, std::int32_t pawn_handle,
                              training::TrainingEquipmentSnapshot& snapshot) noexcept;
    // The handles and classes of `given` kept, on `pawn_handle`; false (preload reset) out of
    // memory.
    bool KeepGivenLoadout(const training::TrainingPlayerLoadout& given, std::int32_t pawn_handle,
                          std::string_view missing_secondary) noexcept;

    // Managed bots: records and provisioning, team correction (pre_aim_module_bots.cpp),
    // refresh and respawn (pre_aim_module_bot_refresh.cpp).
    // Schedules one bot request of the run; false (the run abandoned and reported) when the
    // scheduler refused it.
    bool SchedulePendingBotRequest(players::PlayerTeam team, std::uint64_t index,
                                   std::uint64_t count, std::uint64_t session_id,
                                   std::uint64_t generation, std::string_view reason,
                                   std::int64_t delay_ms) noexcept;
    void RunPendingBotRequest(players::PlayerTeam team, std::uint64_t index, std::uint64_t count,
                              std::uint64_t session_id, std::uint64_t generation,
                              const std::string& reason) noexcept;
    void RunProvisioningWatchdog(std::uint64_t session_id, std::uint64_t generation) noexcept;
    void ScheduleBotTeamCorrectionCheck(players::PlayerIdentity bot) noexcept;
    void CheckBotTeamCorrection(players::PlayerIdentity bot) noexcept;
    void RunManagedBotRespawn(players::PlayerIdentity bot, std::uint64_t target_index,
                              std::uint64_t spawn_count, std::uint64_t session_id,
                              std::uint64_t generation, std::uint64_t respawn_generation,
                              const std::string& reason) noexcept;
    ManagedBotBinding* FindManagedBot(const players::PlayerIdentity& bot) noexcept;
    // Its target back to the cycle, its respawn cancelled, its label and glow removed.
    void ReleaseManagedBot(ManagedBotBinding& binding) noexcept;
    // Label and glow removed, both stamps and the movement values forgotten, not parked.
    void ForgetBotSetup(ManagedBotBinding& binding) noexcept;
    // The refresh pass's own steps.
    bool ListRefreshPlayers(bool full, std::string& error) noexcept;
    void RequestMissingBotsOfPass(players::PlayerTeam team, std::int64_t now,
                                  std::string_view reason) noexcept;
    void FinishBotRefresh(std::string_view reason, std::int64_t started,
                          bool engaged_before) noexcept;
    // The pass itself; ReconcileTrainingBots catches what it throws.
    void ReconcileTrainingBotsPass();

    // Managed bots: records and provisioning, team correction, refresh and respawn
    // (pre_aim_module_bots.cpp).
    std::uint64_t CountManagedBots() const noexcept;
    void RememberRemovedBot(players::PlayerIdentity bot) noexcept;
    bool RemoveExcessBot(players::PlayerIdentity bot, std::string_view reason) noexcept;
    void RequestTrainingBotsRefresh(std::int64_t delay_ms) noexcept;
    void RequestMissingTrainingBots(players::PlayerTeam team, std::uint64_t count,
                                    std::string_view reason) noexcept;
    bool StartBotTeamCorrection(players::PlayerIdentity bot, players::PlayerTeam expected,
                                std::uint64_t target_index) noexcept;
    void ReconcileTrainingBots() noexcept;
    void ScheduleManagedBotRespawn(ManagedBotBinding& binding, std::string_view reason) noexcept;
    void CancelBotRespawn(ManagedBotBinding& binding) noexcept;
    // Managed bots: adoption and layout, placement and equipment, labels and glows
    // (pre_aim_module_bot_layout.cpp, pre_aim_module_bot_marks.cpp).
    void ScheduleBotAvailability(players::PlayerIdentity bot, std::string_view reason) noexcept;
    void AdoptAvailableBot(players::PlayerIdentity bot, std::string_view reason) noexcept;
    void EnsureTrainingBotsReady(std::string_view reason) noexcept;
    void LayoutManagedBots(std::string_view reason) noexcept;
    void LayoutManagedBot(players::PlayerIdentity bot, std::string_view reason) noexcept;
    void ResetManagedBot(ManagedBotBinding& binding) noexcept;
    bool IsPlacementCurrent(const ManagedBotBinding& binding,
                            const players::PlayerRef& bot) const noexcept;
    bool IsEquipmentCurrent(const ManagedBotBinding& binding,
                            const players::PlayerRef& bot) const noexcept;
    bool PlaceManagedBot(const players::PlayerRef& bot, ManagedBotBinding& binding,
                         std::string& error) noexcept;
    bool EquipManagedBot(const players::PlayerRef& bot, ManagedBotBinding& binding,
                         std::string& error) noexcept;
    void RemoveAllBotDebugLabels() noexcept;
    void ApplyBotGlow(const players::PlayerRef& bot, ManagedBotBinding& binding,
                      std::string_view reason) noexcept;
    void RemoveBotGlow(ManagedBotBinding& binding) noexcept;
    std::uint64_t SetBotGlowEnabled(std::string_view reason) noexcept;
    // Adoption and layout, placement and equipment, labels and glows: task bodies and helpers
    // (pre_aim_module_bot_layout.cpp, pre_aim_module_bot_marks.cpp).
    void RunBotAvailabilityCheck(players::PlayerIdentity bot, std::uint64_t session_id,
                                 std::uint64_t cycle_generation,
                                 const std::string& reason) noexcept;
    // The adoption once the bot stands on the team opposite the training player: its binding
    // kept or made (or the bot removed as surplus), the quota synchronised, the bot laid out.
    // `started_at` is the steady-clock time the adoption began.
    void TakeAvailableBot(const players::PlayerRef& bot, std::string_view reason,
                          std::int64_t started_at) noexcept;
    void RunLayoutBatchStep(const PreAimLayoutBatchStep& step) noexcept;
    // botsInPlace: the bindings whose placement and equipment stamps match the session, plan,
    // target and settings now.
    void RecountBotsInPlace() noexcept;
    // The label of `binding`'s target number 80 units above `target`, while developer
    // diagnostics are on; removed otherwise. True when a label was made.
    bool CreateBotDebugLabel(const players::PlayerRef& bot, ManagedBotBinding& binding,
                             const content::PrefirePose& target) noexcept;
    // Every glow of the module's owner cleared and every binding's glow forgotten.
    void ClearAllBotGlows() noexcept;
    // Game events (pre_aim_module_events.cpp) and the practice flow (pre_aim_module_practice.cpp).
    void HandlePlayerSpawn(const events::PlayerSpawnEvent& event) noexcept;
    void HandlePlayerTeam(const events::PlayerTeamEvent& event) noexcept;
    void HandlePlayerDeath(const events::PlayerDeathEvent& event) noexcept;
    bool RestartPractice(std::string_view message, std::string& error, bool reuse_bots,
                         bool reuse_selection) noexcept;
    bool SetTargetMode(std::uint64_t mode, std::string& error) noexcept;
    bool ApplyBotAiDifficultyChange(std::uint64_t difficulty, std::string& error) noexcept;
    void CompletePracticeCycle() noexcept;
    bool SwitchRoute(std::uint64_t practice_index, std::string_view message,
                     std::string& error) noexcept;
    // Game events and practice flow: the deferred bodies and their helpers.
    void OnClientReady(players::PlayerIdentity player, std::int32_t client_kind,
                       std::uint64_t session_id) noexcept;
    void OnPlayerSpawn(std::uint64_t session_id, std::int32_t slot) noexcept;
    // The spawn of a human (slot 0..63 resolved); false when a pending death restart stops the
    // spawn's handling before its ready probe.
    bool OnHumanSpawn(const players::PlayerRef& player) noexcept;
    void OnPlayerTeamSettled(std::uint64_t session_id) noexcept;
    void ResolvePlayerDeath(std::uint64_t session_id, std::int32_t victim_slot,
                            std::int32_t attacker_slot) noexcept;
    void OnPlayerDeath(const players::PlayerIdentity& victim,
                       const std::optional<players::PlayerIdentity>& attacker) noexcept;
    // A kill of the bot `bot` by the training player: count, reward, next target or surplus;
    // false when nothing is left to respawn (completed or removed).
    bool AdvanceAfterKill(const players::PlayerIdentity& bot) noexcept;
    void RestartAfterBotAiChange(std::uint64_t session_id, std::uint64_t generation,
                                 std::optional<std::uint64_t> practice, std::int64_t difficulty,
                                 players::PlayerTeam bot_team) noexcept;
    void AdvanceAutoPractice(std::uint64_t session_id, std::uint64_t generation) noexcept;
    // lastError and, with a publisher, "training-error" with `error` (else `fallback`) and `code`.
    void ReportPracticeError(std::string_view error, std::string_view fallback,
                             std::string_view code) noexcept;
    // The Prefire menu (pre_aim_module_menus.cpp).
    bool IsTrainingPlayerSlot(std::int32_t slot) const noexcept;
    bool OpenMenuPage(const players::PlayerRef& player, PreAimMenuPage page, std::string& error,
                      ui::MenuOpenOptions options) noexcept;
    // Always the closing action.
    ui::MenuSelectionAction HandleMenuSelection(const ui::MenuSelection& selection,
                                                PreAimMenuPage current) noexcept;
    ui::MenuSelectionAction OpenDeferredMenuPage(const ui::MenuSelection& selection,
                                                 PreAimMenuPage current,
                                                 const players::PlayerRef& player,
                                                 PreAimMenuPage target) noexcept;
    bool OpenPreviousMenuPage(const players::PlayerRef& player, std::string& error) noexcept;
    // Every slot's menu closed, its history cleared and its menu keys unbound.
    void CloseMenu() noexcept;
    // The 200 ms debounce of the menu's practice actions: true (and the time kept) when the
    // action may run.
    bool AcceptMenuAction() noexcept;
    // The Prefire menu: the steps of its operations (pre_aim_module_menus.cpp).
    // The player of `identity` while his session is current, he is valid and he is the
    // training player; none with the failing call's error (maybe empty) otherwise.
    std::optional<players::PlayerRef> ResolveMenuPlayer(const players::PlayerIdentity& identity,
                                                        std::string& error) noexcept;
    // The action of one selected item of `current` for the resolved training player; only
    // std::bad_alloc escapes.
    void RunMenuItem(const ui::MenuSelection& selection, PreAimMenuPage current,
                     const players::PlayerRef& player);
    // `target` opened for `player` on the next tick; false (reported, his history cleared) when
    // the scheduler refused.
    bool ScheduleMenuPage(const players::PlayerRef& player, PreAimMenuPage target) noexcept;
    // The deferred page task.
    void OpenScheduledMenuPage(PreAimMenuPage target, std::uint64_t session_id,
                               const players::PlayerIdentity& player) noexcept;
    void SwitchModuleFromMenu(const ui::MenuSelection& selection, const players::PlayerRef& player);
    void StepPracticeFromMenu(bool next);
    void SelectLoadoutFromMenu(training::WeaponSlot slot_kind, std::uint64_t row) noexcept;
    // One slot's Prefire menu closed, its handle released, its history cleared and its menu keys
    // unbound.
    void CloseSlotMenu(std::int32_t slot) noexcept;

    // The ".prefire" chat command (pre_aim_module_chat.cpp).
    commands::ChatDecision HandleChatCommand(const commands::ChatMessage& message) noexcept;
    // The sender's history cleared, then `page` opened for him; a failure reported.
    void OpenMenuPageFromCommand(const players::PlayerRef& sender, PreAimMenuPage page) noexcept;
    // `key` in `locale` with `argument` as {0}, else `fallback`, in the training player's chat.
    void ReplyLocalized(std::string_view key, std::string_view argument, std::string_view fallback,
                        std::string_view locale) noexcept;
    // The targets (1-based) of the managed bots alive now, in lines of at most 180 characters,
    // in the sender's chat (anyone may ask).
    void ReportAliveBotIndexes(const players::PlayerRef& sender) noexcept;
    bool SetBotGlowCommand(bool on, std::string& error) noexcept;
    // The chat command's steps: the sender as a current, valid human (none with the look-up's
    // sentence, maybe empty); the sub-command of a checked sender; the setting of a settings
    // page (player rule, target mode, Bot AI, bot weapon) from a typed value; the map row; the
    // stop request (nothing of the module is touched after the callback); a text in the
    // sender's own chat; the status line.
    std::optional<players::PlayerRef> ResolveChatSender(const players::PlayerIdentity& speaker,
                                                        std::string& error) noexcept;
    void RunChatCommand(const players::PlayerRef& sender, const ChatArguments& arguments);
    void ApplyChatSetting(PreAimMenuPage page, std::string_view value, std::string_view locale,
                          std::string& error);
    void RunChatMapRow(const players::PlayerRef& sender, bool owner, const ChatArguments& arguments,
                       std::string& error);
    void RequestStopFromChat(const players::PlayerRef& sender) noexcept;
    void ReplyToChatSender(const players::PlayerRef& sender, std::string_view text) noexcept;
    std::string ChatStatusLine(std::string_view locale) const;

    // Settings the chat command and the menu both change (pre_aim_module_requests.cpp).
    // The bot weapon (0 random, 1..18): every binding's stamps reset, a refresh in 64 ms, the
    // state published.
    void SetBotWeaponChoice(std::uint64_t choice) noexcept;
    // The player rule (0..5), published; the running practice is not restarted.
    void SetPlayerRule(std::uint64_t rule) noexcept;
    // Start requests from the game (pre_aim_module_requests.cpp): the kept payload with source
    // "native-menu" and the current settings, handed to the start callback.
    bool RequestTrainingStart(std::string_view map, std::optional<std::int64_t> route,
                              bool auto_practice, std::string& error) noexcept;
    bool RequestRandomRouteStart(std::string_view map, std::string& error) noexcept;

    runtime::MainScheduler& mainScheduler_;
    runtime::ModuleResourceScope scope_;
    training::TrainingBotProvisioningService botProvisioning_;
    training::TrainingOperationQueue operationQueue_;
    PreAimBindings bindings_;
    training::TrainingControlCallbacks callbacks_;
    std::array<PreAimSlotMenu, kMenuSlots> menus_{};
    ui::MenuBackStack menuBackStack_;
    std::int64_t lastMenuActionAt_ = 0;  // steady-clock ns of the last debounced action; 0 none
    // The page of a long routes list the next routes page shows ("route_page:<n>"); taken by
    // that opening, 0 after it.
    std::uint64_t menuRoutePage_ = 0;
    std::array<std::uint64_t, kMenuSlots> surfaceBoundSession_{};
    content::PrefireSceneSource sceneSource_;
    std::filesystem::path sceneDirectory_;  // the default local scene root
    training::PreAimSceneEntities sceneEntities_{kResourceOwner};
    std::vector<content::PreAimPractice> practices_;
    std::optional<std::uint64_t> selectedPractice_;
    training::StartTrainingPayload payload_;
    training::TrainingOrder order_;
    PreAimTargetSelection targetSelection_;
    training::BoundedCandidateSampler targetSampler_;
    PreAimBotCycle botCycle_;
    PreAimBotRoster roster_;
    // The refresh pass's player list, kept so that a steady pass allocates nothing.
    std::vector<players::PlayerRef> refreshPlayers_;
    std::string refreshError_;
    // Training player.
    std::optional<PreAimTrainingPlayer> trainingPlayer_;
    PreAimEntry entry_;
    PreAimPlayerLoadout loadout_;
    // Settings: members of the module, kept across sessions and reconfigurations.
    std::int64_t botWeapon_ = 0;        // 0 random, 1..18 a PreAimBotWeaponTable row
    std::int64_t botAiDifficulty_ = 1;  // 0 easy .. 3 expert
    std::int64_t playerRule_ = 2;       // D0..D5
    std::int64_t trainingMode_ = 0;     // 0 random targets, 1 full
    bool botGlowEnabled_ = false;
    std::string sessionMapName_;
    bool playerDeathRestartPending_ = false;
    bool practiceCompleted_ = false;
    std::uint64_t cycleGeneration_ = 0;
    std::uint64_t layoutGeneration_ = 0;
    std::uint64_t cleanedGeneration_ = 0;
    std::uint64_t pendingGeneration_ = 0;
    std::int64_t practiceStartedAt_ = 0;  // steady-clock ns
    std::uint64_t hudRefreshTaskId_ = 0;
    // Guide line (pre_aim_module_scene.cpp).
    PreAimGuideLine guide_;
    PreAimSessionState state_;
    std::mt19937_64 drawEngine_;
    bool drawEngineSeeded_ = false;
    bool prepared_ = false;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::preaim
