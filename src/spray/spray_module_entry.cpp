// SprayControlModule: the preparation step run again and again until the training player and
// the bots are ready, and the module entry countdown of a player who switched to Spray.
//
// The step does one slow thing per run (a respawn, a player stage, a bot pass) and schedules
// itself again: waiting for a human, a team or a spawn retries after 750 ms, the bot pass after
// 250 ms. A player who switched to Spray without naming a scenario is respawned once, counted in
// (3, 2, 1 a second apart, his loadout given at once) and then handed the first scenario of the
// automatic order. Every task carries the session generation (the countdown's also the entry
// generation, the preparation's a token of its own), so a task of an older session, entry or
// preparation does nothing.

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "spray/spray_control_module.h"
#include "spray/spray_entry_step.h"
#include "training/drills/line_breaks.h"
#include "training/loadout/training_player_loadout_service.h"
#include "ui/hud_service.h"

namespace vorelix::spray {
namespace {

constexpr std::int64_t kSprayEntryNsPerMs = 1'000'000;
// Waiting for a human, a team or a spawn, and a failed player stage.
constexpr std::int64_t kSprayEntryRetryMs = 750;
// The next bot pass.
constexpr std::int64_t kSprayEntryBotPassMs = 250;
// Drives the whole countdown: with 3, the shows are queued at 0, 1 and 2 seconds, carry 3, 2 and
// 1, and the finish is queued at 3 seconds.
constexpr std::int32_t kSprayEntryCountdownSeconds = 3;
constexpr std::int64_t kSprayEntryCountdownStepNs = 1'000'000'000;

constexpr std::int32_t kSprayEntryProgressReady = 5;
constexpr std::int32_t kSprayEntryProgressWaitingHuman = 8;
constexpr std::int32_t kSprayEntryProgressWaiting = 10;

constexpr std::string_view kSprayEntryWaitingTeamText = "SprayControl waiting for a playable team.";
constexpr std::string_view kSprayEntryWaitingSpawnText = "SprayControl waiting for player spawn.";
constexpr std::string_view kSprayEntryNoScenarioText = "SprayControl has no active scenario.";
constexpr std::string_view kSprayEntryInputNeedsPlayerText =
    "SprayControl input binding requires an active real player.";
constexpr std::string_view kSprayEntryNoMovementServicesText =
    "SprayControl could not resolve player MovementServices.";
constexpr std::string_view kSprayEntryPreviewReason = "preview-next-candidates";
constexpr std::string_view kSprayEntryLoadoutExtra = "item_assaultsuit";

// A trace's result for a resolve: "ok", else "failed" with a text, "missing" without one.
std::string_view SprayEntryResolveResult(bool bound, const std::string& error) noexcept {
    // A bound player wins over a leftover text: true with a non-empty error is still "ok".
    // Unbound, an empty error gives "missing" and a filled one "failed".
    if (bound) {
        return "ok";
    }
    return error.empty() ? "missing" : "failed";
}

// The scheduled run's result: what the flow state became.
std::string_view SprayEntryCallbackResult(SprayFlowState flow) noexcept {
    // Read after the run has ended. A run that finds no scenario while the flow is idle leaves it
    // idle, so it is traced as "skipped", while the same wait begun in the preparing state is
    // "pending".
    switch (flow) {
        case SprayFlowState::kReady:
            return "ready";
        case SprayFlowState::kPreparing:
            return "pending";
        case SprayFlowState::kRestartScheduled:
            return "restart-scheduled";
        default:
            return "skipped";
    }
}

// The player's team could be read and is T or CT.
bool SprayEntryOnPlayingTeam(players::PlayerService& service,
                             const players::PlayerRef& player) noexcept {
    // A team that cannot be read counts as not playing, and the reason is dropped: the callers
    // only wait or refuse on it and supply their own text where they show one.
    std::uint8_t team = 0;
    std::string ignored;
    return service.GetTeam(player, team, ignored) && players::IsPlayingTeam(team);
}

// Alive (the question answered), with his controller and the pawn he controls resolved.
bool SprayEntryAliveWithEntities(players::PlayerService& service,
                                 const players::PlayerRef& player) noexcept {
    // An unanswered question about life counts as not alive, and the entities are only resolved
    // for a player known to live. The result is therefore one yes or no, with no hint at which
    // part failed.
    bool alive = false;
    std::string ignored;
    players::PlayerEntities entities;
    return service.IsAlive(player, alive, ignored) && alive &&
           service.ResolvePlayerEntities(players::PlayerIdentity{player.slot, -1, player.sessionId},
                                         players::PlayerEntityMode::kPawn, entities, ignored);
}

}  // namespace

// ---- Scheduling -------------------------------------------------------------------------------

void SprayControlModule::ScheduleTrainingPreparation(std::int64_t delay_ms) noexcept {
    // 1.
    if (!sessionActive_ || trainingPreparationScheduled_) {
        // At most one marked task waits at a time, and the earlier one keeps its delay: a request
        // for 250 ms made while a 750 ms task is waiting is dropped, not merged.
        return;
    }
    // 2. The token retires a task whose mark a switch or a disconnect cleared, so that only the
    // newest of them runs.
    trainingPreparationScheduled_ = true;
    const std::uint64_t generation = sessionGeneration_;
    const std::uint64_t token = ++preparationTaskToken_;
    auto task = [this, generation, token]() {
        // This test comes before the mark is touched. With a newer token about, the mark belongs
        // to the newer task, and clearing it here would let a second chain of runs start beside
        // that one.
        if (token != preparationTaskToken_) {
            return;
        }
        // Cleared before the run, because the run schedules its own successor through the same
        // guard. Were the mark still set, that request would be dropped and the preparation would
        // stop after one step. It is also cleared when the session has changed, as the mark is
        // this task's own.
        trainingPreparationScheduled_ = false;
        if (!sessionActive_ || sessionGeneration_ != generation) {
            return;
        }
        const std::int64_t started = os::SteadyNowNs();
        RunTrainingPreparation();
        const std::int64_t duration = os::SteadyNowNs() - started;
        // The scenario and the flow state are looked up after the run, so the trace tells what the
        // run left behind, not what it started with.
        const content::SprayScenario* const scenario = CurrentScenario();
        TracePreparationStep(
            "prepare.callback", "prepare", "callback", duration,
            SprayEntryCallbackResult(flowState_), "scheduled-callback",
            scenario != nullptr ? std::optional<std::string_view>(scenario->id) : std::nullopt,
            nullptr, nullptr);
    };
    // Zero stands for "nothing was queued", be it a refusal by the scheduler or a lack of memory.
    // A positive delay is turned into nanoseconds (750 ms becomes 750,000,000); zero or less means
    // the next tick.
    std::uint64_t id = 0;
    try {
        id = delay_ms > 0
                 ? scope_.WallTasks().ScheduleQueued(delay_ms * kSprayEntryNsPerMs, std::move(task))
                 : scope_.TickTasks().ScheduleNextTick(std::move(task));
    } catch (const std::bad_alloc&) {
        id = 0;
    }
    // 3.
    if (id == 0) {
        // Without a task nobody else would clear the mark, and later requests would be turned away
        // at the guard above.
        trainingPreparationScheduled_ = false;
    }
}

// ---- The preparation step ---------------------------------------------------------------------

void SprayControlModule::RunTrainingPreparation() noexcept {
    // 1.
    if (!sessionActive_ ||
        (flowState_ != SprayFlowState::kIdle && flowState_ != SprayFlowState::kPreparing)) {
        // Returns without scheduling, which ends the chain: once the flow is ready or a restart is
        // scheduled, a late run must not prepare the player and the bots again.
        return;
    }
    // 2.
    if (candidatePreviewPending_) {
        // The restart takes the place of this run, so neither the player nor the bots are touched
        // before it and no further run is scheduled here.
        RestartCurrentScenario(kSprayEntryPreviewReason);
        return;
    }
    players::PlayerService* const service = bindings_.players;
    players::PlayerRef player{};
    std::string error;
    const content::SprayScenario* const scenario = CurrentScenario();
    const std::optional<std::string_view> scenario_id =
        scenario != nullptr ? std::optional<std::string_view>(scenario->id) : std::nullopt;
    // The scenario id is taken once at the top, so the traces made through this helper within one
    // run carry the same id, or none while no scenario is selected.
    const auto trace = [&](std::string_view operation, std::string_view category,
                           std::string_view action, std::int64_t started, std::string_view result,
                           std::string_view phase, const players::PlayerRef* who) {
        TracePreparationStep(operation, category, action, os::SteadyNowNs() - started, result,
                             phase, scenario_id, who, nullptr);
    };
    // The binding (3b, 4c), traced in `phase`.
    const auto bind = [&](std::string_view phase) {
        // Fills the run's shared player and error, which the helpers below read through their
        // captures; they must therefore be called after it. On a failure an empty error means that
        // nobody was found, a filled one that the lookup itself failed.
        const std::int64_t started = os::SteadyNowNs();
        const bool bound = BindTrainingPlayer(player, error);
        trace("prepare.player.resolve", "player", "resolve", started,
              SprayEntryResolveResult(bound, error), phase, bound ? &player : nullptr);
        return bound;
    };
    // No human (3c, 4c).
    const auto wait_for_human = [&]() {
        // Waiting for a human is a normal state and is only shown as progress. A failure is
        // reported only when the binding left a text.
        if (!error.empty()) {
            ReportPlayerSetupFailure(error);
        }
        PublishProgress(kSprayEntryProgressWaitingHuman, Translate(kWaitingHumanPlayerText));
        ScheduleTrainingPreparation(kSprayEntryRetryMs);
    };
    // No playable team (3d, 4d).
    const auto wait_for_team = [&]() {
        runtime::AssignErrorView(status_.lastPlayerSetupError, kSprayEntryWaitingTeamText);
        const std::array<std::string_view, 1> args{status_.playerName};
        PublishProgress(kSprayEntryProgressWaiting, FormatText(kWaitingTeamText, args));
        ScheduleTrainingPreparation(kSprayEntryRetryMs);
    };
    // The game's respawn (3e, 4f), traced in `phase`.
    const auto respawn = [&](std::string_view phase) {
        // The text of an earlier step must not pass for the respawn's own. An accepted respawn is
        // traced as "pending", since acceptance does not yet show the player alive; that is found
        // out later.
        error.clear();
        const std::int64_t started = os::SteadyNowNs();
        const bool accepted = service != nullptr && service->Respawn(player, error);
        trace("prepare.player.respawn", "player", "respawn", started,
              accepted ? "pending" : "failed", phase, &player);
        return accepted;
    };

    // 3. The module entry: no scenario until the countdown has run.
    if (automaticScenarioOrder_ && entryCountdownPending_ && scenario == nullptr) {
        // a.
        SetFlowState(SprayFlowState::kPreparing);
        // b. Only what the decision reaches is read.
        SprayEntryFacts facts;
        facts.countdownScheduled = entryCountdownScheduled_;
        // While the countdown is under way the player is not looked up or bound again; the
        // countdown's own tasks check him when they run.
        if (!facts.countdownScheduled) {
            facts.playerBound = bind("module-entry");
            facts.lookupFailed = !error.empty();
        }
        // From here on the service is used without a null test of its own: a successful binding is
        // what vouches for it. An unbound player has no team or life to ask about, so those facts
        // stay at their defaults.
        if (facts.playerBound) {
            facts.teamPlayable = SprayEntryOnPlayingTeam(*service, player);
            facts.respawnRequested = entryRespawnRequested_;
            facts.aliveWithEntities = SprayEntryAliveWithEntities(*service, player);
        }
        SprayEntryStep step = DecideSprayEntryStep(facts);
        // e.
        if (step == SprayEntryStep::kRespawn) {
            // The mark outlives this run, so the facts gathered 750 ms later show the respawn as
            // already asked for. It is taken back below only when the respawn is refused and the
            // player was not alive with his entities.
            entryRespawnRequested_ = true;
            trainingPlayer_ = players::PlayerIdentity{player.slot, -1, player.sessionId};
            status_.trainingPlayerBound = true;
            // Clearing this makes the normal path call PrepareTrainingPlayer again for the player
            // after his respawn.
            status_.playerPawnPrepared = false;
            std::string name;
            std::string ignored;
            // The name is only for display, so a failed read leaves it empty and does not hold up
            // the entry.
            if (!service->GetPlayerName(player, name, ignored)) {
                name.clear();
            }
            runtime::AssignErrorView(status_.playerName, name);
            if (respawn("module-entry")) {
                PublishProgress(kSprayEntryProgressWaiting, kSprayEntryWaitingSpawnText);
                ScheduleTrainingPreparation(kSprayEntryRetryMs);
                return;
            }
            if (!error.empty()) {
                runtime::AssignErrorView(status_.lastPlayerSetupError, error);
            }
            // A dead player is respawned again by the next run.
            if (!facts.aliveWithEntities) {
                entryRespawnRequested_ = false;
            }
            // The decision is taken a second time within this run, now with the respawn counted as
            // tried. For a player who was alive the member mark stays set too, so a refused
            // respawn is not asked for again on the next run; for a dead one it has just been
            // cleared.
            facts.respawnRequested = true;
            step = DecideSprayEntryStep(facts);
        }
        switch (step) {
            case SprayEntryStep::kAwaitCountdown:
                // The countdown's end schedules the next run.
                return;
            case SprayEntryStep::kWaitForHuman:
            case SprayEntryStep::kReportLookupAndWaitForHuman:
                // c.
                wait_for_human();
                return;
            case SprayEntryStep::kWaitForTeam:
                // d.
                wait_for_team();
                return;
            case SprayEntryStep::kStartCountdown:
                // f.
                entryRespawnRequested_ = false;
                ScheduleModuleEntryCountdown(
                    players::PlayerIdentity{player.slot, -1, player.sessionId});
                // The scheduling method returns nothing, so its mark is the answer. If it has
                // already asked for a retry itself, the request here meets the guard in
                // ScheduleTrainingPreparation and is dropped, so no second task arises.
                if (!entryCountdownScheduled_) {
                    // Refused after all: nothing would ever run the step again.
                    ScheduleTrainingPreparation(kSprayEntryRetryMs);
                }
                return;
            // A second decision for a respawn lands here as well and simply waits: one run asks
            // the game for at most one respawn on this path.
            case SprayEntryStep::kRespawn:
            case SprayEntryStep::kWaitForSpawn:
                status_.playerPawnPrepared = false;
                PublishProgress(kSprayEntryProgressWaiting, kSprayEntryWaitingSpawnText);
                ScheduleTrainingPreparation(kSprayEntryRetryMs);
                return;
        }
        return;
    }

    // 4. The normal path.
    // a. Reported once while it lasts, and looked at again: a selection may still come.
    if (scenario == nullptr) {
        // The stored error doubles as the memory of the report: while it still holds this very
        // text, the check repeats every 750 ms without reporting again. Another error written in
        // between makes the report due once more.
        if (status_.lastPlayerSetupError != kSprayEntryNoScenarioText) {
            ReportPlayerSetupFailure(kSprayEntryNoScenarioText);
        }
        ScheduleTrainingPreparation(kSprayEntryRetryMs);
        return;
    }
    // b.
    SetFlowState(SprayFlowState::kPreparing);
    // c.
    if (!bind("prepare")) {
        wait_for_human();
        return;
    }
    // d.
    if (!SprayEntryOnPlayingTeam(*service, player)) {
        wait_for_team();
        return;
    }
    // e.
    bool alive = false;
    error.clear();
    // An unanswered question is retried and not read as "dead"; otherwise a living player could be
    // respawned because of a failed read.
    if (!service->IsAlive(player, alive, error)) {
        ReportPlayerSetupFailure(error);
        ScheduleTrainingPreparation(kSprayEntryRetryMs);
        return;
    }
    // f. An accepted respawn goes on through the player_spawn handling.
    if (!alive) {
        // Set before the call, so that a spawn arriving while the respawn is still being made
        // already finds it. An accepted respawn schedules no run here, as the spawn handling
        // carries on; a refused one clears the mark, so that a later, unrelated spawn is not taken
        // for the answer.
        restartOnNextPlayerSpawn_ = true;
        const bool accepted = respawn("prepare");
        status_.playerPawnPrepared = false;
        PublishProgress(kSprayEntryProgressWaiting, kSprayEntryWaitingSpawnText);
        if (!accepted) {
            restartOnNextPlayerSpawn_ = false;
            ScheduleTrainingPreparation(kSprayEntryRetryMs);
        }
        return;
    }
    // g.
    if (!status_.playerPawnPrepared && !PrepareTrainingPlayer(player, *scenario, error)) {
        // The player stage is skipped while the pawn is marked as prepared, so the repeated bot
        // passes do not go through it each time. A failure comes back here after 750 ms with the
        // mark unchanged by this step.
        ReportPlayerSetupFailure(error);
        ScheduleTrainingPreparation(kSprayEntryRetryMs);
        return;
    }
    // h.
    {
        // Done on each run that gets this far, bot passes included, so the bound movement services
        // are looked up afresh and a player who has died meanwhile is noticed before the bots are
        // handled.
        const std::int64_t started = os::SteadyNowNs();
        const bool bound = BindTrainingPlayerInput(error);
        trace("prepare.player.bind-movement", "player", "bind-movement", started,
              bound ? "ok" : "failed", "prepare", &player);
        if (!bound) {
            ReportPlayerSetupFailure(error);
            ScheduleTrainingPreparation(kSprayEntryRetryMs);
            return;
        }
    }
    // i. The pending text is shown once.
    {
        // The swap empties the member while taking its text, so a custom text appears in one run
        // and the next pass falls back to the general one.
        std::string text;
        if (!pendingPreparationText_.empty()) {
            text.swap(pendingPreparationText_);
        } else {
            text = Translate(kTrainingPreparingText);
        }
        const std::array<std::string_view, 1> args{text};
        PublishProgress(0, FormatText(kProgressResultText, args));
        ShowHudText(player, text, {});
    }
    // j.
    {
        const std::int64_t started = os::SteadyNowNs();
        // The outcome is read from the prepared and desired counts in the status, not from a
        // return value.
        PrepareBots(player, *scenario);
        trace("prepare.bot.prepare-all", "bot", "prepare-all", started,
              status_.preparedBots >= status_.desiredBots ? "ready" : "pending", "prepare",
              &player);
    }
    // k.
    if (status_.desiredBots > 0 && status_.preparedBots >= status_.desiredBots) {
        // Ready needs at least one desired bot: 3 of 3 gets here, while 2 of 3 and 0 of 0 stay in
        // preparation and lead to another pass after 250 ms. No run is scheduled from here, so the
        // chain ends.
        SetFlowState(SprayFlowState::kReady);
        status_.botProvisionPending = false;
        PublishProgress(kSprayEntryProgressReady, Translate(kPressMoveToStartProgressText));
        ShowHudText(player, Translate(kPressMoveToStartHudText), {});
        LogEvent("wave-ready", {});
        return;
    }
    ScheduleTrainingPreparation(kSprayEntryBotPassMs);
}

// ---- The module entry countdown ---------------------------------------------------------------

void SprayControlModule::ScheduleModuleEntryCountdown(
    const players::PlayerIdentity& player) noexcept {
    // 1.
    players::PlayerService* const service = bindings_.players;
    // Refusals are silent; the caller learns of them from entryCountdownScheduled_. A call during
    // a running countdown changes nothing, so its tasks are not queued twice.
    if (!sessionActive_ || !entryCountdownPending_ || entryCountdownScheduled_ ||
        service == nullptr) {
        return;
    }
    // 2.
    const players::PlayerRef ref{player.slot, player.sessionId};
    bool alive = false;
    std::string ignored;
    // The player is asked about again here, not taken on the caller's word, and a failed read
    // counts as not alive. Nothing has been changed yet, so a refusal leaves no half-started
    // countdown.
    if (service->IsBot(ref) || !service->IsAlive(ref, alive, ignored) || !alive ||
        !SprayEntryOnPlayingTeam(*service, ref)) {
        return;
    }
    // 3.
    entryCountdownScheduled_ = true;
    // A copy of its own for the tasks: the parameter may refer to a temporary, as it does in the
    // preparation step, and would be gone when they run.
    const players::PlayerIdentity identity{player.slot, -1, player.sessionId};
    trainingPlayer_ = identity;
    status_.trainingPlayerBound = true;
    status_.playerPawnPrepared = false;
    // 4.
    ApplyModuleEntryLoadout(identity);
    // 5.
    runtime::Log::Printf(
        "[VORELIX] SprayControl module entry countdown scheduled slot=%d "
        "seconds=%d\n",
        player.slot, kSprayEntryCountdownSeconds);
    // 6.
    const std::uint64_t entry = ++entryGeneration_;
    // The raised entry generation retires the tasks of an earlier countdown in the same session;
    // the session generation does so across sessions. Both are captured by value, to be compared
    // with the members when a task runs.
    const std::uint64_t session = sessionGeneration_;
    // 7. A second missed for want of memory is not shown; the finish is what counts.
    runtime::ScheduledTaskGroup& tasks = scope_.WallTasks();
    std::uint64_t finish = 0;
    try {
        // n = 0 shows 3 at once, n = 1 shows 2 after one second, n = 2 shows 1 after two. A zero
        // id for one of them is ignored, but an allocation failure leaves the block, so the finish
        // is not queued and the countdown counts as refused.
        for (std::int32_t n = 0; n < kSprayEntryCountdownSeconds; ++n) {
            const std::int32_t seconds = kSprayEntryCountdownSeconds - n;
            static_cast<void>(tasks.ScheduleQueued(
                n * kSprayEntryCountdownStepNs, [this, identity, session, entry, seconds]() {
                    ShowModuleEntryCountdown(identity, session, entry, seconds);
                }));
        }
        finish = tasks.ScheduleQueued(kSprayEntryCountdownSeconds * kSprayEntryCountdownStepNs,
                                      [this, identity, session, entry]() {
                                          FinishModuleEntryCountdown(identity, session, entry);
                                      });
    } catch (const std::bad_alloc&) {
        finish = 0;
    }
    // 8.
    if (finish == 0) {
        // Seconds that were queued before the failure may still run; ShowModuleEntryCountdown
        // tests this mark and, with it cleared, prints nothing. A later countdown raises the entry
        // generation, which retires them for good.
        entryCountdownScheduled_ = false;
        ScheduleTrainingPreparation(kSprayEntryRetryMs);
    }
}

// Only displays: it changes no module state, so a second that is skipped or fails has no effect on
// the finish, which is a task of its own.
void SprayControlModule::ShowModuleEntryCountdown(const players::PlayerIdentity& player,
                                                  std::uint64_t sessionGeneration,
                                                  std::uint64_t entryGeneration,
                                                  std::int32_t seconds) noexcept {
    // 1.
    players::PlayerService* const service = bindings_.players;
    ui::HudService* const hud = bindings_.hud;
    if (!sessionActive_ || sessionGeneration_ != sessionGeneration || !automaticScenarioOrder_ ||
        !entryCountdownPending_ || !entryCountdownScheduled_ ||
        entryGeneration_ != entryGeneration || service == nullptr || hud == nullptr) {
        return;
    }
    // 2.
    if (!players::IsPlayerSlot(player.slot)) {
        return;
    }
    // The slot may have passed to someone else since the countdown began. Comparing the session id
    // keeps the number off the screen of a newcomer in the same slot.
    const players::PlayerSession* const record = service->GetSession(player.slot);
    if (record == nullptr || record->sessionId != player.sessionId ||
        service->IsBot(players::PlayerRef{player.slot, player.sessionId})) {
        return;
    }
    try {
        // 3. Without a text the mode's own name stands.
        const std::string label =
            Translate(SprayModeLabelText(mode_).key, FindSprayModeById(mode_).name);
        // 4.
        const std::string number = std::to_string(seconds);
        const std::array<std::string_view, 2> args{number, label};
        std::string text = FormatText(kModeCountdownText, args);
        // Applied to the finished text, so breaks brought in by the template and by the mode label
        // are both covered.
        training::ReplaceLineBreaks(text);
        // 5. A failed print is counted by the HUD service.
        std::string error;
        static_cast<void>(hud->Print(static_cast<std::uint32_t>(player.slot),
                                     ui::HudService::kCentreChannel, text, error));
    } catch (const std::bad_alloc&) {
        // Out of memory for the text: the next second shows its own.
    }
}

// Ends the wait in one of two ways. If the player still qualifies, the pending mark is cleared and
// the first automatic scenario is chosen; otherwise the mark stays set and a preparation run is
// scheduled, which takes the entry path again.
void SprayControlModule::FinishModuleEntryCountdown(const players::PlayerIdentity& player,
                                                    std::uint64_t sessionGeneration,
                                                    std::uint64_t entryGeneration) noexcept {
    // 1.
    if (!sessionActive_ || sessionGeneration_ != sessionGeneration || !automaticScenarioOrder_ ||
        !entryCountdownPending_ || entryGeneration_ != entryGeneration) {
        return;
    }
    // Cleared before the player is checked, since each retry below relies on it: a preparation run
    // that found the countdown still marked as scheduled would not look for the player at all.
    entryCountdownScheduled_ = false;
    // 2.
    players::PlayerService* const service = bindings_.players;
    if (service == nullptr) {
        ScheduleTrainingPreparation(kSprayEntryRetryMs);
        return;
    }
    // 3. Gone, dead or off the teams: the step binds, respawns and counts in again.
    std::string error;
    const std::optional<players::PlayerRef> ref = service->ResolvePlayerObject(player, error);
    // The identity taken at the start no longer leads to a player, for example because he left
    // during the three seconds. The reason is kept in the status and the step looks for a player
    // anew.
    if (!ref.has_value()) {
        runtime::AssignErrorView(status_.lastPlayerSetupError, error);
        ScheduleTrainingPreparation(kSprayEntryRetryMs);
        return;
    }
    bool alive = false;
    std::string ignored;
    if (service->IsBot(*ref) || !service->IsAlive(*ref, alive, ignored) || !alive ||
        !SprayEntryOnPlayingTeam(*service, *ref)) {
        ScheduleTrainingPreparation(kSprayEntryRetryMs);
        return;
    }
    // 4.
    entryCountdownPending_ = false;
    // Both entry marks are down before the scenario is chosen, so a preparation run that follows
    // takes the normal path and not the entry's.
    entryRespawnRequested_ = false;
    AdvanceToNextAutoScenario(Translate(kTrainingPreparingText));
}

// A convenience that may fail: it returns nothing, and the countdown goes on with or without the
// loadout. When a precondition is not met, the recorded equipment is left as it was; only an
// attempt that fails resets it.
void SprayControlModule::ApplyModuleEntryLoadout(const players::PlayerIdentity& player) noexcept {
    // 1.
    players::PlayerService* const service = bindings_.players;
    training::TrainingPlayerLoadoutService* const loadout_service = bindings_.loadout;
    if (!sessionActive_ || service == nullptr || loadout_service == nullptr) {
        return;
    }
    const players::PlayerRef ref{player.slot, player.sessionId};
    bool alive = false;
    std::string error;
    players::PlayerEntities entities;
    if (service->IsBot(ref) || !service->IsAlive(ref, alive, error) || !alive ||
        !service->ResolvePlayerEntities(player, players::PlayerEntityMode::kPlayerPawn, entities,
                                        error) ||
        !SprayEntryOnPlayingTeam(*service, ref)) {
        return;
    }
    // 2.
    error.clear();
    // Filled by the loadout service and only used when it reports success. The extras are built
    // inside the try block because their string and array may need memory.
    training::TrainingPlayerLoadout loadout;
    bool given = false;
    try {
        const std::array<std::string, 1> extras{std::string(kSprayEntryLoadoutExtra)};
        given = loadout_service->GiveLoadout(
            *service, player, kName, training::WeaponSlot::kPrimary, extras, loadout, error);
    } catch (const std::bad_alloc&) {
        given = false;
    }
    // 3.
    if (given) {
        // The equipment is recorded together with the pawn handle resolved above, and the choices
        // are synchronised after that. A degraded knife still counts as success and is only
        // logged.
        trainingPlayerEquipment_.Assign(player, entities.playerPawnHandle, loadout);
        SyncLoadoutChoices();
        LogEvent("module-entry-loadout-preloaded", {});
        if (loadout.knifeSubclassDegraded) {
            LogEvent("module-entry-loadout-knife-subclass-degraded", loadout.knifeSubclassError);
        }
        return;
    }
    // 4.
    trainingPlayerEquipment_ = training::TrainingEquipmentSnapshot{};
    // The snapshot has just been emptied, so a loadout recorded earlier does not pass for what the
    // player holds now. After a lack of memory the logged text may be empty.
    LogEvent("module-entry-loadout-preload-failed", error);
}

// ---- The training player's input --------------------------------------------------------------

bool SprayControlModule::BindTrainingPlayerInput(std::string& error) noexcept {
    error.clear();
    const auto unbind = [this]() {
        // Zero is the value for "nobody bound", and it is stored together with the status flag so
        // that the two agree. The callers then refresh the gates, which have to follow both.
        playerInput_.trainingIdentity.store(0);
        status_.inputBound = false;
    };
    // The session's current, live, human training player.
    players::PlayerService* const service = bindings_.players;
    std::optional<players::PlayerRef> player;
    // When one of these conditions fails, no lookup is made and the error stays empty, so the
    // general text is filled in below. A lookup that fails with its own text keeps that text.
    if (sessionActive_ && service != nullptr && service->IsReady() && service->IsOnGameThread() &&
        trainingPlayer_.has_value() && trainingPlayer_->IsComplete()) {
        player = service->ResolvePlayerObject(*trainingPlayer_, error);
    }
    bool alive = false;
    std::string ignored;
    if (!player.has_value() || !service->IsHuman(*player) ||
        !service->IsAlive(*player, alive, ignored) || !alive) {
        runtime::AssignErrorIfEmpty(error, kSprayEntryInputNeedsPlayerText);
        unbind();
        UpdateInputGates();
        return false;
    }
    void* services = nullptr;
    // Success with a null pointer is treated as a failure, because a stored zero would mean that
    // nobody is bound.
    if (service->GetMovementServices(*player, services, error) && services != nullptr) {
        // The address is stored as a plain number that stands for the training player's movement
        // services. The command count starts from zero with each binding, hence also when the
        // preparation step binds the same player again.
        playerInput_.trainingIdentity.store(reinterpret_cast<std::uintptr_t>(services));
        playerInput_.commandCount.store(0);
        status_.inputBound = true;
        // Refreshed last, after the identity, the count and the flag are set; the two failing ways
        // out keep the same order.
        UpdateInputGates();
        return true;
    }
    runtime::AssignErrorIfEmpty(error, kSprayEntryNoMovementServicesText);
    unbind();
    UpdateInputGates();
    return false;
}

}  // namespace vorelix::spray
