// SniperModule: the round's start. A round of a new scenario freezes: every living human is held
// in place for two seconds while the centre counts "2", "1" and the target glows (re-applied
// every tick), then the round is ready and waits for a movement key. A later round of the same
// scenario is ready at once ("Starting automatically"). The movement countdown ("Enemy
// incoming") then starts the target's path 1000 to 2500 ms later.
//
// Every delayed step (the "1", the end of the freeze, the glow tick, the target's start) carries
// the session id and the round number: a reset, an outcome, a path switch or a second freeze
// moves the round number on, so the tasks of the earlier round do nothing. Each step of the
// freeze is timed on the steady clock and traced as a step line; no line is built unless the
// developer diagnostics will print it.

#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/text_placeholders.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "sniper/sniper_keys.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_round_state.h"
#include "sniper/sniper_target_start_delay.h"
#include "sniper/sniper_text.h"
#include "training/drills/localized_text.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::sniper {
namespace {

constexpr std::int64_t kRoundSecondNs = 1'000'000'000;
constexpr std::int64_t kRoundMillisecondNs = 1'000'000;
constexpr std::uint32_t kRoundGlowTicks = 1;
constexpr std::int32_t kRoundReadyProgress = 40;
constexpr std::int32_t kRoundCountdownProgress = 50;

constexpr std::string_view kRoundFreezeStage = "freeze";
constexpr std::string_view kRoundGlowStage = "round-start-glow";
constexpr std::string_view kRoundFreezeReason = "round-freeze";
constexpr std::string_view kRoundReadyReason = "round-ready";
constexpr std::string_view kRoundCountdownReason = "movement-countdown";
constexpr std::string_view kRoundWaitPlayerCode = "movement-countdown-wait-player";
constexpr std::string_view kRoundWaitBotCode = "movement-countdown-wait-bot";
constexpr std::string_view kRoundTargetStateInvalid = "target-state-invalid";
constexpr std::string_view kRoundPathLabelFallback = "Target";
// U+2029 is the Unicode paragraph separator. It stands between the title and the localized line,
// so one centre message carries both.
constexpr std::string_view kRoundLineSeparator = "\u2029";

constexpr std::string_view kRoundFreezeNeedsLivePairText =
    "Sniper round freeze requires a live player and bot.";
constexpr std::string_view kRoundReadyNeedsLivePairText =
    "Sniper round ready requires a live player and bot.";
constexpr std::string_view kRoundNoActivePathText = "Sniper movement countdown has no active path.";
constexpr std::string_view kRoundPlayerNotReadyDetail = "player-not-ready";
constexpr std::string_view kRoundBotNotReadyText = "Sniper managed bot is not ready.";

// Nanoseconds since `start` on the steady clock.
std::int64_t RoundStepElapsed(std::int64_t start) noexcept {
    return os::SteadyNowNs() - start;
}

// Valid and alive; `human` says which side of the human-bot split the player must be on.
bool IsLiveRoundParticipant(players::PlayerService& players, const players::PlayerRef& player,
                            bool human) noexcept {
    // The failing check's text is dropped here, because the callers that refuse a round on this
    // result store a fixed text of their own.
    std::string ignored;
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    // Both the call's result and the value it writes are tested, so a query that fails counts the
    // same as a dead or invalid player. Validity comes first and stops the chain before the alive
    // query.
    if (!players.CheckPlayerValidity(players::IdentityOf(player), pawn, valid, ignored) || !valid ||
        !players.IsAlive(player, alive, ignored) || !alive) {
        return false;
    }
    // Each side is tested by excluding the other: the player must not be a bot, and the target
    // must not be a human. A participant for whom IsBot and IsHuman are both false therefore
    // passes on either side.
    return human ? !players.IsBot(player) : !players.IsHuman(player);
}

// The player a round starts for and the bot it starts against, both still there and alive.
bool IsLiveRoundPair(players::PlayerService* players, const players::PlayerRef& player,
                     const players::PlayerRef& bot) noexcept {
    // The null test has to stay first, since both calls after it dereference the service.
    return players != nullptr && IsLiveRoundParticipant(*players, player, true) &&
           IsLiveRoundParticipant(*players, bot, false);
}

// The training player as the countdown needs him: valid, alive and on T or CT. False with the
// failing check's text, empty when it wrote none.
bool IsCountdownPlayerReady(players::PlayerService& players, const players::PlayerIdentity& player,
                            std::string& error) noexcept {
    const players::PlayerRef ref = players::RefOf(player);
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    std::uint8_t team = 0;
    // The chain stops at the first check that fails or answers no, so no later check can write
    // over its text. A check that succeeds but answers no, such as a living player on a team that
    // is not a playing one, may leave `error` empty; the caller then supplies the wording.
    return players.CheckPlayerValidity(player, pawn, valid, error) && valid &&
           players.IsAlive(ref, alive, error) && alive && players.GetTeam(ref, team, error) &&
           players::IsPlayingTeam(team);
}

// The training bot as the countdown needs it: valid and alive. False with the failing check's
// text, empty when it wrote none.
bool IsCountdownBotReady(players::PlayerService& players, const players::PlayerIdentity& bot,
                         std::string& error) noexcept {
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    return players.CheckPlayerValidity(bot, pawn, valid, error) && valid &&
           players.IsAlive(players::RefOf(bot), alive, error) && alive;
}

// The labels of a ready or counting round.
struct RoundLabels {
    // The locale travels with the labels so that lines built from them later are translated into
    // the same language as the title.
    std::string locale;
    std::string scenario;
    std::string path;
    std::string title;
};

// Picks each label in order of preference: the name in the loaded content, then the name kept in
// the session state, then a fallback. With a null scenario and a kept name "Long range", the
// scenario label is "Long range". The strings can throw when memory runs out, so the noexcept
// callers wrap the call in a try block.
RoundLabels MakeRoundLabels(i18n::Localizer* localizer, std::string locale,
                            const content::SniperScenario* scenario,
                            const content::SniperPath* path, std::string_view kept_scenario,
                            std::string_view kept_path) {
    RoundLabels labels;
    // After this move the `locale` parameter must not be read again; the translations below use
    // labels.locale.
    labels.locale = std::move(locale);
    if (scenario != nullptr && !scenario->name.empty()) {
        labels.scenario = scenario->name;
    } else if (!kept_scenario.empty()) {
        labels.scenario = kept_scenario;
    } else {
        labels.scenario = i18n::TranslateOrFallback(localizer, labels.locale, kModuleTitleText.key,
                                                    kModuleTitleText.fallback);
    }
    if (path != nullptr && !path->name.empty()) {
        labels.path = path->name;
    } else if (!kept_path.empty()) {
        labels.path = kept_path;
    } else {
        labels.path = kRoundPathLabelFallback;
    }
    // Built last, because the title takes the scenario label that was chosen above.
    labels.title = SniperReadyTitle(localizer, labels.locale, path, labels.scenario);
    return labels;
}

// The two-line centre text: the round's title over `text`'s localized line.
std::string RoundCentreText(i18n::Localizer* localizer, const RoundLabels& labels,
                            const SniperLocalizedText& text) {
    std::string centre = labels.title;
    centre += kRoundLineSeparator;
    centre += i18n::TranslateOrFallback(localizer, labels.locale, text.key, text.fallback);
    return centre;
}

// A progress text with the scenario label as {0} and the path label as {1}.
std::string RoundProgressText(i18n::Localizer* localizer, const RoundLabels& labels,
                              const SniperLocalizedText& text) {
    const std::array<std::string_view, 2> args = {labels.scenario, labels.path};
    return training::FormatLocalizedTemplate(localizer, labels.locale, text.key, args,
                                             text.fallback);
}

}  // namespace

// ---- Freeze -------------------------------------------------------------------------------------

bool SniperModule::StartRoundFreeze(const players::PlayerRef& player, const players::PlayerRef& bot,
                                    const content::SniperPath* path,
                                    std::string_view reason) noexcept {
    // 1.
    if (!state_.active) {
        return false;
    }
    if (state_.roundState != SniperRoundState::kPreparing) {
        // A round that has left the preparing state is not frozen again. The call changes nothing
        // and still reports success, so a repeated request is harmless to the running round.
        return true;
    }
    // 2.
    if (!IsLiveRoundPair(bindings_.players, player, bot)) {
        // One text covers both participants, so lastBotError is also where a dead or invalid
        // player shows up.
        runtime::AssignErrorView(state_.lastBotError, kRoundFreezeNeedsLivePairText);
        return false;
    }
    // 3.
    const content::SniperScenario* const scenario = ActiveScenario();
    // The elapsed time is taken when the lambda runs, so `start` must be reset just before each
    // step; otherwise a line would include the time of the steps before it. The optional `traced`
    // puts another player on the line, which the loop over the living humans uses.
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t start,
                           std::string_view result, const players::PlayerRef* traced = nullptr) {
        TraceStep(operation, kRoundFreezeStage, step, RoundStepElapsed(start), reason, scenario,
                  path, traced != nullptr ? traced : &player, &bot, result);
    };
    std::int64_t start = os::SteadyNowNs();
    // Earlier movement changes are undone before the new holds are placed further down. In the
    // opposite order this call could release the player who has just been frozen.
    RestorePlayerMovement(reason, players::IdentityOf(player));
    trace("path-prepare.freeze.restore-player", "restore-player", start, "ok");
    start = os::SteadyNowNs();
    // An id of zero means that no ticker is scheduled, so the field is zeroed together with the
    // cancel. The ticker goes before the hint is cleared, since a later tick could put the glow
    // back.
    if (glowRefreshTask_ != 0) {
        static_cast<void>(scope_.TickTasks().Cancel(glowRefreshTask_));
        glowRefreshTask_ = 0;
    }
    trace("path-prepare.freeze.stop-glow-refresh", "stop-glow-refresh", start, "ok");
    start = os::SteadyNowNs();
    targetHint_.Clear();
    trace("path-prepare.freeze.target-hint-clear", "target-hint-clear", start, "ok");
    start = os::SteadyNowNs();
    pathMover_.Stop(kRoundFreezeReason);
    trace("path-prepare.freeze.path-movement-stop", "path-movement-stop", start, "ok");
    start = os::SteadyNowNs();
    static_cast<void>(playback_.StopPlayback(kRoundFreezeReason));
    trace("path-prepare.freeze.replay-stop", "replay-stop", start, "ok");
    start = os::SteadyNowNs();
    SetBotShootingGate(false, kRoundFreezeReason);
    trace("path-prepare.freeze.shooting-gate", "shooting-gate", start, "disabled");
    start = os::SteadyNowNs();
    // The three input fields are reset together, so no latch or button value from before the
    // freeze is left in them when the round becomes ready.
    input_.movementArmed.store(false);
    input_.movementLatched.store(false);
    input_.lastButtons.store(0);
    trace("path-prepare.freeze.input-gates", "input-gates", start, "reset");
    start = os::SteadyNowNs();
    // This must come before the glow ticker and the countdown tasks are created, because they
    // capture the number. If it goes from 4 to 5, a task still queued with 4 fails its comparison
    // and does nothing, while the new tasks carry 5.
    ++roundNumber_;
    if (scenario != nullptr) {
        // A caller may pass no path; the active one is then recorded instead. With neither, the
        // player's state is not recorded, but the scenario is still remembered as frozen.
        const content::SniperPath* const recorded = path != nullptr ? path : ActivePath();
        if (recorded != nullptr) {
            RecordPreparedPlayerState(players::IdentityOf(player), *scenario, *recorded);
        }
        RememberFrozenScenario(scenario->id);
    }
    trace("path-prepare.freeze.round-generation", "round-generation", start, "ok");
    start = os::SteadyNowNs();
    // The state has to be frozen before the first number is shown and before the first glow tick:
    // ShowFreezeCountdown returns in any other state, and RefreshRoundStartGlow would stop its own
    // ticker.
    SetRoundState(SniperRoundState::kFrozen);
    trace("path-prepare.freeze.flow-state", "flow-state", start, "frozen");
    start = os::SteadyNowNs();
    PublishActiveState();
    trace("path-prepare.freeze.publish-state", "publish-state", start, "ok");
    start = os::SteadyNowNs();
    LogEvent("round-freeze-start", reason);
    trace("path-prepare.freeze.log-start", "log-start", start, "ok");
    // 4.
    start = os::SteadyNowNs();
    // Started after the round number and the state are set, since the ticker captures the first
    // and checks the second on each tick.
    StartRoundStartGlowRefresh(bot, reason);
    trace("path-prepare.freeze.glow-start", "glow-start", start, "ok");
    // 5.
    bool frozen_any = false;
    if (bindings_.players != nullptr) {
        players::PlayerService& players = *bindings_.players;
        std::vector<players::PlayerRef> alive;
        std::string error;
        start = os::SteadyNowNs();
        bool listed = false;
        // An exception leaving this noexcept function would end the process, so running out of
        // memory is turned into a failed listing, which leads to the fallback below.
        try {
            listed = players.ListAlivePlayers(alive, error);
        } catch (const std::bad_alloc&) {
            listed = false;
        }
        trace("path-prepare.freeze.enumerate-players", "enumerate-players", start,
              listed ? "ok" : "failed");
        if (listed) {
            for (const players::PlayerRef& listed_player : alive) {
                // Bots are passed over, the target among them, and so are entries with a negative
                // slot. Neither counts towards frozen_any.
                if (listed_player.slot < 0 || !players.IsHuman(listed_player)) {
                    continue;
                }
                start = os::SteadyNowNs();
                FreezePlayerMovement(listed_player, kRoundFreezeReason);
                trace("path-prepare.freeze.freeze-player", "freeze-player", start, "ok",
                      &listed_player);
                frozen_any = true;
            }
        } else if (!error.empty()) {
            LogEvent("round-freeze-enumerate-failed", error);
        }
    }
    // Reached when the listing failed or held no usable human. The player the round starts for is
    // then frozen alone, so the round does not begin with him free to move.
    if (!frozen_any) {
        start = os::SteadyNowNs();
        FreezePlayerMovement(player, kRoundFreezeReason);
        trace("path-prepare.freeze.freeze-player", "freeze-player", start, "fallback");
    }
    // 6.
    const std::uint64_t round = roundNumber_;
    // Session and round are copied into locals and captured by value. A task that read the members
    // when it ran would compare them with themselves and never notice that the round had moved on.
    const std::uint64_t session = state_.sessionId;
    // The timeline is "2" at once, "1" after one second and the end of the freeze after two. Both
    // later steps are scheduled from here rather than chained, so losing the "1" does not hold up
    // the end.
    ShowFreezeCountdown(round, 2);
    // 7.
    runtime::ScheduledTaskGroup& tasks = scope_.WallTasks();
    start = os::SteadyNowNs();
    std::uint64_t task = 0;
    try {
        task = tasks.ScheduleQueued(kRoundSecondNs, [this, session, round]() {
            // The session is compared here; the round number and the frozen state are compared
            // inside ShowFreezeCountdown. CompleteRoundFreeze divides the work with its task in
            // the same way.
            if (state_.active && state_.sessionId == session) {
                ShowFreezeCountdown(round, 1);
            }
        });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    trace("path-prepare.freeze.schedule-countdown", "schedule-countdown", start,
          task != 0 ? "ok" : "failed");
    if (task == 0) {
        LogEvent("round-freeze-countdown-schedule-failed", reason);
    }
    // 8.
    start = os::SteadyNowNs();
    task = 0;
    try {
        task = tasks.ScheduleQueued(2 * kRoundSecondNs, [this, session, round]() {
            if (state_.active && state_.sessionId == session) {
                CompleteRoundFreeze(round);
            }
        });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    trace("path-prepare.freeze.schedule-finish", "schedule-finish", start,
          task != 0 ? "ok" : "failed");
    // The queued finish is what would release the players, so without it the freeze ends at once
    // instead of leaving them held. The number and state still match, and CompleteRoundFreeze goes
    // straight on to the ready state.
    if (task == 0) {
        LogEvent("round-freeze-schedule-failed", reason);
        CompleteRoundFreeze(roundNumber_);
    }
    // 9.
    return true;
}

void SniperModule::ShowFreezeCountdown(std::uint64_t round, std::uint64_t value) noexcept {
    if (!state_.active || roundNumber_ != round || state_.roundState != SniperRoundState::kFrozen) {
        return;
    }
    // 1, 2.
    players::PlayerIdentity player;
    std::string error;
    // The player is looked up again for each number instead of being captured with the task. If he
    // cannot be resolved the number is skipped, and the freeze carries on without it.
    if (!ResolveTrainingPlayer(player, error) || player.slot < 0) {
        return;
    }
    try {
        const std::string text = std::to_string(value);
        SendCenterText(player.slot, text);
        LogEvent("round-freeze-countdown", text);
    } catch (const std::bad_alloc&) {
        // Out of memory for the number: the player misses this second.
    }
}

// Acts at most once for a round: ShowRoundReady moves the state from frozen to ready, so a second
// call with the same number returns at the check.
void SniperModule::CompleteRoundFreeze(std::uint64_t round) noexcept {
    if (!state_.active || roundNumber_ != round || state_.roundState != SniperRoundState::kFrozen) {
        return;
    }
    // Movement is given back before the ready text asks for a movement key, as the player could
    // not answer it while held.
    RestorePlayerMovement("round-freeze-complete");
    ShowRoundReady("round-freeze-complete", true);
}

// ---- Ready --------------------------------------------------------------------------------------

bool SniperModule::MakeRoundReadyWithoutFreeze(const players::PlayerRef& player,
                                               const players::PlayerRef& bot,
                                               std::string_view reason) noexcept {
    // 1.
    if (!state_.active) {
        return false;
    }
    // 2.
    if (state_.roundState == SniperRoundState::kReady) {
        // The round is already prepared, so nothing is stopped or renumbered here; the call goes
        // directly to the countdown, which runs its own checks on the path and the participants.
        StartMovementCountdown();
        return true;
    }
    // 3.
    if (state_.roundState != SniperRoundState::kPreparing) {
        // In any state other than ready or preparing, the round is already under way or finishing.
        // The request is answered with success and leaves it alone.
        return true;
    }
    // 4.
    if (!IsLiveRoundPair(bindings_.players, player, bot)) {
        runtime::AssignErrorView(state_.lastBotError, kRoundReadyNeedsLivePairText);
        return false;
    }
    // 5.
    RestorePlayerMovement("round-ready-without-freeze");
    // 6.
    StopRoundStartGlow();
    // 7.
    pathMover_.Stop(kRoundReadyReason);
    static_cast<void>(playback_.StopPlayback(kRoundReadyReason));
    SetBotShootingGate(false, kRoundReadyReason);
    // 8.
    input_.movementArmed.store(false);
    input_.movementLatched.store(false);
    input_.lastButtons.store(0);
    // Tasks of the earlier round are cut off here, and StartMovementCountdown raises the number
    // once more. Starting from 7, the round is made ready as 8 and its target start is scheduled
    // as 9.
    ++roundNumber_;
    if (const content::SniperScenario* scenario = ActiveScenario(); scenario != nullptr) {
        RememberFrozenScenario(scenario->id);
    }
    // 9.
    ShowRoundReady(reason, false);
    // 10.
    LogEvent("round-ready-without-freeze", reason);
    // 11.
    StartMovementCountdown();
    // True means that the round was made ready. StartMovementCountdown returns nothing, so a
    // countdown that stopped at its own checks is visible in the state and the log, not in this
    // result.
    return true;
}

// Shared by both ways of becoming ready. With `wait_for_movement_key` the player gets a centre
// prompt and the matching progress text. Without it only the progress text is sent, because the
// countdown that follows at once sends its own centre text.
void SniperModule::ShowRoundReady(std::string_view reason, bool wait_for_movement_key) noexcept {
    // 1.
    input_.movementLatched.store(false);
    // The state is set and published before any string is built, which is why a failed allocation
    // below costs the texts and not the round.
    SetRoundState(SniperRoundState::kReady);
    PublishActiveState();
    // 2 to 4. Out of memory, the texts are missed; the round is ready all the same.
    try {
        const RoundLabels labels =
            MakeRoundLabels(bindings_.localizer, ResolveLocale(payload_), ActiveScenario(),
                            ActivePath(), state_.scenarioName, state_.pathName);
        if (wait_for_movement_key) {
            players::PlayerIdentity player;
            std::string error;
            // An unresolved player loses only the centre prompt; the progress text after it is
            // still published.
            if (ResolveTrainingPlayer(player, error) && player.slot >= 0) {
                SendCenterText(player.slot,
                               RoundCentreText(bindings_.localizer, labels, kPressMoveToStartText));
            }
        }
        PublishProgress(kRoundReadyProgress,
                        RoundProgressText(
                            bindings_.localizer, labels,
                            wait_for_movement_key ? kTargetReadyText : kTargetReadyAutoStartText));
    } catch (const std::bad_alloc&) {
    }
    // 5.
    LogEvent("round-ready", reason);
}

// ---- The round-start glow -----------------------------------------------------------------------

void SniperModule::StartRoundStartGlowRefresh(const players::PlayerRef& bot,
                                              std::string_view reason) noexcept {
    const content::SniperPath* const path = ActivePath();
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t start,
                           std::string_view result) {
        TraceStep(operation, kRoundGlowStage, step, RoundStepElapsed(start), reason, nullptr, path,
                  nullptr, &bot, result);
    };
    std::int64_t start = os::SteadyNowNs();
    // StartRoundFreeze has already zeroed this id. The check here keeps the function to one ticker
    // whoever calls it, since overwriting a live id would leave a task that could no longer be
    // cancelled.
    if (glowRefreshTask_ != 0) {
        static_cast<void>(scope_.TickTasks().Cancel(glowRefreshTask_));
        glowRefreshTask_ = 0;
    }
    trace("round-start-glow.start.stop-existing", "stop-existing", start, "ok");
    start = os::SteadyNowNs();
    std::string error;
    // The glow is applied once right away, without waiting for the first tick. A failure is logged
    // and does not stop the ticker from being scheduled, so the next tick tries again.
    const bool shown = targetHint_.Apply(players::IdentityOf(bot), error);
    if (!shown && !error.empty()) {
        LogEvent("round-glow-show-failed", error);
    }
    trace("round-start-glow.start.show", "show", start, shown ? "ok" : "failed");
    start = os::SteadyNowNs();
    const std::uint64_t session = state_.sessionId;
    const std::uint64_t round = roundNumber_;
    try {
        glowRefreshTask_ = scope_.TickTasks().ScheduleEveryTicks(
            kRoundGlowTicks,
            [this, session, round]() { RoundStartGlowRefreshTick(session, round); });
    } catch (const std::bad_alloc&) {
        glowRefreshTask_ = 0;
    }
    // Without the ticker the freeze still runs; the glow then rests on the single application
    // above.
    if (glowRefreshTask_ == 0) {
        LogEvent("round-glow-schedule-failed", reason);
    }
    trace("round-start-glow.start.schedule-tick", "schedule-tick", start,
          glowRefreshTask_ != 0 ? "ok" : "failed");
}

// Wraps the refresh with a session check and an optional time measurement. The round number is
// left to RefreshRoundStartGlow, which also decides when the ticker has done its work.
void SniperModule::RoundStartGlowRefreshTick(std::uint64_t session_id,
                                             std::uint64_t round) noexcept {
    // 1.
    const bool timed = bindings_.diagnostics != nullptr && bindings_.diagnostics->enabled;
    // The clock is read only when diagnostics are on. The zero otherwise is never used, because
    // the function returns before computing the elapsed time.
    const std::int64_t start = timed ? os::SteadyNowNs() : 0;
    // 2.
    if (!state_.active || state_.sessionId != session_id) {
        StopRoundStartGlow();
        return;
    }
    // 3.
    RefreshRoundStartGlow(round);
    // 4.
    if (!timed) {
        return;
    }
    const std::int64_t elapsed = RoundStepElapsed(start);
    if (!bindings_.diagnostics->IsSlow(elapsed)) {
        return;
    }
    try {
        // These strings are named locals so that they stay alive until ReportSlowOperation has
        // read the fields. They are built only after the tick has proved slow, which keeps
        // ordinary ticks free of this work.
        const std::string session = std::to_string(session_id);
        const std::string round_text = std::to_string(round);
        const std::string training_path = runtime::ConsoleSafeText(state_.pathId);
        const std::array<training::DiagnosticField, 4> fields = {{
            {"trainingPath", training_path},
            {"flow", SniperRoundStateName(state_.roundState)},
            {"sessionGeneration", session},
            {"roundGeneration", round_text},
        }};
        ReportSlowOperation("round-start-glow-refresh.tick", elapsed, fields);
    } catch (const std::bad_alloc&) {
        // Out of memory for the report: the tick goes unreported.
    }
}

void SniperModule::RefreshRoundStartGlow(std::uint64_t round) noexcept {
    // 1. The first tick after the freeze ends the ticker.
    if (!state_.active || roundNumber_ != round || state_.roundState != SniperRoundState::kFrozen) {
        // Since the state is tested on each tick, CompleteRoundFreeze need not cancel the ticker
        // itself: the first tick that finds the round ready removes both the ticker and the glow.
        StopRoundStartGlow();
        return;
    }
    // 2.
    players::PlayerService* const players = bindings_.players;
    // Only this tick is skipped. The ticker stays, so a bot that becomes available during the
    // freeze gets its glow on a later tick.
    if (players == nullptr || !hasTrainingBot_) {
        return;
    }
    // 3.
    std::int64_t start = os::SteadyNowNs();
    std::string error;
    std::optional<players::PlayerRef> found;
    // The bot is resolved from its stored identity on each tick, not from the reference the freeze
    // began with. If the identity is incomplete, the service is not ready or this is the wrong
    // thread, `found` stays empty and the step is traced as "missing".
    if (trainingBot_.IsComplete() && players->IsReady() && players->IsOnGameThread()) {
        found = players->ResolvePlayerObject(trainingBot_, error);
    }
    // 4.
    TraceStep("round-start-glow-refresh.find-bot", kRoundGlowStage, "find-bot",
              RoundStepElapsed(start), "tick", nullptr, nullptr, nullptr,
              found.has_value() ? &*found : nullptr, found.has_value() ? "ok" : "missing");
    // 5.
    if (!found.has_value() || !IsLiveRoundParticipant(*players, *found, false)) {
        return;
    }
    start = os::SteadyNowNs();
    // Text left by the lookup is removed, so a failed Apply that writes nothing is not logged with
    // a reason belonging to another step.
    error.clear();
    const bool shown = targetHint_.Apply(players::IdentityOf(*found), error);
    TraceStep("round-start-glow-refresh.show", kRoundGlowStage, "show", RoundStepElapsed(start),
              "tick", nullptr, nullptr, nullptr, &*found, shown ? "ok" : "failed");
    if (!shown && !error.empty()) {
        LogEvent("round-glow-refresh-failed", error);
    }
}

// Cancels the ticker before clearing the hint; with the ticker alive, the next tick of a frozen
// round would light the target again. When none is scheduled, just the hint is cleared.
void SniperModule::StopRoundStartGlow() noexcept {
    if (glowRefreshTask_ != 0) {
        static_cast<void>(scope_.TickTasks().Cancel(glowRefreshTask_));
        glowRefreshTask_ = 0;
    }
    targetHint_.Clear();
}

// ---- The movement countdown ---------------------------------------------------------------------

bool SniperModule::CheckCountdownParticipants(bool log_events, players::PlayerIdentity& player,
                                              players::PlayerIdentity& bot) noexcept {
    // The player: bound, valid, alive and on T or CT.
    std::string error;
    // The null test comes first, so the bot check further down can dereference the service without
    // testing it again. With no service `error` stays empty, and the log falls back to
    // "player-not-ready".
    const bool player_ready = bindings_.players != nullptr &&
                              ResolveTrainingPlayer(player, error) &&
                              IsCountdownPlayerReady(*bindings_.players, player, error);
    if (!player_ready) {
        // The flag silences only the log line. Cancelling the preparation, resetting the round and
        // scheduling the probes happen for both callers.
        if (log_events) {
            LogEvent(kRoundWaitPlayerCode,
                     error.empty() ? kRoundPlayerNotReadyDetail : std::string_view(error));
        }
        if (pathPreparationActive_) {
            CancelPathPreparation(kRoundWaitPlayerCode);
        }
        // The reset comes before the error text is stored and the state published. In this order
        // the reset cannot wipe the text, and the published state carries it.
        ResetRoundRuntime(kRoundWaitPlayerCode);
        if (!error.empty()) {
            runtime::AssignErrorView(state_.lastPlayerError, error);
        }
        PublishActiveState();
        // A player who is not ready puts both participants back to waiting, so both probes are
        // scheduled. When just the bot fails, the branch below schedules the bot's probe alone.
        ScheduleTrainingPlayerReadyProbe();
        ScheduleTrainingBotReadyProbe();
        return false;
    }
    // The bot: prepared, valid and alive.
    error.clear();
    // A bot that resolves is not enough: managedBotReady must be set too. If that flag is what
    // fails, no check has written a text, and the general one is filled in below.
    const bool bot_ready = ResolveTrainingBot(bot, error) && state_.managedBotReady &&
                           IsCountdownBotReady(*bindings_.players, bot, error);
    if (!bot_ready) {
        runtime::AssignErrorIfEmpty(error, kRoundBotNotReadyText);
        if (log_events) {
            LogEvent(kRoundWaitBotCode, error);
        }
        if (pathPreparationActive_) {
            CancelPathPreparation(kRoundWaitBotCode);
        }
        ResetRoundRuntime(kRoundWaitBotCode);
        runtime::AssignErrorView(state_.lastBotError, error);
        PublishActiveState();
        ScheduleTrainingBotReadyProbe();
        return false;
    }
    return true;
}

// Moves a ready round to the countdown and schedules the target. The ready check lets a round
// through once: the first call sets the countdown state, so a repeated movement key returns here
// without drawing a second delay.
void SniperModule::StartMovementCountdown() noexcept {
    // 1.
    if (!state_.active || state_.roundState != SniperRoundState::kReady) {
        return;
    }
    // 2.
    StopRoundStartGlow();
    // 3.
    if (ActivePath() == nullptr) {
        // The round stays ready in this case. Neither the state nor the round number has been
        // touched, so a later call can still start the countdown once a path is active.
        runtime::AssignErrorView(state_.lastError, kRoundNoActivePathText);
        LogEvent("movement-countdown-missing-path", {});
        return;
    }
    // 4, 5.
    players::PlayerIdentity player;
    players::PlayerIdentity bot;
    // On failure the check has already reset the round and scheduled the probes, so there is
    // nothing to undo here. It runs before the state and number change for that reason.
    if (!CheckCountdownParticipants(true, player, bot)) {
        return;
    }
    // 6.
    input_.movementLatched.store(false);
    SetRoundState(SniperRoundState::kCountdown);
    // Raised first and then captured, so the scheduled start carries the new number. If the ready
    // round was 8, the task holds 9, and anything still queued for 8 no longer matches.
    const std::uint64_t round = ++roundNumber_;
    // 7.
    const std::uint32_t delay_ms = DrawTargetStartDelayMs(DrawEngine());
    // 8.
    PublishActiveState();
    // 9, 10. Out of memory, the texts are missed; the countdown runs all the same.
    try {
        const RoundLabels labels =
            MakeRoundLabels(bindings_.localizer, ResolveLocale(payload_), ActiveScenario(),
                            ActivePath(), state_.scenarioName, state_.pathName);
        SendCenterText(player.slot,
                       RoundCentreText(bindings_.localizer, labels, kTrainingStartedHudText));
        PublishProgress(
            kRoundCountdownProgress,
            i18n::TranslateOrFallback(bindings_.localizer, labels.locale, kTrainingStartedText.key,
                                      kTrainingStartedText.fallback));
    } catch (const std::bad_alloc&) {
    }
    // 11.
    LogEvent("target-movement-scheduled", {});
    // 12.
    const std::uint64_t session = state_.sessionId;
    std::uint64_t task = 0;
    try {
        // The scheduler takes nanoseconds, so the drawn milliseconds are multiplied by 1,000,000:
        // a delay of 1500 ms becomes 1,500,000,000 ns.
        task = scope_.WallTasks().ScheduleQueued(
            static_cast<std::int64_t>(delay_ms) * kRoundMillisecondNs, [this, session, round]() {
                if (state_.active && state_.sessionId == session) {
                    StartTargetMovement(round);
                }
            });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    // No task would ever move this round out of the countdown, so the target starts immediately.
    // The player loses the random delay but not the round.
    if (task == 0) {
        LogEvent("target-movement-schedule-failed", {});
        StartTargetMovement(round);
    }
}

// Runs when the delay is over, or directly when it could not be scheduled. A round that was reset
// or renumbered during the wait fails the first check and is left untouched.
void SniperModule::StartTargetMovement(std::uint64_t round) noexcept {
    // 1.
    if (!state_.active || roundNumber_ != round ||
        state_.roundState != SniperRoundState::kCountdown) {
        return;
    }
    // 2.
    const content::SniperPath* const path = ActivePath();
    // The path was present when the countdown began but can be gone after the delay. The round is
    // then handed to ScheduleRoundTransition, so it does not stay in the countdown with no target
    // to start.
    if (path == nullptr) {
        runtime::AssignErrorView(state_.lastError, kRoundNoActivePathText);
        ScheduleRoundTransition(false, kRoundTargetStateInvalid, kRoundCountdownReason, false);
        return;
    }
    // 3, 4.
    players::PlayerIdentity player;
    players::PlayerIdentity bot;
    // Either participant may have died or left during the wait, so both are checked again and
    // resolved afresh. The false keeps this second check out of the event log; its reset and
    // probes still apply.
    if (!CheckCountdownParticipants(false, player, bot)) {
        return;
    }
    // 5.
    if (StartPath(players::RefOf(player), players::RefOf(bot), *path, kRoundCountdownReason)) {
        return;
    }
    try {
        // Prefers the text in lastBotError and uses "target-state-invalid" when there is none. The
        // detail is a copy, not a view of the member, so it stays intact even if the transition
        // changes lastBotError.
        const std::string detail = state_.lastBotError.empty()
                                       ? std::string(kRoundTargetStateInvalid)
                                       : state_.lastBotError;
        ScheduleRoundTransition(false, detail, kRoundCountdownReason, false);
    } catch (const std::bad_alloc&) {
        // Falls back to the constant text, which needs no allocation here, so running out of
        // memory for the detail does not leave the round without a transition.
        ScheduleRoundTransition(false, kRoundTargetStateInvalid, kRoundCountdownReason, false);
    }
}

}  // namespace vorelix::sniper
