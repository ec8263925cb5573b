// SniperModule: how a round ends and the next begins, and the game events that decide it.
//
// A round has one outcome. The training player's kill of the target bot is the only success;
// his death, the target's death by anything else, the target getting through or timing out
// and a round that can no longer go on are failures. The first outcome cancels everything the
// round ran and puts it in restart_scheduled; later ones are ignored until the next round. A
// second later the transition picks the next round: after a success the next entry of the path
// history, the next scenario of the training order once the scenario's path cycle is done, or
// else the cycle's next path; after a failure the same path again. A dead player is respawned
// first, and his spawn continues the transition two ticks later.
//
// The scheduled tasks carry the session id and the transition generation: a reset, a newer
// outcome or another session makes them do nothing.

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "engine/server/engine_service.h"
#include "events/game_event_readers.h"
#include "i18n/text_placeholders.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_keys.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_path_order.h"
#include "sniper/sniper_round_state.h"
#include "training/drills/localized_text.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::sniper {
namespace {

// One second in nanoseconds, counted from the outcome. If the training player spawns in the
// meantime, HandlePlayerSpawn can bring the transition forward.
constexpr std::int64_t kTransitionDelayNs = 1'000'000'000;
constexpr std::uint32_t kSpawnFastPathTicks = 2;
// Ceiling for crossDamage_: a round's sum stops at 20 however many hits land, see AddCrossDamage.
constexpr std::int32_t kCrossDamageCap = 20;
constexpr std::int32_t kSuccessProgress = 90;
constexpr std::int32_t kFailureProgress = 75;
constexpr std::int32_t kWaitingSpawnProgress = 12;

constexpr std::string_view kRoundCompleteReason = "round-complete";
constexpr std::string_view kWaitPlayerReason = "round-transition-wait-player";
constexpr std::string_view kSuccessText = "[Sniper] Target down; moving to next round.";
constexpr std::string_view kFailureText = "[Sniper] Round failed; restarting.";
constexpr std::string_view kWaitingSpawnText = "[Sniper] Waiting for player spawn.";
constexpr std::string_view kScheduleFailedText = "Sniper round transition scheduling failed.";
constexpr std::string_view kRestartFailedText = "Sniper round restart failed.";
constexpr std::string_view kTeamFieldText = "Controller.Pawn team Schema field is unavailable.";

// The transition's player: valid, his life readable and on T or CT; `alive` says whether he
// lives. False with the failing check's text, empty when it wrote none.
bool CheckTransitionPlayer(players::PlayerService& players, const players::PlayerIdentity& player,
                           bool& alive, std::string& error) noexcept {
    // Cleared first, so a check that fails early never leaves a stale true with the caller. Being
    // dead is no failure here: the function then still returns true and `alive` stays false, which
    // RunRoundTransition needs to choose the respawn.
    alive = false;
    void* pawn = nullptr;
    bool valid = false;
    const players::PlayerRef ref = players::RefOf(player);
    if (!players.CheckPlayerValidity(player, pawn, valid, error) || !valid ||
        !players.IsAlive(ref, alive, error)) {
        return false;
    }
    std::uint8_t team = 0;
    if (!players.GetTeam(ref, team, error)) {
        // Fills in the generic text only if GetTeam left none, so a more exact message survives.
        runtime::AssignErrorIfEmpty(error, kTeamFieldText);
        return false;
    }
    // A player outside the two playing teams fails here without any text. WaitForTransitionPlayer
    // then has no error to record and only arms the probes.
    return players::IsPlayingTeam(team);
}

// Makes a value fit for a key=value log line: an empty one becomes "none", so the key is never
// left without a word behind it, and other text goes through ConsoleSafeText.
std::string SafeWord(std::string_view text) {
    return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
}

}  // namespace

// ---- The outcome --------------------------------------------------------------------------------

void SniperModule::ScheduleRoundTransition(bool succeeded, std::string_view detail_key,
                                           std::string_view reason,
                                           bool keep_crouch_input) noexcept {
    // 1.
    if (!state_.active || roundTransitionPending_) {
        // This is what makes the first outcome win. The flag is set further down and stays set
        // until RunRoundTransition, a reset or a failed scheduling clears it, so a second outcome
        // can neither count twice nor touch the path cycle.
        return;
    }
    // 2. A success takes its path out of the cycle; a failure leaves the cycle as it is.
    bool history_next = false;
    // Both flags keep these defaults after a failure, which leaves RunRoundTransition only the
    // cycle's first path to go to.
    bool cycle_completed = false;
    try {
        if (succeeded) {
            PathSwitchRequest ahead;
            // Only the answer is kept, not the entry in `ahead`. RunRoundTransition peeks again,
            // because the history may have changed by the time it runs.
            history_next = PeekPathHistoryForward(scenarios_, ahead);
            const content::SniperScenario* const scenario = ActiveScenario();
            const content::SniperPath* const path = ActivePath();
            if (scenario != nullptr && path != nullptr) {
                // The order must be in place before the played path is erased from it. With a
                // cycle of a, b, c and a win on a, the cycle becomes b, c and is shuffled, perhaps
                // to c, b; c is then first in line. A win on the last one left empties the cycle
                // and sets cycle_completed.
                EnsurePathOrder(*scenario);
                std::vector<std::string>& cycle = pathOrder_.pathCycle;
                std::erase_if(cycle, [path](const std::string& id) {
                    return runtime::EqualsIgnoreCase(id, path->id);
                });
                if (!cycle.empty()) {
                    ShufflePathNames(cycle, DrawEngine());
                    LogEvent("scenario-path-cycle-advanced", path->id);
                } else {
                    LogEvent("scenario-path-cycle-completed", path->id);
                    cycle_completed = true;
                }
            } else if (scenario != nullptr) {
                RebuildPathOrder(*scenario, std::nullopt);
            }
        }
    } catch (...) {
        // The function is noexcept, so an exception from the strings or the vector has to end
        // here. The win still counts; with both flags false the transition falls back to the path
        // cycle.
        LogEvent("round-transition-target-update-failed", reason);
        history_next = false;
        cycle_completed = false;
    }
    // 3.
    LogCrossRoundDamage(succeeded, reason);
    // 4.
    roundTransitionPending_ = true;
    devPathLineKey_.clear();
    // Tasks scheduled for an earlier outcome hold the old number and fail the comparison in
    // RunRoundTransition.
    ++transitionGeneration_;
    ++roundNumber_;
    // 5. A crouch the target holds goes on into the next round.
    if (keep_crouch_input && crouchInput_.armed && crouchInput_.applied && !crouchInput_.failed) {
        // Stamped after the increment above: a crouch armed in round 7 is carried over as one of
        // round 8. If any of the conditions fails, the input is disarmed instead.
        // HandlePlayerDeath passes false, so a round that ends there drops the crouch.
        crouchInput_.held = true;
        crouchInput_.roundNumber = roundNumber_;
    } else {
        crouchInput_.armed = false;
    }
    // 6 to 12.
    preparedBot_.reset();
    preparedReplay_.reset();
    // The load's generation moves on only if a load was really pending, so an idle loader is left
    // alone and no cancellation is logged for it.
    if (replayLoadPending_) {
        replayLoadPending_ = false;
        ++replayLoadGeneration_;
        LogEvent("replay-recording-load-cancelled", kRoundCompleteReason);
    }
    botRespawnWaits_ = 0;
    StopRoundStartGlow();
    RestorePlayerMovement(kRoundCompleteReason);
    pathMover_.Stop(kRoundCompleteReason);
    SetBotShootingGate(false, kRoundCompleteReason);
    static_cast<void>(playback_.StopPlayback(kRoundCompleteReason));
    input_.movementArmed.store(false);
    input_.movementLatched.store(false);
    input_.lastButtons.store(0);
    // 13, 14.
    SetRoundState(SniperRoundState::kRestartScheduled);
    PublishActiveState();
    PublishProgress(succeeded ? kSuccessProgress : kFailureProgress,
                    succeeded ? kSuccessText : kFailureText);
    // 15.
    LogEvent(succeeded ? "round-complete-success" : "round-complete-failure",
             detail_key.empty() ? reason : detail_key);
    // 16.
    lastRoundSucceeded_ = succeeded;
    historyNextAvailable_ = history_next;
    pathCycleCompleted_ = cycle_completed;
    // The conditional yields the counter itself, not a copy, so exactly one of the two goes up.
    ++(succeeded ? state_.roundsWon : state_.roundsLost);
    // 17.
    const std::uint64_t session = state_.sessionId;
    const std::uint64_t generation = transitionGeneration_;
    std::uint64_t task = 0;
    try {
        task = scope_.WallTasks().ScheduleQueued(kTransitionDelayNs, [this, session, generation]() {
            RunRoundTransition(session, generation);
        });
    } catch (const std::bad_alloc&) {
        // Running out of memory while the task is built is treated like a returned 0: no task
        // exists and the fallback below takes over.
        task = 0;
    }
    if (task != 0) {
        return;
    }
    // Without a task nobody would clear the pending flag, and later outcomes and probes would be
    // held back for good. The round therefore goes back to kPreparing and the ready probes take
    // over. The win or loss counted above stands.
    roundTransitionPending_ = false;
    spawnFastPathScheduled_ = false;
    runtime::AssignErrorView(state_.lastError, kScheduleFailedText);
    SetRoundState(SniperRoundState::kPreparing);
    PublishActiveState();
    ScheduleTrainingPlayerReadyProbe();
    ScheduleTrainingBotReadyProbe();
    LogEvent("round-transition-schedule-failed", reason);
}

// Writes one line for a round on a cross path and nothing for other modes. It reads crossDamage_,
// so a final hit has to be added before ScheduleRoundTransition is called, as HandlePlayerDeath
// does.
void SniperModule::LogCrossRoundDamage(bool succeeded, std::string_view reason) noexcept {
    const content::SniperPath* const path = ActivePath();
    if (crossDamageLogged_ || path == nullptr || path->mode != content::SniperPathMode::kCross) {
        return;
    }
    // Set before the text is built, so a failed allocation is not tried again in the same round.
    // ResetRoundRuntime clears it together with the sum.
    crossDamageLogged_ = true;
    try {
        std::string detail = succeeded ? "success" : "failure";
        detail += " reason=";
        detail += reason;
        detail += " damage=";
        detail += std::to_string(std::max(crossDamage_, 0));
        LogEvent("cross-round-damage", detail);
    } catch (const std::bad_alloc&) {
        // Out of memory for the detail: the round's damage goes unlogged.
    }
}

// ---- The transition -----------------------------------------------------------------------------

void SniperModule::RunRoundTransition(std::uint64_t session_id, std::uint64_t generation) noexcept {
    // 1.
    if (!state_.active || state_.sessionId != session_id || !roundTransitionPending_ ||
        transitionGeneration_ != generation) {
        // Two tasks can carry the same generation, the one-second task and the one armed by a
        // spawn. Whichever gets through first clears the pending flag, and the other stops here.
        return;
    }
    // 2.
    players::PlayerIdentity player;
    std::string error;
    bool alive = false;
    if (bindings_.players == nullptr || !ResolveTrainingPlayer(player, error) ||
        !CheckTransitionPlayer(*bindings_.players, player, alive, error)) {
        // Nobody to go on with: the transition is given up rather than retried, and the ready
        // probes start the search again.
        WaitForTransitionPlayer(error);
        return;
    }
    players::PlayerService& players = *bindings_.players;
    const players::PlayerRef ref = players::RefOf(player);
    // 3.
    spawnFastPathScheduled_ = false;
    // 4. His spawn continues the transition (HandlePlayerSpawn).
    if (!alive) {
        // The pending flag and the generation stay untouched on this branch. That lets the spawn
        // event schedule this function again with the same generation, and the second run finds
        // him alive and goes past this block. A refused respawn is only recorded.
        state_.playerReady = false;
        error.clear();
        if (!players.Respawn(ref, error) && !error.empty()) {
            runtime::AssignErrorView(state_.lastPlayerError, error);
        }
        PublishActiveState();
        PublishProgress(kWaitingSpawnProgress, kWaitingSpawnText);
        LogEvent("round-transition-awaiting-player-spawn", {});
        return;
    }
    // 5.
    roundTransitionPending_ = false;
    std::string message;
    // 5.1 The next entry of the history, in this scenario.
    if (lastRoundSucceeded_ && historyNextAvailable_ && !pathCycleCompleted_) {
        PathSwitchRequest ahead;
        if (PeekPathHistoryForward(scenarios_, ahead) && ActiveScenario() != nullptr &&
            ahead.scenarioIndex == activeScenarioIndex_ &&
            ApplyPathSwitch(ref, ahead, "auto-next-history", message)) {
            return;
        }
    }
    // 5.2 The next scenario of the training order once this one's cycle is done.
    if (lastRoundSucceeded_ && pathCycleCompleted_ && !scenarios_.scenarios.empty()) {
        // PeekNext may report no usable step and SwitchScenario may refuse it. In both cases the
        // code goes on to the path preparation below instead of ending the training.
        const training::TrainingOrderStep step = trainingOrder_.PeekNext(error);
        if (step.ok && SwitchScenario(ref, step, "auto-next", message)) {
            const content::SniperScenario* const scenario = ActiveScenario();
            // The remainder tells a new lap from a step within one. With 4 scenarios, position 4
            // gives 0 and logs a restart, while position 5 gives 1 and logs an advance.
            LogEvent(step.position % scenarios_.scenarios.size() == 0 ? "scenario-cycle-restarted"
                                                                      : "scenario-cycle-advanced",
                     scenario != nullptr ? std::string_view(scenario->id) : std::string_view());
            return;
        }
    }
    // 5.3 The cycle's first path: the next one after a success, the same one after a failure.
    const std::string_view tag = lastRoundSucceeded_ ? "auto-next-path" : "auto-restart";
    error.clear();
    // The queued preparation is tried first, and the synchronous one runs only if queueing fails.
    // automaticRestarts goes up for either, after wins as well as failures, but not for the
    // history and scenario switches above.
    if (QueueActivePathPreparation(player, tag, std::nullopt, error) ||
        PrepareActivePathSync(player, tag, std::nullopt)) {
        ++state_.automaticRestarts;
        LogEvent("round-auto-restart", tag);
        return;
    }
    // Prefers the player error already on record, which is more exact than the generic text.
    RecordPlayerSetupFailure(state_.lastPlayerError.empty()
                                 ? kRestartFailedText
                                 : std::string_view(state_.lastPlayerError));
    ScheduleTrainingPlayerReadyProbe();
    ScheduleTrainingBotReadyProbe();
}

// Ends a transition that has no usable player and hands over to the ready probes. The outcome
// stays counted; only the way into the next round is dropped.
void SniperModule::WaitForTransitionPlayer(std::string_view error) noexcept {
    roundTransitionPending_ = false;
    spawnFastPathScheduled_ = false;
    if (pathPreparationActive_) {
        CancelPathPreparation(kWaitPlayerReason);
    }
    ResetRoundRuntime(kWaitPlayerReason);
    // Has to follow ResetRoundRuntime, which empties lastPlayerError; written earlier, the reason
    // for the wait would be lost.
    if (!error.empty()) {
        runtime::AssignErrorView(state_.lastPlayerError, error);
    }
    PublishActiveState();
    state_.botProvisionPending = true;
    ScheduleTrainingPlayerReadyProbe();
    ScheduleTrainingBotReadyProbe();
}

// Stops what the round runs without judging it: neither roundsWon nor roundsLost moves. It ends in
// kPreparing with player and bot marked not ready, and arms no probe itself, so a caller that
// wants to go on has to do that, as WaitForTransitionPlayer does.
void SniperModule::ResetRoundRuntime(std::string_view reason) noexcept {
    // 1, 2.
    crouchInput_.armed = false;
    roundTransitionPending_ = false;
    // Makes a transition task still in the queue stale. Clearing the pending flag alone would not
    // do: a later outcome sets it again, and the old task would then pass the check in
    // RunRoundTransition.
    ++transitionGeneration_;
    ++roundNumber_;
    // The sum and its logged mark are cleared as a pair, which opens the log for the next cross
    // round.
    crossDamage_ = 0;
    crossDamageLogged_ = false;
    // 3 to 8.
    preparedBot_.reset();
    preparedReplay_.reset();
    if (replayLoadPending_) {
        replayLoadPending_ = false;
        ++replayLoadGeneration_;
        if (state_.active) {
            LogEvent("replay-recording-load-cancelled", reason);
        }
    }
    botRespawnWaits_ = 0;
    StopRoundStartGlow();
    RestorePlayerMovement(reason);
    pathMover_.Stop(reason);
    static_cast<void>(playback_.StopPlayback(reason));
    SetBotShootingGate(false, reason);
    input_.movementArmed.store(false);
    input_.movementLatched.store(false);
    input_.lastButtons.store(0);
    // 9. Only a player whose session is still the slot's current one.
    players::PlayerService* const players = bindings_.players;
    // The stored identity can outlive the player's connection. The service is asked for the slot's
    // session only when it is ready and this is the game thread; elsewhere the decals are simply
    // left.
    if (players != nullptr && hasTrainingPlayer_ && trainingPlayer_.IsComplete() &&
        players->IsReady() && players->IsOnGameThread()) {
        const players::PlayerSession* const session = players->GetSession(trainingPlayer_.slot);
        if (session != nullptr && session->registered &&
            session->sessionId == trainingPlayer_.sessionId) {
            ClearTrainingPlayerDecals(players::RefOf(trainingPlayer_));
        }
    }
    // 10, 11.
    SetRoundState(SniperRoundState::kPreparing);
    state_.playerReady = false;
    state_.managedBotReady = false;
    state_.botProvisionPending = true;
    // All three error texts go, so a caller that wants to keep one must write it after this call.
    state_.lastPlayerError.clear();
    state_.lastBotError.clear();
    state_.lastError.clear();
}

// Does nothing unless the given player is the bound training player and human, so callers may pass
// whoever has just spawned. A failed cleanup is logged and has no other effect.
void SniperModule::ClearTrainingPlayerDecals(const players::PlayerRef& player) noexcept {
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr || bindings_.engine == nullptr || !hasTrainingPlayer_ ||
        !(player == players::RefOf(trainingPlayer_)) || !players->IsHuman(player)) {
        return;
    }
    std::string error;
    if (!bindings_.engine->SendDecalCleanup(static_cast<std::uint32_t>(player.slot), error)) {
        LogEvent("round-decals-clear-failed", error);
    }
}

// ---- Spawns -------------------------------------------------------------------------------------

void SniperModule::HandlePlayerSpawn(const events::PlayerSpawnEvent& event) noexcept {
    // 1.
    if (!state_.active) {
        return;
    }
    ++state_.playerSpawnEvents;
    const std::int32_t slot = event.playerSlot;
    // 2.
    if (crouchInput_.armed && crouchInput_.bot.slot == slot) {
        crouchInput_.armed = false;
    }
    // 3.
    if (bindings_.players != nullptr && hasTrainingPlayer_) {
        std::string ignored;
        if (const std::optional<players::PlayerRef> spawned =
                bindings_.players->ResolveEventPlayer(slot, ignored)) {
            ClearTrainingPlayerDecals(*spawned);
        }
    }
    // 4.
    if (roundTransitionPending_) {
        // The result is ignored on purpose of order only: whether or not the teleport works, the
        // transition is scheduled, and it makes its own checks of the player two ticks later.
        static_cast<void>(TeleportTrainingPlayerOnSpawn(slot, "round-transition-player-spawn"));
        ScheduleRoundTransitionAfterPlayerSpawn(slot);
        return;
    }
    // 5.
    if (state_.roundState == SniperRoundState::kRestartScheduled) {
        // The pending flag is already down while the state has not moved on, as it is once
        // RunRoundTransition has started on the next round. He is put in place, but no probes are
        // armed on top of that preparation.
        static_cast<void>(TeleportTrainingPlayerOnSpawn(slot, "restart-scheduled-player-spawn"));
        return;
    }
    // 6.
    if (bindings_.diagnostics != nullptr && bindings_.diagnostics->enabled) {
        try {
            const std::string scenario = SafeWord(state_.scenarioId);
            const std::string path = SafeWord(state_.pathId);
            runtime::Log::Printf(
                "[VORELIX] sniper-dev player-spawn action=schedule-probe slot=%d playerId=%d "
                "flow=%s playerReady=%s scenario=%s path=%s roundGen=%llu\n",
                slot, slot, std::string(SniperRoundStateName(state_.roundState)).c_str(),
                state_.playerReady ? "true" : "false", scenario.c_str(), path.c_str(),
                static_cast<unsigned long long>(roundNumber_));
        } catch (const std::bad_alloc&) {
            // Out of memory for the line: the probes are armed all the same.
        }
    }
    ScheduleTrainingPlayerReadyProbe();
    ScheduleTrainingBotReadyProbe();
}

// Goes ahead only for the training player's own slot. Both slots are tested for validity as well
// as equality, since two equal but invalid numbers would otherwise count as a match.
void SniperModule::ScheduleRoundTransitionAfterPlayerSpawn(std::int32_t slot) noexcept {
    if (!state_.active || !roundTransitionPending_ || spawnFastPathScheduled_ ||
        state_.roundState != SniperRoundState::kRestartScheduled || !hasTrainingPlayer_ ||
        !players::IsPlayerSlot(trainingPlayer_.slot) || !players::IsPlayerSlot(slot) ||
        trainingPlayer_.slot != slot) {
        return;
    }
    // Set before the task is queued, so several spawn events in a row arm just one task.
    spawnFastPathScheduled_ = true;
    const std::uint64_t session = state_.sessionId;
    const std::uint64_t generation = transitionGeneration_;
    std::uint64_t task = 0;
    try {
        task = scope_.TickTasks().ScheduleAfterTicksQueued(
            kSpawnFastPathTicks, [this, session, generation]() {
                // Cleared before the call and even if the transition turns out to be stale;
                // otherwise the next round's spawn could not arm its task.
                spawnFastPathScheduled_ = false;
                RunRoundTransition(session, generation);
            });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    if (task != 0) {
        LogEvent("round-transition-player-spawn-fast-path", "scheduled");
        return;
    }
    // Taken back so that a later spawn can try again. The one-second task, if it has not run yet,
    // is not affected by this.
    spawnFastPathScheduled_ = false;
    LogEvent("round-transition-player-spawn-fast-path-failed", "schedule");
}

bool SniperModule::TeleportTrainingPlayerOnSpawn(std::int32_t slot,
                                                 std::string_view reason) noexcept {
    // 1.
    players::PlayerService* const players = bindings_.players;
    const content::SniperScenario* const scenario = ActiveScenario();
    if (!state_.active || players == nullptr || !hasTrainingPlayer_ || scenario == nullptr ||
        !players::IsPlayerSlot(trainingPlayer_.slot) || !players::IsPlayerSlot(slot) ||
        trainingPlayer_.slot != slot) {
        return false;
    }
    // 2, 3.
    std::string error;
    std::optional<players::PlayerRef> spawned = players->ResolveEventPlayer(slot, error);
    if (spawned.has_value()) {
        // The slot from the event is resolved to a player, and that player is then looked up once
        // more through his identity. An empty result from either step leaves `ready` false.
        spawned = players->ResolvePlayerObject(players::IdentityOf(*spawned), error);
    }
    bool ready = false;
    if (spawned.has_value()) {
        void* pawn = nullptr;
        bool valid = false;
        bool alive = false;
        std::uint8_t team = 0;
        // The chain stops at the first check that fails, so `error` holds that check's text if it
        // wrote one. The last comparison rejects a player who has the right slot but is not the
        // bound training player.
        ready = players->CheckPlayerValidity(players::IdentityOf(*spawned), pawn, valid, error) &&
                valid && players->IsAlive(*spawned, alive, error) && alive &&
                players->GetTeam(*spawned, team, error) && players::IsPlayingTeam(team) &&
                !players->IsBot(*spawned) && *spawned == players::RefOf(trainingPlayer_);
    }
    if (!ready) {
        // Without a text, for instance for a player on no playing team, the teleport is skipped
        // silently.
        if (!error.empty()) {
            runtime::AssignErrorView(state_.lastPlayerError, error);
            LogEvent("player-spawn-teleport-deferred", error);
        }
        return false;
    }
    // 4.
    const bool refreeze = roundTransitionPending_ && ScenarioDiffersFromFrozen(*scenario);
    // 5.
    const training::TrainingPose& spawn = scenario->playerSpawn;
    if (!players->SnapViewAngles(*spawned, spawn.position, spawn.angles, error)) {
        // 7.
        if (refreeze) {
            RestorePlayerMovement("player-spawn-teleport-failed");
        }
        if (!error.empty()) {
            runtime::AssignErrorView(state_.lastPlayerError, error);
        }
        LogEvent("player-spawn-teleport-failed", error);
        return false;
    }
    // 6.
    if (refreeze) {
        // Comes after the snap, so the freeze is applied once he stands at the scenario's spawn.
        FreezePlayerMovement(*spawned, "player-spawn-post-freeze");
    }
    state_.publishedPlayer = players::PlayerIdentity{spawned->slot, -1, spawned->sessionId};
    ShowDevPlayerTeleport("player-spawn", *spawned, reason, spawn);
    LogEvent("player-spawn-teleported", reason);
    return true;
}

// ---- Team changes -------------------------------------------------------------------------------

void SniperModule::HandlePlayerTeam(const events::PlayerTeamEvent& event) noexcept {
    // 1.
    if (!state_.active) {
        return;
    }
    ++state_.playerTeamEvents;
    // An ordinary change of team is only counted; what follows deals with players who leave.
    if (!event.disconnect) {
        return;
    }
    const std::int32_t slot = event.playerSlot;
    // 2. The training player left.
    if (hasTrainingPlayer_ && players::IsPlayerSlot(slot) && trainingPlayer_.slot == slot) {
        // The binding goes together with everything derived from it, loadout, prepared player and
        // published name, so that nothing of his is applied to the next player bound.
        hasTrainingPlayer_ = false;
        trainingPlayer_ = players::PlayerIdentity{};
        trainingPlayerLoadout_ = training::TrainingEquipmentSnapshot{};
        preparedPlayer_.reset();
        state_.playerBound = false;
        state_.playerReady = false;
        state_.publishedPlayerName.clear();
        SetRoundState(SniperRoundState::kPreparing);
    }
    // 3. The training bot left.
    if (hasTrainingBot_ && players::IsPlayerSlot(slot) && trainingBot_.slot == slot) {
        crouchInput_.armed = false;
        hasTrainingBot_ = false;
        trainingBot_ = players::PlayerIdentity{};
        preparedBot_.reset();
        state_.botBound = false;
        state_.managedBotReady = false;
        ResetPublishedBot();
        // Asks for a new bot, with the count of respawn waits starting again from zero.
        state_.botProvisionPending = true;
        botRespawnWaits_ = 0;
    }
    // 4.
    if (roundTransitionPending_ || state_.roundState == SniperRoundState::kRestartScheduled) {
        // A pending transition needs no probes from here. RunRoundTransition resolves the player
        // anew, and if that fails WaitForTransitionPlayer arms them.
        return;
    }
    ScheduleTrainingPlayerReadyProbe();
    ScheduleTrainingBotReadyProbe();
}

// ---- Deaths and hits ----------------------------------------------------------------------------

void SniperModule::HandlePlayerDeath(const events::PlayerDeathEvent& event) noexcept {
    // 1.
    if (!state_.active) {
        return;
    }
    ++state_.playerDeathEvents;
    // 2.
    if (crouchInput_.armed && crouchInput_.bot.slot == event.playerSlot) {
        // Done before the checks below, so the crouch ends with its bot even when the round is
        // already decided and the rest of the handler is skipped.
        crouchInput_.armed = false;
    }
    // 3.
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr) {
        ScheduleTrainingPlayerReadyProbe();
        return;
    }
    // 4. A round is judged once.
    if (roundTransitionPending_ || state_.roundState == SniperRoundState::kRestartScheduled) {
        return;
    }
    // 5.
    std::string ignored;
    const std::optional<players::PlayerRef> victim =
        players->ResolveEventPlayer(event.playerSlot, ignored);
    // An event whose victim cannot be resolved makes both comparisons false. It is then handled
    // like a stranger's death: the probes run and the round goes on.
    const bool player_died =
        victim.has_value() && hasTrainingPlayer_ && *victim == players::RefOf(trainingPlayer_);
    const bool bot_died =
        victim.has_value() && hasTrainingBot_ && *victim == players::RefOf(trainingBot_);
    // 6.
    if (player_died) {
        state_.playerReady = false;
        trainingPlayerLoadout_ = training::TrainingEquipmentSnapshot{};
        preparedPlayer_.reset();
        ScheduleRoundTransition(false, "player-died", "player-death", false);
        return;
    }
    // 8.
    if (!bot_died) {
        ScheduleTrainingPlayerReadyProbe();
        ScheduleTrainingBotReadyProbe();
        return;
    }
    // 7.1
    preparedBot_.reset();
    state_.managedBotReady = false;
    state_.botProvisionPending = true;
    // 7.2
    const std::optional<players::PlayerRef> attacker =
        players->ResolveEventPlayer(event.attackerSlot, ignored);
    // A death without a resolvable attacker fails this test and so counts as a failure, not as a
    // win.
    const bool counts =
        attacker.has_value() && hasTrainingPlayer_ && *attacker == players::RefOf(trainingPlayer_);
    if (!counts) {
        // 7.5 The target fell to another bot, the world or itself.
        ScheduleRoundTransition(false, "target-unexpected-death", "bot-unexpected-death", false);
        return;
    }
    // 7.3
    const content::SniperPath* const path = ActivePath();
    if (path != nullptr && path->mode == content::SniperPathMode::kCross) {
        // Before the transition is scheduled, because that call logs the round's sum.
        AddCrossDamage(event.healthDamage);
        SendCrossHitGroup(event.hitGroup);
    }
    // 7.4
    ScheduleRoundTransition(true, "target-killed", "bot-killed", false);
}

// Adds only what still fits under the cap. At 15 a hit of 8 adds 5 and reaches 20; later hits add
// nothing. Zero and negative damage is ignored, and as the sum never exceeds the cap, a huge value
// cannot overflow it.
void SniperModule::AddCrossDamage(std::int32_t damage) noexcept {
    if (damage > 0 && crossDamage_ < kCrossDamageCap) {
        crossDamage_ += std::min(damage, kCrossDamageCap - crossDamage_);
    }
}

// Tells the training player in chat where the killing hit landed. The last entry of kHitGroupTexts
// is the catch-all and is never reached by its index: in a table of 9, groups 0 to 7 find their
// own text, while 8, anything above and negative values get the last one.
void SniperModule::SendCrossHitGroup(std::int32_t hit_group) noexcept {
    const SniperLocalizedText& group =
        hit_group >= 0 && hit_group < static_cast<std::int32_t>(kHitGroupTexts.size()) - 1
            ? kHitGroupTexts[static_cast<std::size_t>(hit_group)]
            : kHitGroupTexts.back();
    if (!players::IsPlayerSlot(trainingPlayer_.slot)) {
        return;
    }
    try {
        const std::string locale = ResolveLocale(payload_);
        const std::string label =
            i18n::TranslateOrFallback(bindings_.localizer, locale, group.key, group.fallback);
        // The array only views `label`, so that string must stay a named local until the template
        // has been formatted.
        const std::array<std::string_view, 1> args = {label};
        SendChatText(trainingPlayer_.slot, training::FormatLocalizedTemplate(
                                               bindings_.localizer, locale, kCrossHitGroupText.key,
                                               args, kCrossHitGroupText.fallback));
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the player misses it.
    }
}

void SniperModule::HandlePlayerHurt(const events::PlayerHurtEvent& event) noexcept {
    // 1.
    players::PlayerService* const players = bindings_.players;
    if (!state_.active || players == nullptr || event.healthDamage <= 0 ||
        roundTransitionPending_ || state_.roundState != SniperRoundState::kActive) {
        // Hits outside kActive, such as those during preparation or after the outcome, do not
        // enter the sum.
        return;
    }
    // 2.
    const content::SniperPath* const path = ActivePath();
    if (path == nullptr || path->mode != content::SniperPathMode::kCross) {
        return;
    }
    // 3.
    std::string ignored;
    const std::optional<players::PlayerRef> victim =
        players->ResolveEventPlayer(event.playerSlot, ignored);
    const std::optional<players::PlayerRef> attacker =
        players->ResolveEventPlayer(event.attackerSlot, ignored);
    if (!victim.has_value() || !hasTrainingBot_ || !(*victim == players::RefOf(trainingBot_)) ||
        !attacker.has_value() || !hasTrainingPlayer_ ||
        !(*attacker == players::RefOf(trainingPlayer_))) {
        // Both ends must match: the target as victim and the training player as attacker. Damage
        // from others, or to others, is left out.
        return;
    }
    // 4, 5.
    AddCrossDamage(event.healthDamage);
    LogEvent("cross-target-damaged", path->id);
}

// ---- The replay bot's weapon (developer diagnostics) -------------------------------------------

void SniperModule::HandleItemEquip(void* event) noexcept {
    // 1.
    players::PlayerService* const players = bindings_.players;
    const content::SniperPath* const path = ActivePath();
    if (event == nullptr || bindings_.diagnostics == nullptr || !bindings_.diagnostics->enabled ||
        !state_.active || players == nullptr || !hasTrainingBot_ || path == nullptr ||
        path->mode != content::SniperPathMode::kDuel ||
        path->movement != content::SniperPathMovement::kReplay) {
        // Limited to duel paths driven by a replay, and to enabled diagnostics; in other cases the
        // event is not even read.
        return;
    }
    // 2.
    const events::ItemEquipEvent equip = events::ReadItemEquipEvent(event);
    std::string error;
    const std::optional<players::PlayerRef> bot =
        equip.controller != nullptr ? players->FindPlayerByController(equip.controller, error)
                                    : std::nullopt;
    if (!bot.has_value() || !(*bot == players::RefOf(trainingBot_))) {
        return;
    }
    // 3.
    std::int32_t weapon = -1;
    std::string designer;
    // The name is asked for only once the weapon was found. If either step fails, `designer`
    // normally stays empty and prints as "none", and read=failed tells that apart from a
    // successful read.
    const bool read = players->GetActiveWeapon(*bot, weapon, error) &&
                      players->GetWeaponDesignerName(weapon, designer, error);
    // 4.
    try {
        const std::string replay = SafeWord(path->replay);
        const std::string item = SafeWord(equip.item);
        const std::string actual = SafeWord(designer);
        runtime::Log::Printf(
            "[VORELIX] sniper-replay-weapon phase=item-equip replay=%s playback=%s botSlot=%d "
            "item=%s actual=%s read=%s\n",
            replay.c_str(), playback_.IsActive() ? "yes" : "no", bot->slot, item.c_str(),
            actual.c_str(), read ? "ok" : "failed");
    } catch (const std::bad_alloc&) {
        // 5. The event could not be read into a line.
        runtime::Log::Printf("[VORELIX] sniper-replay-weapon phase=item-equip read=exception\n");
    }
}

}  // namespace vorelix::sniper
