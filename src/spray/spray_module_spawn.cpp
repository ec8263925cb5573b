// SprayControlModule: every player_spawn of a session: the training player prepared again after
// his spawn (three queued operations, or one synchronous pass), the fallback placement, the
// restart that waited for the spawn, and a bot's spawn that invalidates the wave.
//
// A restart that respawned the player waits for his spawn; a respawn asked for by the
// preparation step while the round is still being prepared (a death during Preparing) goes
// back to the preparation step, since the after-spawn preparation only ever serves a scheduled
// restart and would leave that session waiting for ever.
//
// The queued operations share one QueuedSpawnPreparation; each first checks that its
// preparation is still the current one (session, generation, pending flag and sequence), so a
// newer queueing, a failure, a stop, a switch or a restart ends the older one silently.

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "engine/server/engine_service.h"
#include "events/game_event_readers.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "spray/spray_control_module.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kSpraySpawnStage = "player";
constexpr std::string_view kSpraySpawnRestartReason = "restart-on-player-spawn";
constexpr std::string_view kSpraySpawnScheduledReason = "restart-scheduled-player-spawn";
constexpr std::string_view kSpraySpawnRestartAfterReason = "player-spawn";
constexpr std::string_view kSpraySpawnNoScenarioText =
    "SprayControl queued player spawn preparation has no scenario.";
constexpr std::string_view kSpraySpawnSupersededText =
    "SprayControl queued player spawn preparation was superseded.";
constexpr std::string_view kSpraySpawnLostPlayerText =
    "SprayControl queued player spawn preparation lost its player.";
constexpr std::string_view kSpraySpawnNoPlayerServiceText =
    "SprayControl queued player spawn preparation has no PlayerService.";
constexpr std::string_view kSpraySpawnLiveHumanText =
    "SprayControl queued player spawn preparation requires a live playable human.";
constexpr std::string_view kSpraySpawnStaleLoadoutPawnText =
    "SprayControl queued player loadout pawn is stale.";
constexpr std::string_view kSpraySpawnPawnChangedText =
    "SprayControl queued player spawn preparation pawn changed.";
// Any other spawn, and a respawn that no restart waits for: the preparation step this much later.
constexpr std::int64_t kSpraySpawnPreparationMs = 250;
// The after-spawn preparation runs this many ticks after the spawn, its one retry this much later.
constexpr std::uint32_t kSpraySpawnPrepareTicks = 2;
// Wall tasks take nanoseconds while ScheduleTrainingPreparation takes milliseconds: 250'000'000
// here and 250 above are the same quarter of a second.
constexpr std::int64_t kSpraySpawnRetryNs = 250'000'000;
// The restart follows a completed preparation this many ticks later (else on the wall clock).
constexpr std::uint32_t kSpraySpawnRestartTicks = 3;
constexpr std::int64_t kSpraySpawnRestartNs = 250'000'000;

// The spawn event's player as a current player object, and whether he can be prepared: a
// human, alive, on T or CT and the training player himself. `player` is empty when the lookup
// failed; `error` holds the lookup's text, empty when none was written.
struct SpraySpawnResolution {
    std::optional<players::PlayerRef> player;
    // Becomes true only when player holds a value, so a caller that has checked this flag may
    // dereference player without another test. The reverse does not hold: a dead player is found
    // but not playable.
    bool playable = false;
};

// Shared by the queued preparation, the synchronous pass and the fallback teleport, so that all
// three apply the same conditions to the player. It only reads; nothing about the player changes
// here.
SpraySpawnResolution ResolveSpraySpawnPlayer(players::PlayerService& players, std::int32_t slot,
                                             const players::PlayerRef& training,
                                             std::string& error) noexcept {
    SpraySpawnResolution resolution;
    resolution.player = players.ResolveEventPlayer(slot, error);
    if (resolution.player.has_value()) {
        // The event's slot gives a first reference, and its identity is then resolved to the
        // player object as it is now. Either lookup may fail, and both leave player empty.
        resolution.player =
            players.ResolvePlayerObject(players::IdentityOf(*resolution.player), error);
    }
    if (!resolution.player.has_value()) {
        return resolution;
    }
    bool alive = false;
    std::uint8_t team = 0;
    // The chain stops at the first condition that fails, so the team is read only for a living
    // human. A player who is merely dead or without a team can fail here with no error text, which
    // is why the callers test for an empty error before they record it.
    resolution.playable = players.IsHuman(*resolution.player) &&
                          players.IsAlive(*resolution.player, alive, error) && alive &&
                          players.GetTeam(*resolution.player, team, error) &&
                          players::IsPlayingTeam(team) && *resolution.player == training;
    return resolution;
}

// Nanoseconds since `start` on the steady clock.
std::int64_t SpraySpawnElapsed(std::int64_t start) noexcept {
    return os::SteadyNowNs() - start;
}

}  // namespace

// ---- The spawn --------------------------------------------------------------------------------

void SprayControlModule::HandlePlayerSpawnEvent(const events::PlayerSpawnEvent& event) noexcept {
    // 1.
    if (!sessionActive_) {
        return;
    }
    // Counted before the player is looked up, so spawns that cannot be matched to anyone are
    // included.
    ++status_.playerSpawnEvents;
    const std::int32_t slot = event.playerSlot;
    // 2., 3.
    players::PlayerService* const players = bindings_.players;
    std::string error;
    // A missing player service and a failed lookup both end as an empty optional and share the
    // path below.
    const std::optional<players::PlayerRef> spawned =
        players != nullptr ? players->ResolveEventPlayer(slot, error) : std::nullopt;
    if (!spawned.has_value()) {
        // The spawn may have been anyone's, so no flag and no flow state is touched; the
        // preparation step looks at the session again by itself.
        ScheduleTrainingPreparation(kSpraySpawnPreparationMs);
        return;
    }
    // 4. The training player.
    if (IsTrainingPlayer(*spawned)) {
        // Decals are cosmetic: a failed cleanup is logged and the spawn is handled as usual. This
        // stands before the branches below, so it happens at every spawn of the training player,
        // whatever state the round is in.
        if (bindings_.engine != nullptr &&
            !bindings_.engine->SendDecalCleanup(static_cast<std::uint32_t>(slot), error)) {
            LogEvent("round-decals-clear-failed", error);
        }
        if (restartOnNextPlayerSpawn_) {
            // The flag is used up by this one spawn. If it stayed set, the next spawn would ask
            // for another restart.
            restartOnNextPlayerSpawn_ = false;
            // The new pawn has had nothing applied to it yet. RestartCurrentScenario treats the
            // player as prepared only if both flags are set, so they must be down until the
            // preparation of this pawn has finished.
            status_.playerPawnPrepared = false;
            playerPrepared_ = false;
            // Only a scheduled restart waits for this spawn; the preparation step's own
            // respawn goes back to the preparation step.
            if (flowState_ == SprayFlowState::kRestartScheduled) {
                ScheduleTrainingPlayerPreparationAfterSpawn(slot, kSpraySpawnRestartReason, true);
            } else {
                ScheduleTrainingPreparation(kSpraySpawnPreparationMs);
            }
            return;
        }
        if (flowState_ == SprayFlowState::kRestartScheduled) {
            // No restart was tied to this spawn, so the pawn is prepared and nothing is chained to
            // it: restartAfter is false.
            ScheduleTrainingPlayerPreparationAfterSpawn(slot, kSpraySpawnScheduledReason, false);
            return;
        }
    }
    // 5. A bot of the session respawned before its wave began: the wave is prepared again.
    if (flowState_ == SprayFlowState::kReady || flowState_ == SprayFlowState::kCountdown) {
        // The reference is copied out and the loop ends before the wave is reset, so nothing still
        // points into preparedBots_ while the calls below change the round.
        std::optional<players::PlayerRef> respawned_bot;
        for (const SprayBotRuntime& bot : preparedBots_) {
            if (bot.bot == *spawned) {
                respawned_bot = bot.bot;
                break;
            }
        }
        // Only Ready and Countdown get this far. A bot that spawns in another state, for instance
        // while the wave is running, just leads to the preparation step below and leaves the wave
        // alone.
        if (respawned_bot.has_value()) {
            InvalidateBotPreparation(*respawned_bot, "bot-spawn");
            ResetWave();
            SetBotShootingGate(false, "bot-spawn");
            SetFlowState(SprayFlowState::kPreparing);
        }
    }
    // 6. One pending preparation at most, however many spawns arrive.
    ScheduleTrainingPreparation(kSpraySpawnPreparationMs);
}

// Makes one attempt a few ticks after the spawn and at most one more. For a spawn at tick 100 the
// first attempt is due at tick 102; if it returns false, the second follows 250 ms after that on
// the wall clock. Both carry the session generation taken here.
void SprayControlModule::ScheduleTrainingPlayerPreparationAfterSpawn(std::int32_t slot,
                                                                     std::string_view reason,
                                                                     bool restartAfter) noexcept {
    // 1.
    if (!sessionActive_ || !trainingPlayer_.has_value()) {
        return;
    }
    // 2. to 5. The retry step: once more 250 ms later, its result ignored.
    const std::uint64_t generation = sessionGeneration_;
    try {
        // The tasks run after this call has returned, when the caller's view may no longer be
        // valid, so each of them holds its own copy of the text.
        std::string reason_copy(reason);
        // Used both inside the tick task and directly below. It catches its own allocation
        // failure, because it is noexcept and an exception leaving it would end the process.
        const auto retry = [this, slot, generation, reason_copy, restartAfter]() noexcept {
            std::uint64_t task = 0;
            try {
                task = scope_.WallTasks().ScheduleQueued(
                    kSpraySpawnRetryNs, [this, slot, generation, reason_copy, restartAfter] {
                        // The session may have stopped, or a new one begun, during the 250 ms.
                        // Without the generation check, an old spawn would prepare the player of
                        // the new session.
                        if (sessionActive_ && sessionGeneration_ == generation) {
                            static_cast<void>(PrepareTrainingPlayerAfterSpawn(
                                slot, generation, reason_copy, restartAfter));
                        }
                    });
            } catch (const std::bad_alloc&) {
                task = 0;
            }
            if (task == 0) {
                // A task number of 0 means nothing was scheduled. No further attempt is coming, so
                // the pawn must not count as prepared.
                status_.playerPawnPrepared = false;
            }
        };
        std::uint64_t task = 0;
        try {
            task = scope_.TickTasks().ScheduleAfterTicksQueued(
                kSpraySpawnPrepareTicks,
                [this, slot, generation, reason_copy, restartAfter, retry] {
                    // False is also returned when the session has ended or the awaited restart is
                    // gone. The retry makes the same checks again before it touches the player, so
                    // it does no harm in that case.
                    if (!PrepareTrainingPlayerAfterSpawn(slot, generation, reason_copy,
                                                         restartAfter)) {
                        retry();
                    }
                });
        } catch (const std::bad_alloc&) {
            task = 0;
        }
        // If the tick task could not be scheduled, the wall-clock task takes its place: the player
        // then gets a single attempt, 250 ms from now.
        if (task == 0) {
            retry();
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the reason's copy: nothing could be scheduled, as for a lost retry.
        status_.playerPawnPrepared = false;
    }
}

// Tries the queue first and does the whole work at once only if the queue refuses. True means that
// the queue accepted the operations or that the synchronous pass succeeded; an operation that
// fails later is handled by FailQueuedSpawnPreparation and no longer shows in this result.
bool SprayControlModule::PrepareTrainingPlayerAfterSpawn(std::int32_t slot,
                                                         std::uint64_t generation,
                                                         const std::string& reason,
                                                         bool restartAfter) noexcept {
    // 1. A restart's preparation serves only the restart still waiting.
    if (!sessionActive_ || sessionGeneration_ != generation ||
        (restartAfter && flowState_ != SprayFlowState::kRestartScheduled)) {
        // A scenario switch in the meantime, for example, has moved the flow to Preparing and
        // scheduled its own preparation, so this one has nothing left to serve.
        return false;
    }
    // 2.
    if (QueueTrainingPlayerPreparationOnSpawn(slot, reason, restartAfter, generation)) {
        return true;
    }
    // 3. The queue could not take it: one synchronous pass.
    players::PlayerService* const players = bindings_.players;
    const content::SprayScenario* const scenario = CurrentScenario();
    // The failed queueing may have had any of several causes, so its conditions are tested again
    // here, except for the queue being bound, which this path does not need.
    if (!sessionActive_ || players == nullptr || !trainingPlayer_.has_value() ||
        scenario == nullptr || !players::IsPlayerSlot(trainingPlayer_->slot) ||
        !players::IsPlayerSlot(slot) || trainingPlayer_->slot != slot) {
        return false;
    }
    // 4.
    std::string error;
    const std::int64_t resolve_start = os::SteadyNowNs();
    const SpraySpawnResolution resolution =
        ResolveSpraySpawnPlayer(*players, slot, players::RefOf(*trainingPlayer_), error);
    // Traced before the result is judged, so an attempt that is put off leaves a timing too, under
    // "deferred" instead of "ok".
    TracePreparationStep("prepare.player.spawn-resolve", kSpraySpawnStage, "spawn-resolve",
                         SpraySpawnElapsed(resolve_start), resolution.playable ? "ok" : "deferred",
                         reason, scenario->id,
                         resolution.player.has_value() ? &*resolution.player : nullptr, nullptr);
    // A player who is dead or without a team is put off, not failed: he is not teleported, and
    // false lets the caller try again later.
    if (!resolution.playable) {
        if (!error.empty()) {
            runtime::AssignErrorView(status_.lastPlayerSetupError, error);
            LogEvent("player-spawn-prepare-deferred", error);
        }
        return false;
    }
    // 5.
    const players::PlayerRef player = *resolution.player;
    const std::int64_t start = os::SteadyNowNs();
    const bool prepared = PrepareTrainingPlayer(player, *scenario, error);
    TracePreparationStep("prepare.player.spawn-apply", kSpraySpawnStage, "spawn-apply",
                         SpraySpawnElapsed(start), prepared ? "ok" : "failed", reason, scenario->id,
                         &player, nullptr);
    // 6.
    if (prepared) {
        playerPrepared_ = true;
        LogEvent("player-spawn-prepared", reason);
        if (restartAfter) {
            // The restart gets a fixed reason of its own, not the one this preparation was called
            // with.
            ScheduleRestartAfterSpawnPreparation(kSpraySpawnRestartAfterReason, generation);
        }
        return true;
    }
    // 7. The player at least stands at the spawn; the retry prepares him again.
    if (!error.empty()) {
        runtime::AssignErrorView(status_.lastPlayerSetupError, error);
        LogEvent("player-spawn-prepare-failed", error);
    }
    // The teleport's result is ignored and false is returned either way: standing at the spawn
    // does not replace the vitals and the loadout, so the attempt still counts as failed.
    static_cast<void>(TeleportTrainingPlayerToScenarioSpawn(slot, reason));
    return false;
}

// ---- The queued preparation -------------------------------------------------------------------

bool SprayControlModule::QueueTrainingPlayerPreparationOnSpawn(std::int32_t slot,
                                                               std::string_view reason,
                                                               bool restartAfter,
                                                               std::uint64_t generation) noexcept {
    // 1.
    players::PlayerService* const players = bindings_.players;
    const content::SprayScenario* const scenario = CurrentScenario();
    // Each of these makes the queued way impossible and returns false before any state has
    // changed. The slot must be the training player's own, since everything after this acts on
    // that player.
    if (!sessionActive_ || players == nullptr || !trainingPlayer_.has_value() ||
        !operationQueue_.IsBound() || generation != sessionGeneration_ || scenario == nullptr ||
        !players::IsPlayerSlot(trainingPlayer_->slot) || !players::IsPlayerSlot(slot) ||
        trainingPlayer_->slot != slot) {
        return false;
    }
    // 2., 3.
    std::string error;
    const std::int64_t start = os::SteadyNowNs();
    const SpraySpawnResolution resolution =
        ResolveSpraySpawnPlayer(*players, slot, players::RefOf(*trainingPlayer_), error);
    TracePreparationStep("prepare.player.spawn-resolve", kSpraySpawnStage, "spawn-resolve",
                         SpraySpawnElapsed(start), resolution.playable ? "ok" : "deferred", reason,
                         scenario->id,
                         resolution.player.has_value() ? &*resolution.player : nullptr, nullptr);
    // 4.
    if (!resolution.playable) {
        // After this refusal PrepareTrainingPlayerAfterSpawn resolves the player once more for its
        // synchronous pass, so a single attempt on a dead player can leave two "deferred" traces.
        if (!error.empty()) {
            runtime::AssignErrorView(status_.lastPlayerSetupError, error);
            LogEvent("player-spawn-prepare-deferred", error);
        }
        return false;
    }
    // 5.
    std::shared_ptr<QueuedSpawnPreparation> state;
    // The shared state and the copied reason are the allocations made before anything is replaced.
    // If one fails, the queue, the pending flag and the sequence are untouched, and an older
    // preparation can go on.
    try {
        state = std::make_shared<QueuedSpawnPreparation>();
        state->reason = reason;
    } catch (const std::bad_alloc&) {
        return false;
    }
    state->slot = slot;
    state->player = *resolution.player;
    // Reading the optional index relies on CurrentScenario() having returned a scenario above.
    state->scenarioIndex = *currentScenarioIndex_;
    state->generation = generation;
    state->restartAfter = restartAfter;
    // The queue is emptied before the new operations go in; doing it later would remove them as
    // well. The sequence then marks the older preparation as outdated: if that one was 7 and this
    // is 8, an operation still carrying 7 ends at its first check.
    operationQueue_.Clear();
    state->sequence = ++spawnPreparationSequence_;
    spawnPreparationPending_ = true;
    // 6. In this order; the queue runs them in it.
    bool queued = false;
    try {
        // The chain stops at the first refusal. If vitals is accepted and loadout refused,
        // placement is not offered, and the clean-up below takes vitals out again so that the
        // synchronous pass starts from nothing. Each lambda holds the shared state, which
        // therefore lives until the last of them is gone.
        queued = operationQueue_.Enqueue("spray.player-spawn.vitals", [this, state] {
            RunQueuedSpawnVitals(*state);
        }) && operationQueue_.Enqueue("spray.player-spawn.loadout", [this, state] {
            RunQueuedSpawnLoadout(*state);
        }) && operationQueue_.Enqueue("spray.player-spawn.placement", [this, state] {
            RunQueuedSpawnPlacement(*state);
        });
    } catch (const std::bad_alloc&) {
        queued = false;
    }
    // 7.
    if (queued) {
        LogEvent("player-spawn-prepare-queued", reason);
        return true;
    }
    // The sequence rises a second time, so that no operation of this half-queued attempt can still
    // count as current.
    operationQueue_.Clear();
    spawnPreparationPending_ = false;
    ++spawnPreparationSequence_;
    return false;
}

// Returns the player as he is now, or nothing, and in that case the error tells the two reasons
// apart. Empty text means another preparation has taken over and the operation must leave
// everything alone; a text means this preparation is still the current one but cannot go on.
std::optional<players::PlayerRef> SprayControlModule::ValidateQueuedSpawnPreparation(
    std::uint64_t generation, std::uint64_t sequence, const players::PlayerRef& player,
    std::uint64_t scenarioIndex, std::string& error) noexcept {
    // The caller may pass a string that is already in use. An old text left in it would turn a
    // silent ending into a reported failure.
    error.clear();
    // 1. Another preparation's turn: nothing at all.
    if (!sessionActive_ || generation != sessionGeneration_ || !spawnPreparationPending_ ||
        sequence != spawnPreparationSequence_) {
        return std::nullopt;
    }
    // 2.
    if (CurrentScenario() == nullptr || *currentScenarioIndex_ != scenarioIndex) {
        // SwitchScenario raises the sequence and so ends in the silent case above. This text is
        // for an index that changed while the sequence stayed the same.
        runtime::AssignErrorView(error, kSpraySpawnSupersededText);
        return std::nullopt;
    }
    // 3.
    if (!trainingPlayer_.has_value() || !IsTrainingPlayer(player)) {
        runtime::AssignErrorView(error, kSpraySpawnLostPlayerText);
        return std::nullopt;
    }
    // 4.
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr) {
        runtime::AssignErrorView(error, kSpraySpawnNoPlayerServiceText);
        return std::nullopt;
    }
    // 5.
    const std::optional<players::PlayerRef> current =
        players->ResolvePlayerObject(players::IdentityOf(player), error);
    if (!current.has_value()) {
        return std::nullopt;
    }
    // 6.
    bool alive = false;
    std::uint8_t team = 0;
    std::int32_t pawn = -1;
    // Time passes between the operations, so the player may have died, changed team or lost his
    // pawn since the last one. Whatever a single read reports, the error becomes one common text.
    if (players->IsBot(*current) || !players->IsAlive(*current, alive, error) || !alive ||
        !players->GetPawnHandle(*current, pawn, error) || !players->LookupEntity(pawn) ||
        !players->GetTeam(*current, team, error) || !players::IsPlayingTeam(team)) {
        runtime::AssignErrorView(error, kSpraySpawnLiveHumanText);
        return std::nullopt;
    }
    // 7.
    error.clear();
    // The newly resolved reference goes back, not the one stored when the preparation was queued,
    // so each operation works on the player's present object.
    return current;
}

// The common start of the three operations. A null result tells the operation to return at once: a
// failure has been reported here already, and an outdated preparation needs no report. The player
// argument is written only when a scenario is returned.
const content::SprayScenario* SprayControlModule::BeginQueuedSpawnOperation(
    QueuedSpawnPreparation& state, players::PlayerRef& player) noexcept {
    std::string error;
    const std::optional<players::PlayerRef> current = ValidateQueuedSpawnPreparation(
        state.generation, state.sequence, state.player, state.scenarioIndex, error);
    if (!current.has_value()) {
        // FailQueuedSpawnPreparation also teleports the player, which must not happen for a
        // preparation that another one has replaced; the empty text keeps it from being called.
        if (!error.empty()) {
            FailQueuedSpawnPreparation(state.sequence, state, state.reason, error);
        }
        return nullptr;
    }
    const content::SprayScenario* const scenario = CurrentScenario();
    if (scenario == nullptr) {
        FailQueuedSpawnPreparation(state.sequence, state, state.reason, kSpraySpawnNoScenarioText);
        return nullptr;
    }
    player = *current;
    return scenario;
}

// The first of the three operations. It passes nothing on through the state: if it fails, the
// raised sequence alone makes loadout and placement stop when their turn comes.
void SprayControlModule::RunQueuedSpawnVitals(QueuedSpawnPreparation& state) noexcept {
    // 1., 2.
    std::string error;
    players::PlayerRef player;
    const content::SprayScenario* const scenario = BeginQueuedSpawnOperation(state, player);
    if (scenario == nullptr) {
        return;
    }
    // 3.
    const std::int64_t start = os::SteadyNowNs();
    const bool applied = ApplyTrainingPlayerVitals(player, *scenario, error);
    TracePreparationStep("prepare.player.spawn-vitals", kSpraySpawnStage, "spawn-vitals",
                         SpraySpawnElapsed(start), applied ? "ok" : "failed", state.reason,
                         scenario->id, &player, nullptr);
    if (!applied) {
        FailQueuedSpawnPreparation(state.sequence, state, state.reason, error);
    }
}

// Leaves three things in the shared state: the loadout, which placement hands to
// MarkTrainingPlayerReady; whether it was reused, which only the trace shows; and the handle of
// the pawn that received it.
void SprayControlModule::RunQueuedSpawnLoadout(QueuedSpawnPreparation& state) noexcept {
    // 1., 2.
    std::string error;
    players::PlayerRef player;
    const content::SprayScenario* const scenario = BeginQueuedSpawnOperation(state, player);
    if (scenario == nullptr) {
        return;
    }
    // 2., 3. The pawn that got the weapons, for the placement to check.
    const std::int64_t start = os::SteadyNowNs();
    bool applied =
        ApplyTrainingPlayerLoadout(player, *scenario, state.loadout, state.loadoutReused, error);
    // The service pointer was checked during validation at the start of this operation. The handle
    // is read after the weapons were given, and without it placement could not tell whether they
    // are still on the player's pawn, so a failed read fails the whole operation.
    if (applied && !bindings_.players->GetPlayerPawnHandle(player, state.pawnHandle, error)) {
        applied = false;
        runtime::AssignErrorIfEmpty(error, kSpraySpawnStaleLoadoutPawnText);
    }
    // 4.
    const std::string_view result = !applied              ? "failed"
                                    : state.loadoutReused ? "reused"
                                                          : "applied";
    // The trace tells a reused loadout from a newly applied one, since the two may differ in the
    // time they take.
    TracePreparationStep("prepare.player.spawn-loadout", kSpraySpawnStage, "spawn-loadout",
                         SpraySpawnElapsed(start), result, state.reason, scenario->id, &player,
                         nullptr);
    if (!applied) {
        FailQueuedSpawnPreparation(state.sequence, state, state.reason, error);
    }
}

// Runs last because it declares the player ready, which must wait until vitals, weapons and
// position have all succeeded for the same pawn.
void SprayControlModule::RunQueuedSpawnPlacement(QueuedSpawnPreparation& state) noexcept {
    // 1., 2.
    std::string error;
    players::PlayerRef player;
    const content::SprayScenario* const scenario = BeginQueuedSpawnOperation(state, player);
    if (scenario == nullptr) {
        return;
    }
    // 2. The pawn that got the weapons must still be his.
    players::PlayerService& players = *bindings_.players;
    players::PlayerEntities entities;
    std::string ignored;
    // Both handles must still lead to an entity and be equal. If the weapons went to pawn 40 and
    // the player now has pawn 77, he has respawned in between; placing pawn 77 would declare a
    // player ready who lacks his loadout.
    if (state.pawnHandle == -1 || !players.LookupEntity(state.pawnHandle) ||
        !players.ResolvePlayerEntities(players::IdentityOf(player),
                                       players::PlayerEntityMode::kPlayerPawn, entities, ignored) ||
        !players.LookupEntity(entities.playerPawnHandle) ||
        entities.playerPawnHandle != state.pawnHandle) {
        FailQueuedSpawnPreparation(state.sequence, state, state.reason, kSpraySpawnPawnChangedText);
        return;
    }
    // 3.
    const std::int64_t start = os::SteadyNowNs();
    const bool placed = PlaceTrainingPlayer(player, *scenario, error);
    TracePreparationStep("prepare.player.spawn-placement", kSpraySpawnStage, "spawn-placement",
                         SpraySpawnElapsed(start), placed ? "ok" : "failed", state.reason,
                         scenario->id, &player, nullptr);
    if (!placed) {
        FailQueuedSpawnPreparation(state.sequence, state, state.reason, error);
        return;
    }
    // 4.
    MarkTrainingPlayerReady(player, state.loadout);
    // Set together with the end of the pending state. From here on validation turns away anything
    // else that carries this sequence.
    playerPrepared_ = true;
    spawnPreparationPending_ = false;
    LogEvent("player-spawn-prepared", state.reason);
    if (state.restartAfter) {
        // Uses the generation stored when the preparation was queued, so the restart belongs to
        // the session that asked for it.
        ScheduleRestartAfterSpawnPreparation(kSpraySpawnRestartAfterReason, state.generation);
    }
}

// Ends a preparation at its first failure. The sequence is compared before it is raised, so a
// second report with the same number returns at once, and the player is teleported and the failure
// logged a single time.
void SprayControlModule::FailQueuedSpawnPreparation(std::uint64_t sequence,
                                                    const QueuedSpawnPreparation& state,
                                                    std::string_view reason,
                                                    std::string_view error) noexcept {
    // 1.
    if (!sessionActive_ || sequence != spawnPreparationSequence_) {
        return;
    }
    // 2. The operations still queued for this preparation find it no longer current.
    spawnPreparationPending_ = false;
    ++spawnPreparationSequence_;
    status_.playerPawnPrepared = false;
    // Without a text the last recorded error stays, which tells more than an empty one would.
    if (!error.empty()) {
        runtime::AssignErrorView(status_.lastPlayerSetupError, error);
    }
    // 3., 4.
    LogEvent("player-spawn-prepare-failed", error);
    static_cast<void>(TeleportTrainingPlayerToScenarioSpawn(state.slot, reason));
}

// ---- Fallback placement and the restart -------------------------------------------------------

bool SprayControlModule::TeleportTrainingPlayerToScenarioSpawn(std::int32_t slot,
                                                               std::string_view reason) noexcept {
    // 1.
    players::PlayerService* const players = bindings_.players;
    const content::SprayScenario* const scenario = CurrentScenario();
    // The slot comes from the spawn event or from stored state, and the bound player may have
    // changed since; only the training player's own slot may be moved.
    if (!sessionActive_ || players == nullptr || !trainingPlayer_.has_value() ||
        scenario == nullptr || !players::IsPlayerSlot(trainingPlayer_->slot) ||
        !players::IsPlayerSlot(slot) || trainingPlayer_->slot != slot) {
        return false;
    }
    // 2., 3.
    std::string error;
    std::int64_t start = os::SteadyNowNs();
    const SpraySpawnResolution resolution =
        ResolveSpraySpawnPlayer(*players, slot, players::RefOf(*trainingPlayer_), error);
    TracePreparationStep("prepare.player.spawn-teleport-resolve", kSpraySpawnStage,
                         "spawn-teleport-resolve", SpraySpawnElapsed(start),
                         resolution.playable ? "ok" : "deferred", reason, scenario->id,
                         resolution.player.has_value() ? &*resolution.player : nullptr, nullptr);
    if (!resolution.playable) {
        if (!error.empty()) {
            runtime::AssignErrorView(status_.lastPlayerSetupError, error);
            LogEvent("player-spawn-teleport-deferred", error);
        }
        // A player who cannot be played now is not moved. Both callers ignore this result, so it
        // schedules nothing by itself.
        return false;
    }
    // 4. Only the spawn pose: the bots, his vitals, loadout and readiness stay as they are.
    const players::PlayerRef player = *resolution.player;
    // The clock starts again here, so the second trace measures the teleport alone, without the
    // lookup traced above.
    start = os::SteadyNowNs();
    const training::TrainingPose& spawn = scenario->player_spawn;
    // Position and view angles are set in one call, so the player also looks where the scenario
    // wants him to.
    const bool placed = players->SnapViewAngles(player, spawn.position, spawn.angles, error);
    TracePreparationStep("prepare.player.spawn-teleport", kSpraySpawnStage, "spawn-teleport",
                         SpraySpawnElapsed(start), placed ? "ok" : "failed", reason, scenario->id,
                         &player, nullptr);
    if (placed) {
        LogEvent("player-spawn-teleported", reason);
        return true;
    }
    if (!error.empty()) {
        runtime::AssignErrorView(status_.lastPlayerSetupError, error);
    }
    // Logged even when there is no text, while lastPlayerSetupError keeps its earlier value in
    // that case.
    LogEvent("player-spawn-teleport-failed", error);
    return false;
}

// Leaves a short gap between the finished preparation and the restart: three ticks, or 250 ms on
// the wall clock if no tick task can be had, or no gap at all if neither can be scheduled.
void SprayControlModule::ScheduleRestartAfterSpawnPreparation(std::string_view reason,
                                                              std::uint64_t generation) noexcept {
    // 1. The restart still waited for: same session, flow RestartScheduled.
    const auto restart = [this, generation](std::string_view text) noexcept {
        // During the gap the session may have ended, or a scenario switch may have set the flow to
        // Preparing. A restart at that point would tear down the new preparation, so it is
        // dropped.
        if (sessionActive_ && sessionGeneration_ == generation &&
            flowState_ == SprayFlowState::kRestartScheduled) {
            RestartCurrentScenario(text);
        }
    };
    try {
        const std::string reason_copy(reason);
        // The same task can go to either clock. The wall clock is asked only when the tick
        // scheduler returned 0, so one restart is scheduled and not two.
        const auto task = [restart, reason_copy] { restart(reason_copy); };
        // 2. to 4.
        if (scope_.TickTasks().ScheduleAfterTicksQueued(kSpraySpawnRestartTicks, task) != 0 ||
            scope_.WallTasks().ScheduleQueued(kSpraySpawnRestartNs, task) != 0) {
            return;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the task: the restart runs at once, as when none can be scheduled.
    }
    // Goes through the same checks as the delayed restart. The caller's view may be used directly,
    // because this runs before the call returns.
    restart(reason);
}

}  // namespace vorelix::spray
