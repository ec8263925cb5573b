// SprayControlModule: the object and its life cycle (construction, Prepare with its two named
// clean-ups and the playback group's callbacks, the unload release, map begin and end), the
// stop, the client hooks, the small slots and the status line.

#include "spray/spray_control_module.h"

#include <new>
#include <string>
#include <utility>

#include "content/packed_content_store.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "training/drills/status_words.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "ui/menu_input_router.h"
#include "ui/menu_service.h"

namespace vorelix::spray {
namespace {

// Operation queue budgets: 2 ms a drain pass, the next pass 1 ms later.
constexpr std::uint64_t kQueueOperationsPerDrain = 1;
constexpr std::int64_t kQueueBudgetNs = 2'000'000;
constexpr std::int64_t kQueueDrainDelayNs = 1'000'000;
constexpr std::string_view kMoverOwner = "spray";
constexpr std::string_view kPlaybackBotName = "VORELIX-SPRAY";
// A join during a session: the next preparation step for a bot, for a human.
constexpr std::int64_t kBotJoinPreparationMs = 250;
constexpr std::int64_t kHumanJoinPreparationMs = 750;
constexpr std::int32_t kBotClientKind = 1;
// Diagnostic severities below this print only while the developer diagnostics are on.
constexpr std::uint8_t kReplayWarningSeverity = 3;

}  // namespace

// Only the resource scope is set up with real services here; the bindings, the operation queue and
// the movers wait for Prepare.
SprayControlModule::SprayControlModule(runtime::MainScheduler& main_scheduler,
                                       runtime::TickScheduler& tick_scheduler,
                                       hooks::HookRegistry& hook_registry)
    : scope_(main_scheduler, tick_scheduler, hook_registry, std::string(kResourceOwner)) {}

// The services given to Prepare are held as plain pointers and must stay valid until Shutdown has
// run, because Stop still reaches menus and the AI profile through them.
SprayControlModule::~SprayControlModule() {
    Shutdown();
}

// Wires the services in and leaves the module idle. It begins with a full Shutdown, so a repeated
// call starts over instead of adding to the earlier setup. A failure in the replay parts is logged
// and the remaining steps go on; a missing thread id, a closed content store or hide positions
// that did not load show up as status_.ready being false.
void SprayControlModule::Prepare(
    events::GameEventService* game_events, commands::CommandService* commands,
    engine::EngineService* engine, players::PlayerService* players, ui::HudService* hud,
    ui::MenuService* menus, ui::MenuInputRouter* menu_input,
    const content::PackedContentStore* content, training::TrainingEventPublisher* publisher,
    training::TrainingMenuRegistry* menu_registry, training::TrainingPlayerLoadoutService* loadout,
    training::TrainingBotAiProfileService* ai_profile, i18n::Localizer* localizer,
    training::TrainingDeveloperDiagnostics* diagnostics, os::ThreadId game_thread) noexcept {
    // 1.
    Shutdown();
    // Has to follow Shutdown, which ends by unbinding the thread; in the other order the module
    // would be left without a bound thread.
    gameThread_.Bind();
    // 2.
    bindings_ = SprayControlBindings{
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
        .aiProfile = ai_profile,
        .localizer = localizer,
        .diagnostics = diagnostics,
        .gameThread = 0,
    };
    // 3.
    operationQueue_.Bind(scope_.WallTasks(), kQueueOperationsPerDrain, kQueueBudgetNs,
                         kQueueDrainDelayNs);
    // 4.
    RegisterResourceCleanups();
    // 5.
    botProvisioning_.Bind(players);
    // 6.
    hidePositions_.Clear();
    // The result is not needed here: Loaded() is asked when status_.ready is computed in step 12.
    static_cast<void>(hidePositions_.LoadFromContentStore(content));
    // 7.
    for (training::BotPathMovementService& mover : pathMovers_) {
        mover.Prepare(players, &scope_, kMoverOwner, diagnostics);
    }
    // 8.
    scenarioSource_.Reset();
    scenarioSource_.SetContentStore(content);
    scenarioSource_.SetReady(content != nullptr && content->IsOpen());
    // 9. Without a dispatcher the store runs no worker: every Spray load is synchronous.
    try {
        // Prepare is noexcept, so an exception leaving Start would end the process. It is caught
        // and logged instead.
        static_cast<void>(replayFiles_.Start(content, nullptr));
    } catch (...) {
        runtime::Log::Printf("[VORELIX] Spray replay file store could not start.\n");
    }
    // 10. The group copies the callbacks; one that cannot be made stays empty.
    training::BotReplayDiagnosticCallback diagnostic;
    training::BotReplayStopCallback stopped;
    training::BotReplayStopCallback completed;
    try {
        diagnostic = [this](std::uint8_t severity, std::string_view code,
                            std::string_view message) {
            HandleReplayDiagnostic(severity, code, message);
        };
        stopped = [this](const training::BotReplayPlaybackStopSummary& summary) {
            HandleReplayStopped(summary);
        };
        completed = [this](const training::BotReplayPlaybackStopSummary& summary) {
            HandleReplayCompleted(summary);
        };
    } catch (const std::bad_alloc&) {
        runtime::Log::Printf("[VORELIX] Spray replay callbacks could not be made.\n");
    }
    training::BotReplayPlaybackBinding binding;
    binding.players = players;
    binding.engine = engine;
    binding.scope = &scope_;
    binding.moduleName = kMoverOwner;
    binding.defaultBotName = kPlaybackBotName;
    binding.diagnostic = &diagnostic;
    binding.stopped = &stopped;
    binding.completed = &completed;
    binding.diagnostics = diagnostics;
    playbackGroup_.Prepare(binding);
    // 11.
    bindings_.gameThread = game_thread;
    // 12.
    status_.ready =
        game_thread != 0 && content != nullptr && content->IsOpen() && hidePositions_.Loaded();
    // 13.
    status_.flowStateName = SprayFlowStateName(flowState_);
    SyncLoadoutChoices();
}

// Puts the module's two clean-ups on a scope that has just been reset, so that a repeated Prepare
// does not stack a second pair. Stop runs them through RunCleanup, passing the name of the stop
// reason.
void SprayControlModule::RegisterResourceCleanups() noexcept {
    try {
        scope_.Reset();
        // The scope cancelled the timers before phase 1: only their ids are left.
        scope_.AddCleanup("spray-scheduled-handles", 1, [this](std::string_view) {
            botMovementTaskId_ = 0;
            hudRefreshTaskId_ = 0;
        });
        scope_.AddCleanup("spray-bot-ai-profile", 2, [this](std::string_view reason) {
            // bindings_ is read when the clean-up runs, not when it is registered. Shutdown must
            // therefore empty the bindings only after Stop, or the profile would not be cleared.
            if (bindings_.aiProfile != nullptr) {
                bindings_.aiProfile->Clear(kName, reason);
            }
        });
    } catch (const std::bad_alloc&) {
        // A clean-up that could not be registered is missing until the next Prepare; Stop's own
        // steps still forget the task ids.
        runtime::Log::Printf("[VORELIX] Spray resource clean-up registration failed.\n");
    }
}

// Releases what the module holds and returns its members to their starting values. Stop goes
// first, while the bindings still lead to the services it needs; the scope, queue, content sources
// and callbacks are let go afterwards. Prepare and the destructor both call this, so it also has
// to cope with a module that was never prepared, whose bindings are null.
void SprayControlModule::Shutdown() noexcept {
    gameThread_.Check("SprayControl");
    Stop(training::TrainingStopReason::kPluginUnload);
    for (training::BotPathMovementService& mover : pathMovers_) {
        mover.Reset();
    }
    scope_.Reset();
    operationQueue_.Clear();
    operationQueue_.Unbind();
    bindings_ = SprayControlBindings{};
    botProvisioning_.Bind(nullptr);
    botProvisioning_.Prepare({}, 0, false);
    hidePositions_.Clear();
    scenarioSource_.Reset();
    playbackGroup_.Reset();
    replayFiles_.Reset();
    callbacks_.Clear();
    // Every other member back to its constructed value.
    acceptedPayload_ = training::StartTrainingPayload{};
    mode_ = kDefaultSprayMode;
    ResetScenarioCollection();
    scenarioOrder_.Reset();
    candidateSampler_.Clear();
    candidatePreviewPending_ = false;
    automaticScenarioOrder_ = false;
    trainingPlayer_.reset();
    preparedBots_.clear();
    botNames_.clear();
    respawnPendingBots_.clear();
    refreshRespawnedBots_.clear();
    teamCorrections_.clear();
    movingBots_.clear();
    peekOrder_.clear();
    pendingPreparationText_.clear();
    flowState_ = SprayFlowState::kIdle;
    botAiLevel_ = 1;
    entryCountdownPending_ = false;
    entryRespawnRequested_ = false;
    entryCountdownScheduled_ = false;
    // Counted up, not zeroed: a value remembered before the shutdown, say 4, then differs from the
    // current 5, while a reset counter could come round to it again.
    ++entryGeneration_;
    trainingPlayerEquipment_ = training::TrainingEquipmentSnapshot{};
    status_ = SprayModuleStatus{};
    // Comes last because Stop checks the thread too, and so that the next Prepare can bind anew.
    gameThread_.Unbind();
}

// Ends the session and clears its working state from whatever point it had reached; it may also be
// called with no session running. The active flag is sampled first because step 3 clears it, and
// the sample later decides about clean-up, bots and the stop counter. The map name, map generation
// and last start error are not among the fields cleared here.
void SprayControlModule::Stop(training::TrainingStopReason reason) {
    gameThread_.Check("SprayControl");
    // 1.
    const bool was_active = sessionActive_;
    // 2.
    const bool run_cleanup = was_active || scope_.WallTasks().LiveCount() != 0 ||
                             scope_.TickTasks().LiveCount() != 0 ||
                             scope_.Hooks().LiveCount() != 0 || !preparedBots_.empty() ||
                             reason == training::TrainingStopReason::kModuleSwitch;
    // Taken before the wave reset and the clean-ups, since CleanupBots is told whether there was a
    // session or any bot on record. The condition for the scope's clean-up is wider: live tasks or
    // hooks, or a module switch, are enough without a session.
    const bool had_bots = !preparedBots_.empty();
    // 3.
    sessionActive_ = false;
    status_.sessionActive = false;
    // 4.
    operationQueue_.Clear();
    spawnPreparationPending_ = false;
    // A spawn wait that remembers the earlier number no longer matches and is stale.
    ++spawnPreparationSequence_;
    trainingPreparationScheduled_ = false;
    botRequestPending_ = false;
    // ForgetTrainingPlayer leaves this mark alone because the drain goes on with the session; here
    // the session itself ends, so the mark goes too.
    inputDrainScheduled_ = false;
    ClearTrainingPlayerInput();
    // 5.
    ResetWave();
    // 6.
    aiRefreshPending_ = false;
    roundResetPending_ = false;
    preparationInProgress_ = false;
    respawnPendingBots_.clear();
    restartOnNextPlayerSpawn_ = false;
    playerPrepared_ = false;
    botMovementTickActive_ = false;
    // Forgotten here as well as in the phase 1 clean-up, because step 7 may be skipped. A task
    // still live in the scope makes its LiveCount non-zero, so in that case the clean-up does run
    // and cancels it.
    botMovementTaskId_ = 0;
    CancelScenarioHudRefresh();
    hudText_.clear();
    hudTitle_.clear();
    // 7.
    if (run_cleanup) {
        // sessionActive_ is already false at this point, so a replay completion reported during
        // the clean-up updates its counters and goes no further.
        scope_.RunCleanup(training::TrainingStopReasonName(reason));
    }
    // 8.
    CleanupBots(was_active || had_bots);
    // 9.
    CloseAllMenus();
    // 10.
    sessionGeneration_ = 0;
    status_.sessionGeneration = 0;
    acceptedPayload_ = training::StartTrainingPayload{};
    mode_ = kDefaultSprayMode;
    status_.mode = mode_;
    // 11.
    ResetScenarioCollection();
    trainingPlayer_.reset();
    // 12.
    ResetScenarioSelection();
    pendingPreparationText_.clear();
    preparedBots_.clear();
    teamCorrections_.clear();
    movingBots_.clear();
    peekOrder_.clear();
    waveKills_ = 0;
    ClearBotSlotStates();
    // 13.
    SetFlowState(SprayFlowState::kIdle);
    // 14.
    status_.scenarioCount = 0;
    status_.scenarioNumber = -1;
    status_.desiredBots = 0;
    status_.preparedBots = 0;
    status_.managedBots = 0;
    status_.readyBots = 0;
    status_.botProvisionPending = false;
    status_.movingBots = 0;
    status_.replayingBots = 0;
    status_.trainingPlayerBound = false;
    status_.playerPawnPrepared = false;
    status_.scenarioId.clear();
    status_.scenarioName.clear();
    status_.playerName.clear();
    status_.lastPlayerSetupError.clear();
    status_.lastBotSetupError.clear();
    // 15.
    if (was_active) {
        // Counts ended sessions, not calls: the Stop made by Prepare or a map change with no
        // session running leaves the number as it is.
        ++status_.stops;
    }
}

void SprayControlModule::CloseAllMenus() noexcept {
    ui::CloseModuleMenus(bindings_.menus, bindings_.menuInput, menuLeases_, menuBackStacks_);
}

// Null when no scenario is chosen or the index lies beyond the loaded list. The pointer leads into
// scenarios_, so it must not be kept across ResetScenarioCollection or any other change of that
// list.
const content::SprayScenario* SprayControlModule::CurrentScenario() const noexcept {
    if (!currentScenarioIndex_.has_value() ||
        *currentScenarioIndex_ >= scenarios_.scenarios.size()) {
        return nullptr;
    }
    return &scenarios_.scenarios[*currentScenarioIndex_];
}

// The current index and the selected entries are positions within the scenario data, so they are
// dropped together with it; kept alone, they could point at the wrong scenario or bot after the
// next load.
void SprayControlModule::ResetScenarioCollection() noexcept {
    scenarios_ = content::SprayScenarioFile{};
    currentScenarioIndex_.reset();
    selectedBotEntries_.clear();
}

// Severities 0 to 2 are dropped unless a diagnostics object is bound and enabled; 3 and above are
// printed either way.
void SprayControlModule::HandleReplayDiagnostic(std::uint8_t severity, std::string_view code,
                                                std::string_view message) noexcept {
    if (severity < kReplayWarningSeverity &&
        (bindings_.diagnostics == nullptr || !bindings_.diagnostics->enabled)) {
        return;
    }
    // A string_view need not end in a null character, so each text is printed with its explicit
    // length.
    runtime::Log::Printf("[VORELIX] Spray replay %.*s: %.*s\n", static_cast<int>(code.size()),
                         code.data(), static_cast<int>(message.size()), message.data());
}

// The number of running replays is asked from the group again instead of being counted down, so a
// repeated report cannot make it drift.
void SprayControlModule::HandleReplayStopped(
    const training::BotReplayPlaybackStopSummary&) noexcept {
    ++status_.replayStops;
    status_.replayingBots = playbackGroup_.CountActive();
}

// Treats the end of a bot's replay as its arrival at the peek. The counters change on every
// completion, but an arrival is accepted only during an active wave, for a prepared bot that has
// not reached its peek yet and whose scenario entry moves by replay. A completion for an unknown
// bot falls through the loop without effect.
void SprayControlModule::HandleReplayCompleted(
    const training::BotReplayPlaybackStopSummary& summary) noexcept {
    ++status_.replayCompletions;
    status_.replayingBots = playbackGroup_.CountActive();
    if (!sessionActive_ || flowState_ != SprayFlowState::kWaveActive) {
        return;
    }
    const players::PlayerRef bot{summary.session.bot.slot, summary.session.bot.sessionId};
    const content::SprayScenario* scenario = CurrentScenario();
    for (SprayBotRuntime& record : preparedBots_) {
        if (!(record.bot == bot) || record.reachedPeek) {
            continue;
        }
        // The index kept in the record is checked against the current scenario before it is used.
        // When it does not fit, or the entry moves in another way, the search ends, since the bot
        // has already been found.
        if (scenario == nullptr || record.scenarioBotIndex >= scenario->bots.size() ||
            scenario->bots[record.scenarioBotIndex].movement !=
                content::SprayBotMovement::kReplay) {
            return;
        }
        // The arrival is applied first so that the state published next already includes it.
        OnBotReachedPeek(record.bot, record.scenarioBotIndex);
        PublishActiveState();
        LogEvent("bot-replay-completed", record.name);
        return;
    }
}

// Compares slot and session id together, so another client that has taken over the same slot is
// not mistaken for the training player.
bool SprayControlModule::IsTrainingPlayer(const players::PlayerRef& player) const noexcept {
    return trainingPlayer_.has_value() &&
           players::PlayerRef{trainingPlayer_->slot, trainingPlayer_->sessionId} == player;
}

// Stops whatever is still running, so a map that begins without a preceding OnMapEnd inherits no
// session. The name and generation are stored after that, and the generation counts only with a
// complete name.
void SprayControlModule::OnMapBegin(std::string_view map, std::uint64_t mapGeneration) {
    gameThread_.Check("SprayControl");
    Stop(training::TrainingStopReason::kMapChange);
    runtime::AssignErrorView(status_.mapName, map);
    // No half-stored map: a failed copy leaves none, and the next start is refused as not ready.
    status_.mapGeneration = status_.mapName.size() == map.size() ? mapGeneration : 0;
    // A caller's own generation of 0 ends up here as well: 0 stands for no map, so the name must
    // not remain beside it.
    if (status_.mapGeneration == 0) {
        status_.mapName.clear();
    }
}

// Leaves the same no-map state, generation 0 and an empty name, that a failed name copy leaves in
// OnMapBegin.
void SprayControlModule::OnMapEnd() {
    gameThread_.Check("SprayControl");
    Stop(training::TrainingStopReason::kMapChange);
    status_.mapGeneration = 0;
    status_.mapName.clear();
}

bool SprayControlModule::Start(const training::StartTrainingPayload& payload, bool switchedModule,
                               std::uint64_t sessionId, std::string& error) {
    return StartTrainingSession(payload, switchedModule, sessionId, false, error);
}

// Shares StartTrainingSession with Start. The fourth argument tells the two apart, and a
// reconfiguration is never passed on as a module switch.
bool SprayControlModule::Reconfigure(const training::StartTrainingPayload& payload,
                                     std::uint64_t sessionId, std::string& error) {
    return StartTrainingSession(payload, false, sessionId, true, error);
}

// Without a session or a bound player the default status is returned. A player is engaged only
// once prepared and while the flow is ready, counting down or in a wave, so the preparing state
// and a scheduled restart do not count. The restart flag follows the flow state alone, whether or
// not the player is prepared.
training::TrainingPlayerStatus SprayControlModule::GetTrainingPlayerStatus() {
    gameThread_.Check("SprayControl");
    if (!sessionActive_ || !trainingPlayer_.has_value()) {
        return training::TrainingPlayerStatus{};
    }
    training::TrainingPlayerStatus status;
    status.player = *trainingPlayer_;
    status.engaged = playerPrepared_ && (flowState_ == SprayFlowState::kReady ||
                                         flowState_ == SprayFlowState::kCountdown ||
                                         flowState_ == SprayFlowState::kWaveActive);
    status.restartPending = flowState_ == SprayFlowState::kRestartScheduled;
    return status;
}

// Claims menu input only from the slot of the fully identified training player, so nobody else's
// input is taken during a session.
bool SprayControlModule::HandlesMenuInput(std::int32_t playerSlot) {
    gameThread_.Check("SprayControl");
    return sessionActive_ && trainingPlayer_.has_value() && trainingPlayer_->IsComplete() &&
           trainingPlayer_->slot == playerSlot;
}

// Any complete client joining during a session leads to a new preparation, not just the training
// player, because a joining bot matters to the wave as well. The handler itself only defers: the
// next tick schedules the preparation with the delay for the kind of client.
void SprayControlModule::OnClientPutInServer(players::PlayerIdentity player,
                                             std::int32_t clientKind) {
    gameThread_.Check("SprayControl");
    if (!sessionActive_ || !player.IsComplete()) {
        return;
    }
    // Captured so that a callback outliving its session does nothing. If the tick was requested in
    // session 7 and runs once session 8 has started, sessionActive_ is true again and only the
    // number reveals that it is stale.
    const std::uint64_t generation = sessionGeneration_;
    static_cast<void>(scope_.TickTasks().ScheduleNextTick([this, generation, clientKind] {
        if (!sessionActive_ || sessionGeneration_ != generation || bindings_.players == nullptr) {
            return;
        }
        ScheduleTrainingPreparation(clientKind == kBotClientKind ? kBotJoinPreparationMs
                                                                 : kHumanJoinPreparationMs);
    }));
}

// When the training player leaves, the session stays active and returns to preparing: bots stop
// moving and shooting, menus close, the wave is reset and a new preparation is scheduled. Other
// clients' departures are ignored here.
void SprayControlModule::OnClientDisconnected(players::PlayerIdentity player, std::int32_t) {
    gameThread_.Check("SprayControl");
    if (!sessionActive_ || !player.IsComplete() || !trainingPlayer_.has_value() ||
        !IsTrainingPlayer(players::PlayerRef{player.slot, player.sessionId})) {
        return;
    }
    StopAllBotMovement();
    SetBotShootingGate(false, "player-disconnected");
    // Must come before ForgetTrainingPlayer, which drops the identity of the player whose controls
    // are being restored.
    static_cast<void>(RestorePlayerControls());
    ForgetTrainingPlayer();
    CloseAllMenus();
    ResetWave();
    SetFlowState(SprayFlowState::kPreparing);
    // Has to follow ForgetTrainingPlayer, which clears the operation queue and the scheduled mark;
    // a preparation requested earlier would be lost.
    ScheduleTrainingPreparation(kHumanJoinPreparationMs);
}

// Clears what belongs to one player without ending the session: the active flag, the session
// generation and the loaded scenarios stay, so another player can be bound to the same session.
void SprayControlModule::ForgetTrainingPlayer() noexcept {
    trainingPlayer_.reset();
    trainingPlayerEquipment_ = training::TrainingEquipmentSnapshot{};
    status_.trainingPlayerBound = false;
    status_.playerPawnPrepared = false;
    status_.playerName.clear();
    restartOnNextPlayerSpawn_ = false;
    playerPrepared_ = false;
    trainingPreparationScheduled_ = false;
    ClearTrainingPlayerInput();
    // The session's input drain keeps running (it reads nothing without a bound player): were
    // its mark cleared, the next player's binding would schedule a second one.
    // A preparation queued or a spawn awaited for the player who left is stale now.
    operationQueue_.Clear();
    spawnPreparationPending_ = false;
    ++spawnPreparationSequence_;
}

// Shutdown clears these callbacks and Prepare begins with Shutdown, so they have to be set after
// Prepare, and set again after each further one.
void SprayControlModule::SetModuleCallbacks(StartCallback start, StopCallback stop) noexcept {
    gameThread_.Check("SprayControl");
    callbacks_.StoreBothOrNone(std::move(start), std::move(stop));
}

// Builds the status as one line of named words in a fixed order, partly from live members and
// partly from status_. Variable text, such as the map, the scenario id and the last start error,
// goes through AppendStatusTextWord; numbers and fixed words use AppendStatusWord.
std::string SprayControlModule::StatusLine() const {
    std::string line;
    training::AppendStatusWord(line, "active", sessionActive_ ? "yes" : "no");
    training::AppendStatusWord(line, "session", std::to_string(sessionGeneration_));
    training::AppendStatusTextWord(line, "map", status_.mapName);
    training::AppendStatusWord(line, "mode", FindSprayModeById(mode_).name);
    training::AppendStatusWord(line, "flow", SprayFlowStateName(flowState_));
    training::AppendStatusTextWord(line, "scenario", status_.scenarioId);
    // Stored numbers count from 0 and are negative when there is no scenario, while the line
    // counts from 1: -1 prints 0, 0 prints 1 and 4 prints 5. The widening comes before the + 1, so
    // the addition is done in 64 bits.
    training::AppendStatusWord(
        line, "scenarioNumber",
        std::to_string(status_.scenarioNumber < 0 ? 0 : std::int64_t{status_.scenarioNumber} + 1));
    training::AppendStatusWord(line, "scenarioCount", std::to_string(status_.scenarioCount));
    training::AppendStatusWord(line, "botAi", std::to_string(botAiLevel_));
    training::AppendStatusWord(
        line, "player",
        trainingPlayer_.has_value() ? std::to_string(trainingPlayer_->slot) : std::string("none"));
    training::AppendStatusWord(line, "desired", std::to_string(status_.desiredBots));
    training::AppendStatusWord(line, "prepared", std::to_string(status_.preparedBots));
    training::AppendStatusWord(line, "kills", std::to_string(status_.killedBots));
    training::AppendStatusTextWord(line, "lastStartError", status_.lastStartError);
    // Read from status_.playerPawnPrepared, not from the playerPrepared_ member behind
    // GetTrainingPlayerStatus. Stop and ForgetTrainingPlayer clear both, and code that changes one
    // has to consider the other.
    training::AppendStatusWord(line, "playerPrepared", status_.playerPawnPrepared ? "yes" : "no");
    training::AppendStatusWord(line, "frozen", movementFreeze_.frozen ? "yes" : "no");
    training::AppendStatusWord(line, "attackLocked", attackLock_.active ? "yes" : "no");
    training::AppendStatusWord(line, "managed", std::to_string(status_.managedBots));
    training::AppendStatusWord(line, "ready", std::to_string(status_.readyBots));
    training::AppendStatusWord(line, "atPeek", std::to_string(status_.botsAtPeek));
    training::AppendStatusWord(line, "moving", std::to_string(status_.movingBots));
    return line;
}

}  // namespace vorelix::spray
