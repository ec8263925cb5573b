/*
 * Carries the module from preparation to release and answers small questions about its state.
 * Prepare resets, binds the services and registers clean-ups on the scope. Stop ends a session by
 * running those clean-ups, or a shorter path when nothing is live, and then clears the session's
 * fields. ResetRuntime does a Stop and afterwards drops the bindings and settings too. Map changes
 * also go through Stop. Session ids and generation numbers let a delayed task be told apart from
 * the current session or plan.
 */
#include "preaim/pre_aim_module.h"

#include <string>
#include <utility>

#include "content/packed_content_store.h"
#include "engine/manifest/resource_manifest_service.h"
#include "os/clock.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "training/drills/seeded_draws.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_bot_glow_service.h"

namespace vorelix::preaim {
namespace {

// Operation queue budgets: one operation per drain pass, 2 ms a pass, the next pass 1 ms later.
constexpr std::uint64_t kQueueOperationsPerDrain = 1;
constexpr std::int64_t kQueueBudgetNs = 2'000'000;
constexpr std::int64_t kQueueDrainDelayNs = 1'000'000;

}  // namespace

PreAimModule::PreAimModule(runtime::MainScheduler& main_scheduler,
                           runtime::TickScheduler& tick_scheduler,
                           hooks::HookRegistry& hook_registry)
    : mainScheduler_(main_scheduler),
      scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)) {}

// The registered clean-ups capture this and use other members, so they have to run here, while
// every member still exists.
PreAimModule::~PreAimModule() {
    ResetRuntime();
}

void PreAimModule::Prepare(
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
    training::TrainingDeveloperDiagnostics* diagnostics, os::ThreadId game_thread) noexcept {
    // 1.
    ResetRuntime();
    // ResetRuntime ends by unbinding the checker, so the thread is bound after it and not before.
    gameThread_.Bind();
    // 2.
    bindings_ = PreAimBindings{
        .gameEvents = game_events,
        .commands = commands,
        .engine = engine,
        .players = players,
        .hud = hud,
        .menus = menus,
        .menuInput = menu_input,
        .content = content,
        .manifest = manifest,
        .publisher = publisher,
        .menuRegistry = menu_registry,
        .loadout = loadout,
        .environment = environment,
        .aiProfile = ai_profile,
        .localizer = localizer,
        .schemaSystem = schema_system,
        .entityLifecycle = entity_lifecycle,
        .entitySystem = entity_system,
        .entityInput = entity_input,
        .entityTeleport = entity_teleport,
        .glow = glow,
        .diagnostics = diagnostics,
        .gameThread = game_thread,
    };
    // 3.
    bool accepted = false;
    // A null manifest, a refusal and an exception all end as "no" in the log, and preparation goes
    // on. The catch is needed because an exception leaving this noexcept method would end the
    // process.
    if (manifest != nullptr) {
        try {
            accepted = manifest->Register(kGuideParticle);
        } catch (...) {
            accepted = false;
        }
    }
    runtime::Log::Printf("[VORELIX] prefire guide particle manifest effect=%s\n",
                         accepted ? "yes" : "no");
    // 4.
    RegisterResourceCleanups();
    // 5, 6.
    botProvisioning_.Bind(players);
    operationQueue_.Clear();
    // The queue takes the scope's wall tasks, so it is bound after step 4, which resets the scope.
    operationQueue_.Bind(scope_.WallTasks(), kQueueOperationsPerDrain, kQueueBudgetNs,
                         kQueueDrainDelayNs);
    // 7.
    sceneSource_.Reset();
    sceneSource_.SetContentStore(content);
    // 8.
    sceneEntities_.BindSchema(schema_system, entity_lifecycle, entity_system, entity_teleport);
    if (entity_lifecycle != nullptr && entity_system != nullptr && entity_teleport != nullptr) {
        sceneEntities_.ConfigureParticleMarkers(entity_input, &mainScheduler_);
    }
    // 9.
    state_.contentStoreReady = game_thread != 0 && content != nullptr && sceneSource_.Ready();
    // Set even when services are null or the particle was refused: it says that Prepare ran to its
    // end, not that a session can start.
    prepared_ = true;
}

// Registers what Stop later runs through the scope. The reset comes first, so the registrations
// start from a fresh scope. Only std::bad_alloc is handled; the clean-ups registered before it
// stay in place.
void PreAimModule::RegisterResourceCleanups() noexcept {
    try {
        scope_.Reset();
        scope_.AddCleanup("preaim-operation-queue", 0,
                          [this](std::string_view) { operationQueue_.Clear(); });
        scope_.AddCleanup("preaim-scheduled-handles", 1, [this](std::string_view) {
            ++layoutGeneration_;
            // These ids name tasks of the scope; they are zeroed so that no later code takes a
            // finished task for a pending one.
            entry_.readyProbeTaskId = 0;
            hudRefreshTaskId_ = 0;
            // The guide tasks are already cancelled with the scope's groups.
            guide_.buildTask = 0;
            guide_.motionTask = 0;
            // ClearLine leaves the task ids and the generation alone, so both are dealt with
            // separately here.
            guide_.RaiseGeneration();
            guide_.ClearLine();
        });
        scope_.AddCleanup("preaim-bot-debug-labels", 2,
                          [this](std::string_view) { RemoveAllBotDebugLabels(); });
        scope_.AddCleanup("preaim-bot-glows", 2, [this](std::string_view) { ClearAllBotGlows(); });
        scope_.AddCleanup("preaim-guide-line", 2,
                          [this](std::string_view) { CleanupGuideLine(true); });
        scope_.AddCleanup("preaim-bot-ai-profile", 2, [this](std::string_view reason) {
            // The service is looked up when the clean-up runs, not when it is registered, so
            // bindings_ must still be filled at that moment.
            if (bindings_.aiProfile != nullptr) {
                bindings_.aiProfile->Clear(kName, reason);
            }
        });
    } catch (const std::bad_alloc&) {
        // A clean-up that could not be registered is missing until the next Prepare; Stop's own
        // steps still release the bots and the session.
        runtime::Log::Printf("[VORELIX] Prefire resource clean-up registration failed.\n");
    }
}

void PreAimModule::ResetRuntime() noexcept {
    gameThread_.Check("PreAim");
    // Stop comes before the bindings are cleared because its clean-ups still reach services
    // through them, the Bot AI profile for one.
    Stop(training::TrainingStopReason::kPluginUnload);
    scope_.Reset();
    bindings_ = PreAimBindings{};
    botProvisioning_.Bind(nullptr);
    botProvisioning_.Prepare({}, 0, false);
    operationQueue_.Clear();
    operationQueue_.Unbind();
    callbacks_.Clear();
    // Stop closed every menu; the debounce starts afresh for the next Prepare.
    lastMenuActionAt_ = 0;
    sceneEntities_.Reset();
    sceneSource_.Reset();
    botWeapon_ = 0;
    botAiDifficulty_ = 1;
    playerRule_ = 2;
    trainingMode_ = 0;
    botGlowEnabled_ = false;
    sessionMapName_.clear();
    cleanedGeneration_ = 0;
    pendingGeneration_ = 0;
    // The entry record is replaced, but its generation must keep rising so that a countdown
    // scheduled earlier cannot match a later one. If Stop raised it from 4 to 5, it is saved as 5
    // and goes back as 6.
    const std::uint64_t entry_generation = entry_.entryGeneration;
    entry_ = PreAimEntry{};
    entry_.entryGeneration = entry_generation + 1;
    loadout_ = PreAimPlayerLoadout{};
    state_ = PreAimSessionState{};
    prepared_ = false;
    gameThread_.Unbind();
}

// Ends the session but keeps the player's settings, the map name and the map generation, so a new
// start on the same map finds them. It may be called with no session running.
void PreAimModule::Stop(training::TrainingStopReason reason) {
    gameThread_.Check("PreAim");
    // 1.
    const bool was_active = state_.sessionActive;
    // Read before sessionActive is cleared below. Bots, team corrections or a bot count can remain
    // without an active session, and any of them still asks for the full bot clean-up.
    const bool bots_need_cleanup = was_active || !roster_.managedBots.empty() ||
                                   !roster_.teamCorrections.empty() ||
                                   targetSelection_.activeBotCount != 0;
    // 2.
    const bool scope_idle = scope_.WallTasks().LiveCount() == 0 &&
                            scope_.TickTasks().LiveCount() == 0 && scope_.Hooks().LiveCount() == 0;
    const bool entities_idle =
        sceneEntities_.LiveGuideEntities() == 0 && sceneEntities_.LiveLabels() == 0;
    // Cleared before the clean-ups run, so IsCycleTaskCurrent already answers false for anything
    // they trigger.
    state_.sessionActive = false;
    // With nothing live, the scope's clean-ups are skipped and only the queue is emptied, which
    // one of those clean-ups would otherwise do. A module switch takes the full path even when
    // idle.
    if (!was_active && scope_idle && entities_idle && roster_.managedBots.empty() &&
        reason != training::TrainingStopReason::kModuleSwitch) {
        operationQueue_.Clear();
    } else {
        scope_.RunCleanup(training::TrainingStopReasonName(reason));
    }
    // 3.
    CleanupAllBots(bots_need_cleanup);
    // 4.
    state_.sessionId = 0;
    CloseMenu();
    UnbindTrainingPlayer();
    // 5.
    surfaceBoundSession_.fill(0);
    // The selection is an index into practices_, so the two are dropped together.
    practices_.clear();
    selectedPractice_.reset();
    sessionMapName_.clear();
    payload_ = training::StartTrainingPayload{};
    order_.Reset();
    // 6.
    targetSampler_.Clear();
    botCycle_.Clear();
    // 7.
    state_.botsInPlace = 0;
    state_.progressPercent = 0;
    state_.autoPractice = false;
    state_.trainingPlayerHealth = 100;
    state_.practiceName.clear();
    guide_.guideGeneration = 0;
    // Only the pending map generation is forgotten; cleanedGeneration_ stays, so a map already
    // cleaned is still known as such in the next session.
    pendingGeneration_ = 0;
    // Either flag left set would make IsCycleTaskCurrent refuse every task of the next session.
    playerDeathRestartPending_ = false;
    practiceCompleted_ = false;
    entry_.switchedModule = false;
    entry_.entryRespawnRequested = false;
    entry_.entryCountdownScheduled = false;
    // Raised rather than zeroed, so that a countdown from this session does not match the next
    // one.
    ++entry_.entryGeneration;
    cycleGeneration_ = 0;
    layoutGeneration_ = 0;
    practiceStartedAt_ = 0;
    entry_.entryWaitReason.clear();
}

// The old session is stopped first, while the state still names the map it ran on.
void PreAimModule::OnMapBegin(std::string_view map, std::uint64_t mapGeneration) {
    gameThread_.Check("PreAim");
    Stop(training::TrainingStopReason::kMapChange);
    try {
        state_.mapName.assign(map);
        state_.mapGeneration = mapGeneration;
    } catch (const std::bad_alloc&) {
        // A failed assign leaves the earlier generation in place, so name and number are both
        // cleared to keep them from describing different maps.
        state_.mapName.clear();
        state_.mapGeneration = 0;
    }
}

void PreAimModule::OnMapEnd() {
    gameThread_.Check("PreAim");
    Stop(training::TrainingStopReason::kMapChange);
    state_.mapGeneration = 0;
    state_.mapName.clear();
}

bool PreAimModule::Reconfigure(const training::StartTrainingPayload& payload,
                               std::uint64_t sessionId, std::string& error) {
    return Start(payload, false, sessionId, error);
}

training::TrainingPlayerStatus PreAimModule::GetTrainingPlayerStatus() {
    gameThread_.Check("PreAim");
    // Without a session or a bound player the caller gets a default status, not the last known
    // player.
    if (!state_.sessionActive || !state_.playerBound) {
        return training::TrainingPlayerStatus{};
    }
    training::TrainingPlayerStatus status;
    status.player = state_.hudTarget;
    // A completed practice counts as engaged with no bot in place. A ready player with 0 bots and
    // an unfinished practice does not.
    status.engaged = state_.playerReady && !state_.playerSetupFailed &&
                     (state_.botsInPlace > 0 || practiceCompleted_);
    return status;
}

// A delayed task passes the numbers it was scheduled with: one made for plan 2 is refused once
// plan 3 runs, even in the same session.
bool PreAimModule::IsCycleTaskCurrent(std::uint64_t session_id,
                                      std::uint64_t generation) const noexcept {
    return state_.sessionActive && state_.sessionId == session_id &&
           cycleGeneration_ == generation && !practiceCompleted_ && !playerDeathRestartPending_;
}

void PreAimModule::SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept {
    gameThread_.Check("PreAim");
    callbacks_.StoreEach(std::move(start), std::move(stop));
}

std::size_t PreAimModule::OpenMenuCount() const noexcept {
    std::size_t open = 0;
    for (const PreAimSlotMenu& menu : menus_) {
        // A slot can keep its handle after the menu has ended, so the handle is asked whether it
        // is alive instead of being counted.
        if (menu.IsOpen()) {
            ++open;
        }
    }
    return open;
}

// Seeds on the first draw only. ResetRuntime leaves the engine and its flag alone, so later
// sessions continue the same sequence.
std::mt19937_64& PreAimModule::DrawEngine() noexcept {
    if (!drawEngineSeeded_) {
        drawEngine_.seed(training::DrawRandomSeed64());
        drawEngineSeeded_ = true;
    }
    return drawEngine_;
}

bool PreAimModule::OnGameThread() const noexcept {
    // Thread id 0 means that none is bound, so the answer is false before Prepare and after
    // ResetRuntime.
    return bindings_.gameThread != 0 && bindings_.gameThread == os::CurrentThreadId();
}

// The pointer leads into practices_ and must not be kept across a Stop or a reload of the list. An
// index past the end gives null: with three practices, index 3 does.
const content::PreAimPractice* PreAimModule::SelectedPractice() const noexcept {
    if (!selectedPractice_.has_value() || *selectedPractice_ >= practices_.size()) {
        return nullptr;
    }
    return &practices_[*selectedPractice_];
}

}  // namespace vorelix::preaim
