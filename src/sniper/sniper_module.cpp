// SniperModule: the object and its life cycle (construction, Prepare with its named clean-ups,
// the unload release, map begin and end, the small slots) and the stop with its bot clean-up.

#include "sniper/sniper_module.h"

#include <new>
#include <string>
#include <utility>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_bot_glow_service.h"
#include "training/services/training_boundary_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"

namespace vorelix::sniper {
namespace {

// Path preparation queue budgets: one operation per drain pass, 2 ms a pass, the next pass 1 ms
// later.
constexpr std::uint64_t kQueueOperationsPerDrain = 1;
constexpr std::int64_t kQueueBudgetNs = 2'000'000;
constexpr std::int64_t kQueueDrainDelayNs = 1'000'000;
// The fixed reason for the steps Stop runs itself. The scope's clean-ups get the name of the
// actual stop reason instead.
constexpr std::string_view kStopReasonText = "stop-training";
constexpr std::string_view kClearProfileReason = "sniper-clear-profile";
// Names this module both to the path mover and, as the module name, to the replay playback.
constexpr std::string_view kMoverOwner = "sniper";
constexpr std::string_view kPlaybackBotName = "VORELIX-SNIPER";

}  // namespace

SniperModule::SniperModule(runtime::MainScheduler& main_scheduler,
                           runtime::TickScheduler& tick_scheduler,
                           hooks::HookRegistry& hook_registry)
    : scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)) {}

// The body runs before the members are destroyed, so the callbacks and service pointers are
// dropped while everything they refer to still exists.
SniperModule::~SniperModule() {
    Shutdown();
}

// Stores the services as plain pointers without taking ownership, so they must stay valid until
// Shutdown empties the bindings. Each call starts with a full Shutdown, which makes a repeated
// Prepare begin from a clean state; that also drops the callbacks given to SetModuleCallbacks, so
// they have to be set after Prepare.
void SniperModule::Prepare(
    events::GameEventService* game_events, commands::CommandService* commands,
    engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
    ui::MenuService* menus, ui::MenuInputRouter* menu_input,
    const content::PackedContentStore* content, training::TrainingEventPublisher* publisher,
    training::TrainingMenuRegistry* menu_registry, training::TrainingPlayerLoadoutService* loadout,
    training::TrainingBoundaryService* boundary, training::TrainingEnvironmentService* environment,
    training::TrainingBotAiProfileService* ai_profile, training::TrainingBotGlowService* glow,
    entities::EntitySystem* entity_system, engine::TraceService* trace, i18n::Localizer* localizer,
    training::TrainingDeveloperDiagnostics* diagnostics, runtime::MainThreadDispatcher* dispatcher,
    std::filesystem::path&& content_root, os::ThreadId game_thread) noexcept {
    // 1.
    Shutdown();
    // Has to follow Shutdown, which ends by unbinding the thread; bound earlier, the binding would
    // be lost again.
    gameThread_.Bind();
    // 2.
    bindings_ = SniperBindings{
        .gameEvents = game_events,
        .commands = commands,
        .engine = engine,
        .players = players,
        .hud = hud,
        .menus = menus,
        .menuInput = menu_input,
        .content = content,
        .publisher = publisher,
        .menuRegistry = menu_registry,
        .loadout = loadout,
        .boundary = boundary,
        .environment = environment,
        .aiProfile = ai_profile,
        .glow = glow,
        .entitySystem = entity_system,
        .trace = trace,
        .localizer = localizer,
        .diagnostics = diagnostics,
        .dispatcher = dispatcher,
        .contentRoot = std::move(content_root),
        .gameThread = game_thread,
    };
    // 3.
    pathPreparationQueue_.Bind(scope_.WallTasks(), kQueueOperationsPerDrain, kQueueBudgetNs,
                               kQueueDrainDelayNs);
    // 4.
    botProvisioning_.Bind(players);
    targetHint_.Prepare(glow, players);
    // 5.
    pathMover_.Prepare(players, &scope_, kMoverOwner, diagnostics);
    // 6.
    scenarioSource_.Reset();
    scenarioSource_.contentStore = content;
    // The null test comes first, so a missing store simply leaves the source not ready.
    scenarioSource_.ready = content != nullptr && content->IsOpen();
    // 7. A worker that cannot start leaves the store bound, its loads refused and recorded.
    try {
        static_cast<void>(replayFiles_.Start(content, dispatcher));
    } catch (...) {
        // Prepare is noexcept, so an exception escaping here would end the process. It is logged
        // instead and the remaining steps still run.
        runtime::Log::Printf("[VORELIX] Sniper replay file store could not start.\n");
    }
    // 8.
    try {
        // The three callbacks are members because the playback binding below takes their
        // addresses. They capture this object, so playback must be reset before the object goes.
        playbackTraceCallback_ = [this](std::uint8_t severity, std::string_view code,
                                        std::string_view message) {
            HandleReplayTrace(severity, code, message);
        };
        playbackStoppedCallback_ = [this](const training::BotReplayPlaybackStopSummary& summary) {
            HandleReplayPlaybackStopped(summary);
        };
        playbackCompletedCallback_ = [this](const training::BotReplayPlaybackStopSummary& summary) {
            HandleReplayPlaybackCompleted(summary);
        };
    } catch (const std::bad_alloc&) {
        // If creating one of them runs out of memory, all three are emptied, so playback gets the
        // full set or none of it.
        playbackTraceCallback_ = nullptr;
        playbackStoppedCallback_ = nullptr;
        playbackCompletedCallback_ = nullptr;
    }
    training::BotReplayPlaybackBinding binding;
    binding.players = players;
    binding.engine = engine;
    binding.scope = &scope_;
    binding.moduleName = kMoverOwner;
    binding.defaultBotName = kPlaybackBotName;
    // Points at the member even when it was left empty above: the pointer is never null, but the
    // function behind it may be.
    binding.diagnostic = &playbackTraceCallback_;
    binding.stopped = &playbackStoppedCallback_;
    binding.completed = &playbackCompletedCallback_;
    binding.diagnostics = diagnostics;
    playback_.Prepare(binding);
    // 9.
    RegisterResourceCleanups();
    // 10.
    state_.prepared = true;
    state_.locale = "en";
    // Runs last, after the bindings are filled and the state is marked prepared.
    SyncLoadoutChoice();
}

// Registers the work the scope does when Stop runs its clean-ups. Stop has by then cancelled the
// path preparation, closed the menus and cleared the AI profile directly, so these callbacks must
// bear being a second call.
void SniperModule::RegisterResourceCleanups() noexcept {
    try {
        // Comes before the registrations, so they are added to a freshly reset scope.
        scope_.Reset();
        scope_.AddCleanup("sniper-operation-queue", 0,
                          [this](std::string_view reason) { CancelPathPreparation(reason); });
        scope_.AddCleanup("sniper-menus", 2, [this](std::string_view) { CloseAllMenus(); });
        // The scope cancels the glow ticker itself; its id goes with it.
        scope_.AddCleanup("sniper-target-hint", 1, [this](std::string_view) {
            glowRefreshTask_ = 0;
            targetHint_.Clear();
        });
        scope_.AddCleanup("sniper-bot-ai-profile", 2, [this](std::string_view reason) {
            // The pointer is read when the clean-up runs, not when it is registered, so it sees
            // the bindings as they are then, possibly without a profile service.
            if (bindings_.aiProfile != nullptr) {
                bindings_.aiProfile->Clear(kName, reason);
            }
        });
    } catch (const std::bad_alloc&) {
        // A clean-up that could not be registered is missing until the next Prepare; Stop's own
        // steps still release the menus, the glows, the bots and the tree.
        runtime::Log::Printf("[VORELIX] Sniper resource clean-up registration failed.\n");
    }
}

// Takes the module back to its unprepared state. Stop goes first, while the bindings still reach
// the services it needs, and only then are the helpers, the queue and the bindings released.
// Resetting the state also drops what Stop keeps, such as the stop count and the map name. The
// generation counters are not set back, so a number from before the shutdown is not handed out
// again.
void SniperModule::Shutdown() noexcept {
    gameThread_.Check("SniperTraining");
    // 1.
    Stop(training::TrainingStopReason::kPluginUnload);
    // 2.
    pathMover_.Reset();
    targetHint_.Reset();
    scope_.Reset();
    // 3.
    pathPreparationQueue_.Clear();
    // Undoes the Bind in Prepare, after the queue has been emptied.
    pathPreparationQueue_.Unbind();
    glowRefreshTask_ = 0;
    // Takes away the player service given in Prepare. Stop kicks the bots through it, so this
    // cannot come before Stop.
    botProvisioning_.Bind(nullptr);
    botProvisioning_.Prepare({}, 0, false);
    // 4.
    playback_.Reset();
    replayFiles_.Reset();
    scenarioSource_.Reset();
    // Playback was bound to the addresses of these three functions, which is why it is reset
    // before they are emptied.
    playbackTraceCallback_ = nullptr;
    playbackStoppedCallback_ = nullptr;
    playbackCompletedCallback_ = nullptr;
    // 5.
    bindings_ = SniperBindings{};
    // Because Prepare calls Shutdown, callbacks stored before a Prepare do not survive it.
    callbacks_.Clear();
    // 6.
    ClearScenarioCollection();
    // 7.
    botAiDifficulty_ = 1;
    payload_ = training::StartTrainingPayload{};
    devPathLineKey_.clear();
    frozenScenario_.clear();
    scenarioChanged_ = true;
    scenarioRespawnPending_ = false;
    crossDamage_ = 0;
    crossDamageLogged_ = false;
    roundTransitionPending_ = false;
    spawnFastPathScheduled_ = false;
    lastRoundSucceeded_ = false;
    historyNextAvailable_ = false;
    pathCycleCompleted_ = false;
    pendingEntryCountdown_ = false;
    ResetEntryPreparation();
    // 8.
    state_ = SniperSessionState{};
    // Left to the end because the thread check in Stop, called above, expects the binding. Prepare
    // binds again.
    gameThread_.Unbind();
}

// Ends the session but leaves the module prepared, so another can start. It may be called with no
// session running, as Shutdown does: the releases and resets then still run, while the stop count,
// the shooting gate and the bot kick are skipped. The map name and generation are not cleared
// here, which OnMapBegin relies on.
void SniperModule::Stop(training::TrainingStopReason reason) {
    gameThread_.Check("SniperTraining");
    // Saved now because the later steps need it, and the active flag is cleared further down.
    const bool was_active = state_.active;
    // 1.
    if (was_active) {
        ++state_.stopCount;
    }
    // 2.
    CancelPathPreparation(kStopReasonText);
    CloseAllMenus();
    StopRoundStartGlow();
    // A module shut down before its first Prepare has no services, hence the null tests here and
    // on the AI profile.
    if (bindings_.boundary != nullptr) {
        bindings_.boundary->ClearOwner(kName);
    }
    RestorePlayerMovement(kStopReasonText);
    ClearInputBinding();
    pathMover_.Stop(kStopReasonText);
    // Without a session there is no gate to lift, and Prepare, which also comes through here,
    // should not touch bots.
    if (was_active) {
        SetBotShootingGate(false, kStopReasonText);
    }
    // Has to come before the provisioning is emptied in the next step, since the kick goes through
    // it.
    CleanupAllBots(was_active);
    if (bindings_.aiProfile != nullptr) {
        bindings_.aiProfile->Clear(kName, kClearProfileReason);
    }
    // 3.
    botProvisioning_.Prepare({}, 0, false);
    // 4.
    scope_.RunCleanup(training::TrainingStopReasonName(reason));
    // 5.
    state_.active = false;
    state_.sessionId = 0;
    state_.scenarioCount = 0;
    // Minus one means none chosen, as 0 is already a valid first index. The path index follows the
    // same rule.
    state_.scenarioIndex = -1;
    state_.pathCount = 0;
    state_.pathIndex = -1;
    state_.scenarioId.clear();
    state_.scenarioName.clear();
    state_.pathId.clear();
    state_.pathName.clear();
    ResetSessionParticipants();
    // 6.
    hasTrainingPlayer_ = false;
    // Needed although CleanupAllBots also clears it, because that method returns at once when no
    // session was active.
    hasTrainingBot_ = false;
    playerReadyProbePending_ = false;
    botReadyProbePending_ = false;
    botRequestOutstanding_ = false;
    roundTransitionPending_ = false;
    spawnFastPathScheduled_ = false;
    lastRoundSucceeded_ = false;
    historyNextAvailable_ = false;
    pathCycleCompleted_ = false;
    pathPreparationActive_ = false;
    pendingEntryCountdown_ = false;
    ResetEntryPreparation();
    frozenScenario_.clear();
    scenarioChanged_ = true;
    scenarioRespawnPending_ = false;
    // Makes the numbers held by work started in this session out of date.
    RaiseSessionGenerations();
    // 7.
    SetRoundState(SniperRoundState::kIdle);
    // 8.
    ClearScenarioCollection();
    // 9.
    payload_ = training::StartTrainingPayload{};
    devPathLineKey_.clear();
    crossDamage_ = 0;
    crossDamageLogged_ = false;
}

// Kicks the bots and forgets everything held about them. With `run` false it does nothing at all,
// not even the resets.
void SniperModule::CleanupAllBots(bool run) noexcept {
    // 1.
    if (!run) {
        return;
    }
    // 2.
    if (botProvisioning_.IsPlayerServiceReady()) {
        ++state_.botCleanups;
        std::string error;
        // A failed kick is counted and its text kept, but the method goes on: the module lets go
        // of its bot and sets the quota to 0 either way.
        if (!botProvisioning_.KickAllBots(error).ok) {
            ++state_.botCleanupFailures;
            runtime::AssignErrorView(state_.lastBotError, error);
        }
    }
    // 3.
    hasTrainingBot_ = false;
    preparedBot_.reset();
    botRequestOutstanding_ = false;
    botRespawnWaits_ = 0;
    // Stop raises this number again through RaiseSessionGenerations, so stopping an active session
    // takes it from 4 to 6 across the two methods and an idle stop only from 4 to 5. Compare it
    // for equality; do not count on steps of one.
    ++botGeneration_;
    state_.botBound = false;
    state_.managedBotReady = false;
    state_.botProvisionPending = false;
    ResetPublishedBot();
    // 4.
    SyncBotQuota(0, "bot-cleanup-all");
}

// The same clearing as in Stop, with the same reason text, but without ending the session.
void SniperModule::ClearBotAiProfile() noexcept {
    if (bindings_.aiProfile != nullptr) {
        bindings_.aiProfile->Clear(kName, kClearProfileReason);
    }
}

void SniperModule::CloseAllMenus() noexcept {
    ui::CloseModuleMenus(bindings_.menus, bindings_.menuInput, menuLeases_, menuBackStacks_);
}

void SniperModule::ResetPublishedPlayer() noexcept {
    state_.publishedPlayer = players::PlayerIdentity{};
    state_.publishedPlayerName.clear();
}

void SniperModule::ResetPublishedBot() noexcept {
    state_.publishedBot = players::PlayerIdentity{};
    state_.publishedBotName.clear();
}

// Resets only what the state shows about the participants. The module's own flags for having a
// player and a bot are separate, and Stop lowers them itself.
void SniperModule::ResetSessionParticipants() noexcept {
    state_.playerBound = false;
    state_.playerReady = false;
    state_.botBound = false;
    state_.managedBotReady = false;
    state_.botProvisionPending = false;
    ResetPublishedPlayer();
    ResetPublishedBot();
}

// Forgets the player, bot and replay made ready for an entry, along with the countdown and the
// waits. It is used by both Stop and Shutdown, so a Shutdown runs it twice, which is harmless
// apart from the generation rising by two.
void SniperModule::ResetEntryPreparation() noexcept {
    entryRespawnRequested_ = false;
    entryCountdownRunning_ = false;
    // Raised rather than reset, so a countdown begun before this call can be told from a later one
    // by its number.
    ++entryCountdownGeneration_;
    trainingPlayerLoadout_ = training::TrainingEquipmentSnapshot{};
    preparedPlayer_.reset();
    preparedBot_.reset();
    preparedReplay_.reset();
    replayLoadPending_ = false;
    botRespawnWaits_ = 0;
}

// Raises the counters together, so no kind of pending work keeps a current number when a session
// ends. The entry countdown has its own counter, raised in ResetEntryPreparation.
void SniperModule::RaiseSessionGenerations() noexcept {
    ++botGeneration_;
    ++pathPreparationGeneration_;
    ++replayLoadGeneration_;
    ++transitionGeneration_;
    ++roundNumber_;
}

// The active flags and both orders go together with the scenarios, because they describe a choice
// from that collection and would mean nothing without it.
void SniperModule::ClearScenarioCollection() noexcept {
    scenarios_ = content::SniperScenarioFile{};
    hasActiveScenario_ = false;
    hasActivePath_ = false;
    trainingOrder_.Reset();
    pathOrder_.Reset();
}

void SniperModule::OnMapBegin(std::string_view map, std::uint64_t mapGeneration) {
    gameThread_.Check("SniperTraining");
    // The error-text helper serves here as a plain string assignment. The name and generation are
    // stored before the stop below, so that Stop already runs with the new map's values.
    runtime::AssignErrorView(state_.mapName, map);
    state_.mapGeneration = mapGeneration;
    // Covers a map that begins without OnMapEnd having stopped the session. If it did, the flag is
    // already false and the stop is not counted twice.
    if (state_.active) {
        Stop(training::TrainingStopReason::kMapChange);
    }
}

void SniperModule::OnMapEnd() {
    gameThread_.Check("SniperTraining");
    // In the opposite order to OnMapBegin: the session is stopped while the old map's name is
    // still set, and the name is cleared afterwards.
    if (state_.active) {
        Stop(training::TrainingStopReason::kMapChange);
    }
    state_.mapName.clear();
    state_.mapGeneration = 0;
}

bool SniperModule::Start(const training::StartTrainingPayload& payload, bool switchedModule,
                         std::uint64_t sessionId, std::string& error) {
    // Start and Reconfigure share one path; the fourth argument is false for a new start and true
    // for a reconfiguration.
    return StartTrainingSession(payload, switchedModule, sessionId, false, error);
}

bool SniperModule::Reconfigure(const training::StartTrainingPayload& payload,
                               std::uint64_t sessionId, std::string& error) {
    // A reconfiguration stays within this module, so the switched flag is always false.
    return StartTrainingSession(payload, false, sessionId, true, error);
}

training::TrainingPlayerStatus SniperModule::GetTrainingPlayerStatus() {
    gameThread_.Check("SniperTraining");
    // Without a session or a bound player the caller gets the default status, not an error.
    if (!state_.active || !hasTrainingPlayer_) {
        return training::TrainingPlayerStatus{};
    }
    const SniperRoundState round = state_.roundState;
    training::TrainingPlayerStatus status;
    status.player = trainingPlayer_;
    // Needs both participants ready and one of four round states. A scheduled restart is not among
    // them, so with both ready in that state the result is engaged false and restartPending true;
    // the two are never true together.
    status.engaged = state_.playerReady && state_.managedBotReady &&
                     (round == SniperRoundState::kReady || round == SniperRoundState::kCountdown ||
                      round == SniperRoundState::kActive || round == SniperRoundState::kCompleted);
    status.restartPending = round == SniperRoundState::kRestartScheduled;
    return status;
}

bool SniperModule::HandlesMenuInput(std::int32_t playerSlot) {
    gameThread_.Check("SniperTraining");
    // The slot is checked before it is cast to an index below, so a negative slot cannot reach the
    // array.
    if (!state_.active || !players::IsPlayerSlot(playerSlot)) {
        return false;
    }
    const std::optional<ui::MenuSessionHandle>& lease =
        menuLeases_[static_cast<std::size_t>(playerSlot)];
    // A stored lease can outlast its menu, so having one is not enough; it must also be alive.
    return lease.has_value() && lease->IsAlive();
}

// Closes the slot's menu if one is open, otherwise opens the main page. Closing needs only a valid
// slot, while opening also needs a real player, not a bot.
bool SniperModule::ToggleMenu(std::int32_t playerSlot, std::string& error) {
    gameThread_.Check("SniperTraining");
    error.clear();
    // 1.
    if (!state_.active || bindings_.players == nullptr || bindings_.menus == nullptr) {
        runtime::AssignErrorView(error, "Sniper menu toggle has no active training session.");
        return false;
    }
    // 2.
    if (!players::IsPlayerSlot(playerSlot)) {
        runtime::AssignErrorView(error, "Sniper menu toggle slot is invalid.");
        return false;
    }
    // 3.
    if (bindings_.menus->IsOpen(playerSlot)) {
        menuBackStacks_.Clear(playerSlot);
        return bindings_.menus->Close(playerSlot, error);
    }
    // 4.
    const std::optional<players::PlayerRef> player =
        bindings_.players->LookupPlayerBySlot(playerSlot, error);
    if (player.has_value() && !bindings_.players->IsBot(*player)) {
        // Opening from here starts at the main page with no history, so a later back cannot lead
        // to pages from an earlier visit.
        menuBackStacks_.Clear(playerSlot);
        return OpenMenuPage(*player, SniperMenuPage::kMain, error);
    }
    // 5.
    if (error.empty()) {
        runtime::AssignErrorView(error, "Sniper menu toggle requires a real player.");
    }
    return false;
}

bool SniperModule::MenuBack(std::int32_t playerSlot, std::string& error) {
    gameThread_.Check("SniperTraining");
    error.clear();
    // The pointers and the slot are tested together and share one text, unlike in ToggleMenu,
    // where a bad slot has its own.
    if (!state_.active || bindings_.players == nullptr || bindings_.menus == nullptr ||
        !players::IsPlayerSlot(playerSlot)) {
        runtime::AssignErrorView(error, "Sniper menu back requires an active menu session.");
        return false;
    }
    const std::optional<players::PlayerRef> player =
        bindings_.players->LookupPlayerBySlot(playerSlot, error);
    if (player.has_value() && !bindings_.players->IsBot(*player)) {
        // The back stack is not cleared here, since it holds the page to return to.
        return ReopenPreviousMenuPage(*player, error);
    }
    if (error.empty()) {
        runtime::AssignErrorView(error, "Sniper menu back requires a real player.");
    }
    return false;
}

// Call this after Prepare, whose opening Shutdown clears whatever was stored before. Both
// functions are moved in, so the caller's own copies are given up.
void SniperModule::SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept {
    gameThread_.Check("SniperTraining");
    callbacks_.StoreEach(std::move(start), std::move(stop));
}

}  // namespace vorelix::sniper
