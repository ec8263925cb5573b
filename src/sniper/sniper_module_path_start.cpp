// SniperModule: the target's path start and the playback's outcome. When the movement countdown
// ends the round's path starts: a replay path hands the prepared recording to the playback (the
// shooting gate opens with it; a cross target starts on 20 health), a point path hands its two or
// three points to the path mover (two points drive the bot through its own commands). Either way
// the round becomes active and the desk is told "path active".
//
// While the path runs the bot's commands come through the user-command slots: the mover's
// steering or the recording's input is written into them, and on a point path that ends
// crouching the crouch button too, from when the bot nears its last point. The mover's
// completion and the playback's end decide the round: a cross target that got through fails it,
// a duel target turns to fight. Every callback captures only the module and checks the session,
// the round and the bot before it acts, so a late one does nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/replay_weapon_names.h"
#include "engine/usercmd/user_cmd.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_keys.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_point_crouch_input.h"
#include "sniper/sniper_round_state.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::sniper {
namespace {

// The replay path and the point path publish the same progress value once they run, so the two
// cannot be told apart by it.
constexpr std::int32_t kPathStartActiveProgress = 45;
constexpr std::string_view kPathStartOperation = "path-start";
constexpr std::string_view kPathStartReplayOperation = "replay-start";
// Stands in for a path without a weapon when a three-point run needs a movement speed.
constexpr std::string_view kPathStartDefaultWeapon = "weapon_ak47";
constexpr std::int32_t kPathStartCrossHealth = 20;
constexpr std::uint8_t kPathStartTeamT = 2;
constexpr std::uint8_t kPathStartTeamCT = 3;
// The crouch starts this share of the bot's horizontal speed ahead of its last point, kept
// within 32..64 units.
constexpr float kPathStartCrouchLeadSeconds = 0.18F;
// With the 0.18 second share the minimum applies below about 178 units per second (32 / 0.18).
constexpr float kPathStartCrouchLeadMin = 32.0F;
// The cap applies above about 356 units per second (64 / 0.18), so a faster bot does not crouch
// any earlier.
constexpr float kPathStartCrouchLeadMax = 64.0F;

// HandleReplayPlaybackStopped compares this text and the next with the playback's stop reason,
// character for character. Changing the spelling here alone would make the handler ignore that
// stop.
constexpr std::string_view kPathStartEngagementReason = "trace-engagement-replay";
constexpr std::string_view kPathStartWeaponFailedReason = "trace-combat-weapon-failed";
// Logged in place of an error when a state check failed without writing any text.
constexpr std::string_view kPathStartStateInvalid = "state-invalid";

constexpr std::string_view kPathStartLivePairText =
    "Sniper path start requires a live player and bot.";
constexpr std::string_view kPathStartNoReplayNameText =
    "Sniper replay path has no replay recording name.";
constexpr std::string_view kPathStartReplayNotPreparedText =
    "Sniper replay recording is not prepared.";
constexpr std::string_view kPathStartTeamUnavailableText = "Sniper player team is unavailable.";
constexpr std::string_view kPathStartCrossVitalsText =
    "Sniper cross bot vitals could not be applied.";
constexpr std::string_view kPathStartNeedsPointsText =
    "Sniper point movement requires a points path.";
constexpr std::string_view kPathStartPointCountText =
    "Sniper point movement supports 2-point and 3-point paths.";
constexpr std::string_view kPathStartAllocationText = "Sniper point movement allocation failed.";
constexpr std::string_view kPathStartCrouchNeedsPawnText =
    "Sniper Point crouch input requires a live Bot Pawn and MovementServices.";
constexpr std::string_view kPathStartWeaponUnconfirmedText =
    "Sniper replay combat weapon could not be confirmed.";

// In nanoseconds; `start` must come from the same steady clock.
std::int64_t PathStartElapsed(std::int64_t start) noexcept {
    return os::SteadyNowNs() - start;
}

// The slots' key of a movement-services object.
std::uint64_t PathStartKeyOf(const void* movement_services) noexcept {
    // The number lets a pointer be compared with the key a command slot passes in. A null object
    // yields 0, a key WantsBotUserCmdOverride turns away before comparing.
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(movement_services));
}

// The slot alone is not enough, as a later player can take it over; the session id tells the two
// apart. An incomplete identity matches nothing, not even itself.
bool PathStartSamePlayer(const players::PlayerIdentity& a,
                         const players::PlayerIdentity& b) noexcept {
    return a.IsComplete() && b.IsComplete() && a.slot == b.slot && a.sessionId == b.sessionId;
}

// Connected and alive, a human (not a bot) or a bot (not a human) as `human` says. False with the
// failing check's text, empty when it wrote none.
bool PathStartLiveParticipant(players::PlayerService& players, const players::PlayerRef& player,
                              bool human, std::string& error) noexcept {
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    // The order matters: the player is asked about being alive only after the validity check has
    // passed. `pawn` is filled because the call requires it and is not used here.
    if (!players.CheckPlayerValidity(players::IdentityOf(player), pawn, valid, error) || !valid ||
        !players.IsAlive(player, alive, error) || !alive) {
        return false;
    }
    // Each role rules out the opposite kind, so a participant reported as neither human nor bot
    // passes for both. A wrong kind returns false without writing any text to `error`.
    return human ? !players.IsBot(player) : !players.IsHuman(player);
}

bool PathStartDiagnosticsOn(const training::TrainingDeveloperDiagnostics* diagnostics) noexcept {
    return diagnostics != nullptr && diagnostics->enabled;
}

// The weapon a replay ends with: the last frame's, empty without frames.
std::string_view PathStartRecordedWeapon(const training::BotReplayPlaybackStopSummary& summary) {
    // The returned view points into the summary's frames, so it must not outlive the summary.
    const std::vector<training::BotReplayFrame>& frames = summary.session.recording.frames;
    return frames.empty() ? std::string_view()
                          : std::string_view(frames.back().activeWeaponDesignerName);
}

// The developer line of the replay bot's weapon at `phase`: what the recording ends with, what
// the playback confirmed and what the bot holds now.
void PathStartTraceReplayWeapon(players::PlayerService* players,
                                const training::BotReplayPlaybackStopSummary& summary,
                                std::string_view phase, std::string_view replay) noexcept {
    // Reads several sources and builds strings for a mere log line, so any exception is caught: a
    // diagnostic must not escape this noexcept function and end the process.
    try {
        const std::string_view recorded = PathStartRecordedWeapon(summary);
        const std::string_view cached = summary.session.weapon.confirmedWeapon;
        std::string actual;
        bool read = false;
        if (players != nullptr) {
            std::string error;
            const std::optional<players::PlayerRef> bot =
                players->ResolvePlayerObject(summary.session.bot, error);
            std::int32_t weapon = -1;
            // The read counts only when the bot resolves, has an active weapon and that weapon has
            // a name; the first failing step ends the chain.
            read = bot.has_value() && players->GetActiveWeapon(*bot, weapon, error) &&
                   players->GetWeaponDesignerName(weapon, actual, error);
        }
        // An empty text becomes "none", so no field of the line is left blank.
        const auto word = [](std::string_view text) {
            return text.empty() ? std::string("none") : runtime::ConsoleSafeText(text);
        };
        const std::string safe_phase = runtime::ConsoleSafeText(phase);
        const std::string safe_replay = runtime::ConsoleSafeText(replay);
        // The strings that `word` returns are temporaries living until the call ends, which keeps
        // their pointers valid while the line is printed. A name from a failed read is not
        // printed.
        runtime::Log::Printf(
            "[VORELIX] sniper-replay-weapon phase=%s replay=%s botSlot=%d recorded=%s cached=%s "
            "actual=%s read=%s\n",
            safe_phase.c_str(), safe_replay.c_str(), summary.session.bot.slot,
            word(recorded).c_str(), word(cached).c_str(), word(read ? actual : "").c_str(),
            read ? "ok" : "failed");
    } catch (...) {
        runtime::Log::Printf("[VORELIX] sniper-replay-weapon phase=%.*s read=exception\n",
                             static_cast<int>(phase.size()), phase.data());
    }
}

}  // namespace

// ---- The start ----------------------------------------------------------------------------------

bool SniperModule::StartPath(const players::PlayerRef& player, const players::PlayerRef& bot,
                             const content::SniperPath& path, std::string_view reason) noexcept {
    // An inactive module is refused without an error text; later failures leave theirs in
    // `state_.lastBotError`. The two kinds of path use opposite orders below: a replay is started
    // before the round turns active, a point path after.
    if (!state_.active) {
        return false;
    }
    const content::SniperScenario* const scenario = ActiveScenario();
    // Wraps TraceStep with this start's fixed arguments. It captures by reference, so it must not
    // be kept beyond this call.
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t start,
                           std::string_view result) {
        TraceStep(operation, kPathStartOperation, step, PathStartElapsed(start), reason, scenario,
                  &path, &player, &bot, result);
    };
    // 1.
    std::int64_t start = os::SteadyNowNs();
    // The player is released before any check, so a start that fails further down, or a repeated
    // one, has still given the movement back.
    RestorePlayerMovement(reason);
    trace("path-start.restore-player", "restore-player", start, "ok");
    // 2.
    start = os::SteadyNowNs();
    // Both gates are dropped before the early return below, so a call during an active round
    // resets them too.
    input_.movementArmed.store(false);
    input_.movementLatched.store(false);
    trace("path-start.input-gates", "input-gates", start, "reset");
    // 3.
    if (state_.roundState == SniperRoundState::kActive) {
        // A second start in a running round counts as success and does not touch the running path.
        return true;
    }
    // 4.
    std::string ignored;
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr || !PathStartLiveParticipant(*players, player, true, ignored) ||
        !PathStartLiveParticipant(*players, bot, false, ignored)) {
        // One text covers a missing service, a dead participant and a wrong kind; the detailed
        // error is dropped.
        runtime::AssignErrorView(state_.lastBotError, kPathStartLivePairText);
        return false;
    }
    // 5.
    if (path.movement == content::SniperPathMovement::kReplay) {
        start = os::SteadyNowNs();
        // The mover has to stop first because OverrideBotUserCmd prefers its steering to the
        // recording's input; a mover left running could keep the bot from following the replay.
        pathMover_.Stop(reason);
        trace("path-start.replay.path-movement-stop", "path-movement-stop", start, "ok");
        start = os::SteadyNowNs();
        const bool started = StartReplayPath(player, bot, path, reason);
        trace("path-start.replay.start", "start-replay", start, started ? "ok" : "failed");
        // The round state has not been changed yet, so a failed replay start leaves it as it was.
        if (!started) {
            return false;
        }
        start = os::SteadyNowNs();
        // Set before publishing, so the published state already shows the active round.
        SetRoundState(SniperRoundState::kActive);
        trace("path-start.replay.flow-state", "flow-state", start, "active");
        start = os::SteadyNowNs();
        PublishActiveState();
        trace("path-start.replay.publish-state", "publish-state", start, "ok");
        PublishProgress(kPathStartActiveProgress, "[Sniper] Replay path active.");
        LogEvent("replay-path-active", path.replay);
        return true;
    }
    // 6. The mover's first tick asks for the active round.
    start = os::SteadyNowNs();
    // The round is not active yet (the check above returned otherwise), so if this stop reaches
    // HandleReplayPlaybackStopped, the handler logs it and returns without scheduling anything.
    static_cast<void>(playback_.StopPlayback(reason));
    trace("path-start.point.replay-stop", "replay-stop", start, "ok");
    start = os::SteadyNowNs();
    SetRoundState(SniperRoundState::kActive);
    trace("path-start.point.flow-state", "flow-state", start, "active");
    start = os::SteadyNowNs();
    // The round was made active beforehand because the mover's liveness check is
    // IsPointPathCurrent, which rejects any other round state. Started the other way round, a tick
    // during the start would be judged out of date.
    const bool started = StartPointPath(player, bot, path, reason);
    trace("path-start.point.start", "start-point", start, started ? "ok" : "failed");
    if (!started) {
        return false;
    }
    start = os::SteadyNowNs();
    PublishActiveState();
    trace("path-start.point.publish-state", "publish-state", start, "ok");
    PublishProgress(kPathStartActiveProgress, "[Sniper] Path active.");
    LogEvent("path-active", reason);
    return true;
}

// Hands a recording prepared earlier to the playback and sets up what goes with it: the early
// engagement check, the trace summary, a cross target's health and the shooting gate. Each refusal
// leaves a text in `state_.lastBotError`; success clears it.
bool SniperModule::StartReplayPath(const players::PlayerRef& player, const players::PlayerRef& bot,
                                   const content::SniperPath& path,
                                   std::string_view reason) noexcept {
    std::string& failure = state_.lastBotError;
    // 1, 2.
    if (path.replay.empty()) {
        runtime::AssignErrorView(failure, kPathStartNoReplayNameText);
        return false;
    }
    // A borrowed pointer that this function does not free. Null means the path's recording has not
    // been prepared, and nothing is loaded here to make up for it.
    const training::BotReplayRecording* const recording = FindPreparedReplayRecording(path);
    if (recording == nullptr) {
        runtime::AssignErrorView(failure, kPathStartReplayNotPreparedText);
        return false;
    }
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr) {
        runtime::AssignErrorView(failure, kPathStartLivePairText);
        return false;
    }
    // 3.
    std::string error;
    std::uint8_t team = 0;
    // The player must be on team 2 or 3, since the bot's team is derived as the other one; any
    // other number has no opposite.
    if (!players->GetTeam(player, team, error) ||
        (team != kPathStartTeamT && team != kPathStartTeamCT)) {
        // The read may succeed and still give an unusable team, in which case nothing wrote an
        // error and the fallback is needed.
        runtime::AssignErrorIfEmpty(error, kPathStartTeamUnavailableText);
        runtime::AssignErrorView(failure, error);
        return false;
    }
    const content::SniperScenario* const scenario = ActiveScenario();
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t start,
                           std::string_view result) {
        TraceStep(operation, kPathStartReplayOperation, step, PathStartElapsed(start), reason,
                  scenario, &path, &player, &bot, result);
    };
    // 4.
    const bool engagement = path.mode == content::SniperPathMode::kDuel && path.trace;
    training::BotReplayPlaybackStartRequest request;
    // The request refers to the caller's player and bot objects by address.
    request.owner = &player;
    request.bot = &bot;
    request.recording = recording;
    // The bot always plays against the player: 3 gives 2, and 2 gives 3.
    request.botTeam = team == kPathStartTeamCT ? kPathStartTeamT : kPathStartTeamCT;
    request.reason = reason;
    // Only a duel path with tracing gets this check. Without it no engagement is looked for here,
    // and HandleReplayPlaybackCompleted decides when the recording has run out.
    if (engagement) {
        request.earlyEngagement = [this](const players::PlayerRef& engaged_bot,
                                         const players::PlayerRef& owner, std::string& note) {
            return CheckReplayPathEngagement(engaged_bot, owner, note);
        };
    }
    // 5.
    std::int64_t start = os::SteadyNowNs();
    const bool playing = playback_.StartPlayback(request, error);
    trace("replay-start.playback", "playback", start, playing ? "ok" : "failed");
    if (!playing) {
        // Neither the bot's health nor the shooting gate has been touched yet, so there is nothing
        // to undo.
        runtime::AssignErrorView(failure, error);
        return false;
    }
    // 6. The sight-trace summary of this replay.
    const bool diagnostics = PathStartDiagnosticsOn(bindings_.diagnostics);
    // Cleared for every replay, also when it stays unarmed, so counts from an earlier one are not
    // carried over. CheckReplayPathEngagement counts only while it is armed.
    traceSummary_ = ReplayTraceSummary{};
    if (diagnostics && engagement) {
        traceSummary_.armed = true;
        traceSummary_.pathId = path.id;
        traceSummary_.replayName = path.replay;
    }
    // 7.
    if (path.mode == content::SniperPathMode::kCross) {
        start = os::SteadyNowNs();
        // Drops text left by the earlier calls, so that a failure here reports its own reason or
        // the fallback.
        error.clear();
        const bool vitals =
            players->SetVitals(players::IdentityOf(bot), kPathStartCrossHealth, 0, false, error);
        trace("replay-start.cross-vitals", "cross-vitals", start, vitals ? "ok" : "failed");
        if (!vitals) {
            // The playback is already running and has to be ended before reporting failure. Its
            // stop reason is not one of the two that HandleReplayPlaybackStopped acts on, so the
            // stop is logged without scheduling a round transition there.
            static_cast<void>(playback_.StopPlayback("cross-vitals-failed"));
            runtime::AssignErrorIfEmpty(error, kPathStartCrossVitalsText);
            runtime::AssignErrorView(failure, error);
            return false;
        }
    }
    // 8.
    if (diagnostics) {
        try {
            // Without an active scenario the id last stored in the module's state is printed.
            const std::string scenario_id =
                runtime::ConsoleSafeText(scenario != nullptr ? std::string_view(scenario->id)
                                                             : std::string_view(state_.scenarioId));
            const std::string path_id = runtime::ConsoleSafeText(path.id);
            const std::string replay = runtime::ConsoleSafeText(path.replay);
            const std::string safe_reason = runtime::ConsoleSafeText(reason);
            runtime::Log::Printf(
                "[VORELIX] sniper-dev replay-start slot=%d userId=%d scenario=%s path=%s "
                "replay=%s reason=%.*s\n",
                bot.slot, players->GetUserId(bot), scenario_id.c_str(), path_id.c_str(),
                replay.c_str(), static_cast<int>(safe_reason.size()), safe_reason.data());
        } catch (const std::bad_alloc&) {
            // Out of memory for the line: the replay runs unannounced.
        }
    }
    // 9.
    start = os::SteadyNowNs();
    // Opened after the last step that can fail, so a failed start returns without this function
    // having let the bot shoot.
    SetBotShootingGate(true, "replay-start");
    trace("replay-start.shooting-gate", "shooting-gate", start, "enabled");
    // 10.
    failure.clear();
    LogEvent("replay-playback-started", path.replay);
    return true;
}

// Starts the mover in one of two modes: two points move the bot through its own commands, three
// points run at a set speed. The callbacks given to the mover later decide about crouching,
// engagement and the round's end.
bool SniperModule::StartPointPath(const players::PlayerRef& player, const players::PlayerRef& bot,
                                  const content::SniperPath& path,
                                  std::string_view reason) noexcept {
    std::string& failure = state_.lastBotError;
    // 1.
    if (path.movement == content::SniperPathMovement::kReplay) {
        runtime::AssignErrorView(failure, kPathStartNeedsPointsText);
        return false;
    }
    const std::size_t count = path.points.size();
    // Other lengths are refused up front, because everything below knows only "two points" and
    // "otherwise three".
    if (count != 2 && count != 3) {
        runtime::AssignErrorView(failure, kPathStartPointCountText);
        return false;
    }
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr) {
        runtime::AssignErrorView(failure, kPathStartLivePairText);
        return false;
    }
    // 2.
    crouchInput_.armed = false;
    std::vector<players::PlayerVector> points;
    try {
        // Reserving inside the try takes the memory in one go; the copies that follow then fit,
        // and a failure is reported before the mover is involved.
        points.reserve(count);
        // Only positions are taken over, in the path's order, so the last point stays the one the
        // bot ends on.
        for (const training::TrainingPose& pose : path.points) {
            points.push_back(pose.position);
        }
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(failure, kPathStartAllocationText);
        return false;
    }
    // 3.
    std::string error;
    // Arming records which pawn, movement services, session and round the crouch belongs to; no
    // button is pressed yet. StartPointCrouchInput starts it later, and IsPointCrouchInputActive
    // checks these records for each command.
    if (path.crouching) {
        players::PlayerEntities entities;
        void* services = nullptr;
        // The lookups depend on each other: the pawn handle may be used only after the entities
        // were resolved, and the services pointer only after its call succeeded.
        const bool resolved =
            players->ResolvePlayerEntities(players::IdentityOf(bot),
                                           players::PlayerEntityMode::kPawn, entities, error) &&
            players->LookupEntity(entities.pawnHandle) &&
            players->GetMovementServices(bot, services, error) && services != nullptr;
        if (!resolved) {
            // The entity lookup and the null check write no text, so the fallback names the cause.
            runtime::AssignErrorIfEmpty(error, kPathStartCrouchNeedsPawnText);
            runtime::AssignErrorView(failure, error);
            return false;
        }
        // Armed before the mover starts, so a progress report during the start already finds it; a
        // failed start disarms it again.
        ArmPointCrouchInput(crouchInput_, players::IdentityOf(bot), entities.pawnHandle,
                            PathStartKeyOf(services), state_.sessionId, roundNumber_);
    }
    // 4.
    error.clear();
    // A weapon that cannot be selected does not stop the path. It is logged as a warning, and only
    // when the call gave a reason.
    if (!SelectPreparedBotWeapon(players::IdentityOf(bot), path, error) && !error.empty()) {
        LogEvent("point-path-weapon-select-warning", error);
    }
    // 5.
    const bool two_points = count == 2;
    training::BotPathMovementStartRequest request;
    request.bot = &bot;
    request.owner = &player;
    request.points = points;
    request.pathName = path.id;
    request.userCmdMode = two_points;
    // Speed 0 goes with the command mode, where the bot runs by its own input. A three-point path
    // gets its weapon's top speed, or that of weapon_ak47 when the path names none.
    request.speed =
        two_points ? 0.0F
                   : training::WeaponMaxSpeed(path.weapon.empty() ? kPathStartDefaultWeapon
                                                                  : std::string_view(path.weapon));
    // The mover hands these two values back, which is how a late callback is recognised: a path
    // started in round 4 that completes in round 5 no longer matches `roundNumber_` and is
    // dropped.
    request.contextValue1 = state_.sessionId;
    request.contextValue2 = roundNumber_;
    request.restartReason = reason;
    request.livenessCheck = [this](std::uint64_t session_id, std::uint64_t round) {
        return IsPointPathCurrent(session_id, round);
    };
    // Seeing the player may end the movement early on a duel path with tracing; on other paths the
    // bot runs to its last point or times out.
    if (path.mode == content::SniperPathMode::kDuel && path.trace) {
        request.earlyCompletionPredicate =
            [this](const players::PlayerRef& moved, const players::PlayerRef& owner,
                   std::string& note) { return CheckPointPathEngagement(moved, owner, note); };
    }
    // Only a two-point path crouches on approach. A crouching three-point path has no observer and
    // starts its crouch in HandlePointPathCompletion.
    if (two_points && path.crouching) {
        request.progressObserver = [this](const training::BotPathMovementState& movement,
                                          float distance, float speed) {
            HandlePointPathProgress(movement.bot, distance, speed);
        };
    }
    request.completionCallback = [this](const training::BotPathMovementCompletion& completion) {
        HandlePointPathCompletion(completion);
    };
    error.clear();
    if (!pathMover_.Start(request, error)) {
        // The crouch was armed for a run that never began, so it is withdrawn here.
        crouchInput_.armed = false;
        runtime::AssignErrorView(failure, error);
        return false;
    }
    failure.clear();
    LogEvent("point-path-movement-started", path.id);
    return true;
}

// ---- The point mover's callbacks --------------------------------------------------------------

bool SniperModule::IsPointPathCurrent(std::uint64_t session_id,
                                      std::uint64_t round) const noexcept {
    // The round state counts as well as the numbers: once a transition has been scheduled, a
    // callback from the same session and round is out of date too.
    return state_.active && session_id == state_.sessionId && round == roundNumber_ &&
           state_.roundState == SniperRoundState::kActive;
}

void SniperModule::HandlePointPathProgress(const players::PlayerIdentity& bot, float distance,
                                           float horizontal_speed) noexcept {
    // An infinite speed would otherwise be clamped to 64 and pass as a valid lead, so such
    // readings are dropped and the next report decides.
    if (!std::isfinite(distance) || !std::isfinite(horizontal_speed)) {
        return;
    }
    // At 250 units per second the lead is 0.18 * 250 = 45, so the crouch starts at distance 45 or
    // less. At 100 the product is 18 and the minimum of 32 applies; at 400 it is 72 and is cut to
    // 64.
    const float lead = std::clamp(kPathStartCrouchLeadSeconds * horizontal_speed,
                                  kPathStartCrouchLeadMin, kPathStartCrouchLeadMax);
    if (distance <= lead) {
        StartPointCrouchInput(bot);
    }
}

// Asked by the mover while the bot runs; true ends the movement early. The path is looked up anew,
// since the callback carries none, and a path that is gone or no longer made of points answers
// false.
bool SniperModule::CheckPointPathEngagement(const players::PlayerRef& bot,
                                            const players::PlayerRef& owner,
                                            std::string& reason) noexcept {
    const content::SniperPath* const path = ActivePath();
    if (path == nullptr || path->movement != content::SniperPathMovement::kPoints ||
        !CheckBotEngagement(bot, owner, *path, reason)) {
        return false;
    }
    // A bot that engages early may still be farther from its last point than the crouch lead, so
    // the approach check would not have started the crouch.
    if (path->points.size() == 2) {
        StartPointCrouchInput(players::IdentityOf(bot));
    }
    LogEvent("trace-engagement-point", reason);
    return true;
}

// Sorts a finished movement in a fixed order: out of date, another path, timed out, participants
// gone, target through, duel. Every outcome from the timeout to the target getting through fails
// the round; a duel goes on to fight.
void SniperModule::HandlePointPathCompletion(
    const training::BotPathMovementCompletion& completion) noexcept {
    // 1.
    if (!IsPointPathCurrent(completion.contextValue1, completion.contextValue2) ||
        (hasTrainingBot_ && !PathStartSamePlayer(completion.bot, trainingBot_))) {
        return;
    }
    // 2.
    const content::SniperPath* const path = ActivePath();
    // The round can be current while the path is not, so the name given at the start is compared
    // with the active path's id.
    if (path == nullptr || path->movement != content::SniperPathMovement::kPoints ||
        !runtime::EqualsIgnoreCase(path->id, completion.pathName)) {
        return;
    }
    const bool crouching = path->crouching;
    // 3.
    if (completion.outcome == training::kBotPathOutcomeTimedOut) {
        // Handled before the participants are resolved, so a timeout is reported as such even when
        // one of them is no longer alive.
        LogEvent("point-path-movement-timeout", path->id);
        ScheduleRoundTransition(false, kTargetTimeoutText.key, "point-path-movement-timeout",
                                false);
        return;
    }
    // 4.
    std::string error;
    std::optional<players::PlayerRef> bot;
    std::optional<players::PlayerRef> owner;
    // `owner` serves as the single success mark: it is set only after the bot was resolved and
    // cleared again when either one is not alive. Once it has a value, `bot` may be dereferenced
    // too.
    if (players::PlayerService* const players = bindings_.players; players != nullptr) {
        bot = players->ResolvePlayerObject(completion.bot, error);
        if (bot.has_value()) {
            owner = players->ResolvePlayerObject(completion.owner, error);
        }
        if (owner.has_value() && (!PathStartLiveParticipant(*players, *bot, false, error) ||
                                  !PathStartLiveParticipant(*players, *owner, true, error))) {
            owner.reset();
        }
    }
    if (!owner.has_value()) {
        LogEvent("point-path-complete-state-invalid",
                 error.empty() ? kPathStartStateInvalid : std::string_view(error));
        ScheduleRoundTransition(false, kTargetStateInvalidText.key,
                                "point-path-complete-state-invalid", false);
        return;
    }
    // 5.
    if (crouching) {
        // For a three-point path this is the first place the crouch starts; for a two-point path
        // it covers a run whose approach never triggered it. It comes before the round state can
        // change below.
        StartPointCrouchInput(players::IdentityOf(*bot));
    }
    LogEvent("point-path-movement-completed", path->id);
    // 6. The target got through.
    if (path->mode != content::SniperPathMode::kDuel) {
        // The crouch setting goes along with this transition, while the timeout and the invalid
        // state pass false.
        ScheduleRoundTransition(false, kTargetPassedText.key, "point-path-movement-complete",
                                crouching);
        return;
    }
    // 7.
    if (state_.active && state_.roundState == SniperRoundState::kActive) {
        // The steps above ran in between, so the active round is confirmed once more before the
        // fight begins.
        StartDuelCombat(*owner, *bot, *path);
    }
}

// The replay's counterpart of CheckPointPathEngagement. The playback asks it during a duel with
// tracing, and a path that is no longer a replay answers false without being counted.
bool SniperModule::CheckReplayPathEngagement(const players::PlayerRef& bot,
                                             const players::PlayerRef& owner,
                                             std::string& reason) noexcept {
    const content::SniperPath* const path = ActivePath();
    if (path == nullptr || path->movement != content::SniperPathMovement::kReplay) {
        return false;
    }
    // The answer is kept in a variable so that the summary below counts refused checks as well,
    // together with the reason the check gave.
    const bool engaged = CheckBotEngagement(bot, owner, *path, reason);
    if (traceSummary_.armed) {
        ++traceSummary_.checks;
        traceSummary_.lastReason = reason;
    }
    if (engaged) {
        LogEvent("trace-engagement-replay", reason);
    }
    return engaged;
}

// ---- The crouch input and the bot's commands ----------------------------------------------------

void SniperModule::StartPointCrouchInput(const players::PlayerIdentity& bot) noexcept {
    // Called from the approach, the early engagement and the completion, so several calls can fall
    // into one run. The event is logged only when this call is the one that started the crouch.
    if (TryStartPointCrouch(crouchInput_, bot)) {
        LogEvent("point-path-crouch-input-started", {});
    }
}

bool SniperModule::IsPointCrouchInputActive(std::uint64_t key) const noexcept {
    // Armed, started and not failed are all required, and the key must be the one recorded when
    // arming. A zero key is refused even if that record were zero.
    const PointCrouchInputState& crouch = crouchInput_;
    if (!state_.active || !crouch.armed || !crouch.started || crouch.failed || key == 0 ||
        key != crouch.commandKey) {
        return false;
    }
    // The crouch belongs to the active round. It outlasts it only while a restart is scheduled and
    // `held` is set, so that the bot does not stand up before the restart; in other round states
    // it ends.
    const bool round_holds =
        state_.roundState == SniperRoundState::kActive ||
        (state_.roundState == SniperRoundState::kRestartScheduled && crouch.held);
    // The key is an address, and an address can be used again for another object. Session, round,
    // bot identity and a pawn handle that still resolves make sure it is the same bot as when
    // arming.
    return round_holds && crouch.sessionId == state_.sessionId &&
           crouch.roundNumber == roundNumber_ && hasTrainingBot_ &&
           PathStartSamePlayer(trainingBot_, crouch.bot) && bindings_.players != nullptr &&
           bindings_.players->LookupEntity(crouch.pawnHandle);
}

// Despite its name `pawn` is compared with keys of movement-services objects. The answer is yes
// when one of three sources has input for it: the mover, the crouch or the playback.
bool SniperModule::WantsBotUserCmdOverride(std::uint64_t pawn) {
    if (pawn == 0) {
        return false;
    }
    const std::optional<training::BotPathMovementState>& movement = pathMover_.Movement();
    // Only a movement in mode 1 steers through the commands, and only for the bot whose movement
    // services it holds.
    const bool steered = pathMover_.IsActive() && movement.has_value() && movement->mode == 1 &&
                         PathStartKeyOf(movement->movementServices) == pawn;
    // These conditions have to stay in step with OverrideBotUserCmd: a source added only there
    // would not bring this check to yes.
    return steered || IsPointCrouchInputActive(pawn) ||
           (playback_.IsActive() && PathStartKeyOf(playback_.MovementServices()) == pawn);
}

// Writes at most one source of movement into the command and then the crouch button on top. The
// return value says whether anything was written.
bool SniperModule::OverrideBotUserCmd(std::uint64_t pawn, movement::UserCmdSnapshot& snapshot) {
    void* const services = reinterpret_cast<void*>(static_cast<std::uintptr_t>(pawn));
    const std::optional<training::BotPathMovementState>& movement = pathMover_.Movement();
    bool written = false;
    // 1, 2. The path's steering, else the recording's input.
    if (pawn != 0 && pathMover_.IsActive() && movement.has_value() && movement->mode == 1 &&
        PathStartKeyOf(movement->movementServices) == pawn) {
        std::string error;
        // An error is logged without ending the call: the mover's own result decides whether the
        // command counts as written, and the crouch still gets its turn.
        written = pathMover_.ApplyBotUserCmd(services, snapshot, error);
        if (!error.empty()) {
            LogEvent("point-path-usercmd-apply-failed", error);
        }
    } else {
        // Reached whenever the mover does not steer this key, also without any replay; the
        // playback's result then tells whether it applied something.
        const training::BotReplayUserCmdResult replay =
            playback_.ApplyBotUserCmd(services, snapshot);
        // A failure leaves at once, without the crouch. Text without a failure is just a warning,
        // and the command goes on.
        if (replay.failed) {
            LogEvent("replay-usercmd-apply-failed", replay.error);
            return false;
        }
        if (!replay.error.empty()) {
            LogEvent("replay-usercmd-movement-apply-warning", replay.error);
        }
        written = replay.applied;
    }
    // 3.
    if (IsPointCrouchInputActive(pawn)) {
        // The crouch follows the movement input because it must act on the buttons already
        // written; before it, the recording or the steering could overwrite the press. The mask
        // depends on the command number, which is recorded after a successful write.
        const std::uint64_t mask = PointCrouchMaskFor(crouchInput_, snapshot.commandNumber);
        std::string error;
        if (crouchWriter_.OverrideButtons(snapshot, mask, error)) {
            RecordPointCrouchWrite(crouchInput_, mask, snapshot.commandNumber);
            written = true;
        } else {
            // The mark makes IsPointCrouchInputActive answer false from the next command on, so a
            // broken write is neither repeated nor logged again. Movement written above still
            // counts.
            crouchInput_.failed = true;
            LogEvent("point-path-crouch-input-failed", error);
        }
    }
    // 4.
    return written;
}

// ---- The playback's outcome ---------------------------------------------------------------------

void SniperModule::HandleReplayTrace(std::uint8_t severity, std::string_view code,
                                     std::string_view message) noexcept {
    // Severity 3 and above is printed regardless; 2 and below needs the developer diagnostics.
    if (severity < 3 && !PathStartDiagnosticsOn(bindings_.diagnostics)) {
        return;
    }
    try {
        const std::string safe_code = runtime::ConsoleSafeText(code);
        const std::string safe_message = runtime::ConsoleSafeText(message);
        runtime::Log::Printf("[VORELIX] Sniper replay %s: %s\n", safe_code.c_str(),
                             safe_message.c_str());
    } catch (const std::bad_alloc&) {
        // Out of memory for the line: the report goes unprinted.
    }
}

// Turns the identities of a finished replay into live objects again. `bot` and `player` are
// written only when every check has passed. The bot comes from the summary, the player from
// `trainingPlayer_`. A false return can leave `error` empty, so callers bring their own fallback.
bool SniperModule::RefreshReplayDuelState(const training::BotReplayPlaybackStopSummary& summary,
                                          players::PlayerRef& bot, players::PlayerRef& player,
                                          std::string& error) noexcept {
    error.clear();
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr) {
        return false;
    }
    const std::optional<players::PlayerRef> found_bot =
        players->ResolvePlayerObject(summary.session.bot, error);
    if (!found_bot.has_value()) {
        return false;
    }
    const std::optional<players::PlayerRef> found_player =
        players->ResolvePlayerObject(trainingPlayer_, error);
    // Being resolved is not enough: either one may have died while the recording ran, and a duel
    // needs both alive.
    if (!found_player.has_value() ||
        !PathStartLiveParticipant(*players, *found_bot, false, error) ||
        !PathStartLiveParticipant(*players, *found_player, true, error)) {
        return false;
    }
    bot = *found_bot;
    player = *found_player;
    return true;
}

void SniperModule::HandleReplayPlaybackStopped(
    const training::BotReplayPlaybackStopSummary& summary) noexcept {
    // 1.
    LogReplayTraceSummary(summary.stopReason);
    // Both logs come before the checks, so every stop is recorded, including those that have no
    // effect on the round.
    LogEvent("replay-playback-stopped", summary.stopReason);
    // 2.
    const bool weapon_failed = summary.stopReason == kPathStartWeaponFailedReason;
    // Two stop reasons matter here, a sighted player and a weapon that could not be confirmed. Any
    // other, such as "cross-vitals-failed", ends at this line. Both identities must also be
    // complete and match the current pair, so a stop from an earlier bot cannot decide this round.
    if ((!weapon_failed && summary.stopReason != kPathStartEngagementReason) || !state_.active ||
        state_.roundState != SniperRoundState::kActive || !hasTrainingPlayer_ || !hasTrainingBot_ ||
        !PathStartSamePlayer(summary.session.bot, trainingBot_) ||
        !PathStartSamePlayer(summary.session.owner, trainingPlayer_)) {
        return;
    }
    const content::SniperPath* const path = ActivePath();
    // The early engagement check is handed out only for a duel replay with tracing, so a stop with
    // one of these reasons on any other active path does not belong to it.
    if (path == nullptr || path->mode != content::SniperPathMode::kDuel ||
        path->movement != content::SniperPathMovement::kReplay || !path->trace) {
        return;
    }
    // 3.
    if (weapon_failed) {
        // The target's weapon is unknown, so no duel is announced; the round fails as an invalid
        // state instead.
        runtime::AssignErrorView(state_.lastBotError, kPathStartWeaponUnconfirmedText);
        ScheduleRoundTransition(false, kTargetStateInvalidText.key, kPathStartWeaponFailedReason,
                                false);
        return;
    }
    // 4.
    if (PathStartDiagnosticsOn(bindings_.diagnostics)) {
        // Printed before the duel is announced, so the line shows what the bot held at the moment
        // the replay stopped.
        PathStartTraceReplayWeapon(bindings_.players, summary, "trace-stop-before-select",
                                   path->replay);
    }
    players::PlayerRef bot;
    players::PlayerRef player;
    std::string error;
    // The weapon is not compared here, unlike after a full replay: a weapon that failed has its
    // own stop reason and was handled above.
    if (RefreshReplayDuelState(summary, bot, player, error)) {
        AnnounceDuelStart(player, *path, kPathStartEngagementReason);
        return;
    }
    LogEvent("trace-engagement-replay-state-refresh-failed",
             error.empty() ? kPathStartStateInvalid : std::string_view(error));
    // The sighting counted, but the pair is no longer fit for a duel, so the round is ended rather
    // than left active without a running path.
    ScheduleRoundTransition(false, kTargetStateInvalidText.key,
                            "trace-engagement-replay-state-refresh-failed", false);
}

// Runs when a recording has played to its end. Outside a duel the target got through and the round
// fails; in a duel the fight starts, provided both are alive and the bot holds the weapon the
// recording ends with.
void SniperModule::HandleReplayPlaybackCompleted(
    const training::BotReplayPlaybackStopSummary& summary) noexcept {
    // 1.
    if (!state_.active || state_.roundState != SniperRoundState::kActive ||
        (hasTrainingBot_ && !PathStartSamePlayer(summary.session.bot, trainingBot_))) {
        return;
    }
    // 2.
    const content::SniperPath* const path = ActivePath();
    if (path == nullptr || path->movement != content::SniperPathMovement::kReplay) {
        return;
    }
    LogEvent("replay-playback-completed", path->replay);
    // 3.
    if (path->mode != content::SniperPathMode::kDuel) {
        ScheduleRoundTransition(false, kTargetPassedText.key, "replay-complete", false);
        return;
    }
    // 4.
    players::PlayerRef bot;
    players::PlayerRef player;
    std::string error;
    // A true result also proves that a player service is bound, and the dereference below relies
    // on it.
    if (!RefreshReplayDuelState(summary, bot, player, error)) {
        LogEvent("replay-duel-state-refresh-failed",
                 error.empty() ? kPathStartStateInvalid : std::string_view(error));
        ScheduleRoundTransition(false, kTargetStateInvalidText.key,
                                "replay-duel-state-refresh-failed", false);
        return;
    }
    // 5. The weapon the recording ends with, in the bot's hand or selected now.
    players::PlayerService& players = *bindings_.players;
    bool confirmed = false;
    error.clear();
    try {
        // The recorded name is normalized for knives before it is compared with the name of the
        // weapon in hand.
        const std::string expected =
            training::NormalizeKnifeWeaponName(PathStartRecordedWeapon(summary));
        // A recording without frames, or one whose last frame names no weapon, gives nothing to
        // expect. `confirmed` then stays false and the round ends as a mismatch.
        if (!expected.empty()) {
            std::string actual;
            std::string ignored;
            // The weapon in hand is looked at first, so a bot that already holds the right one is
            // not made to select it again.
            if (players.GetActiveWeaponName(bot, actual, ignored) &&
                runtime::EqualsIgnoreCase(actual, expected)) {
                confirmed = true;
            } else if (players.SelectWeaponByName(players::IdentityOf(bot), expected, error)) {
                // A successful selection alone is not taken as proof: the name is cleared, read
                // again and compared, and only a match confirms the weapon.
                actual.clear();
                confirmed = players.GetActiveWeaponName(bot, actual, ignored) &&
                            runtime::EqualsIgnoreCase(actual, expected);
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory is treated like an unconfirmed weapon, so the round still gets an
        // outcome.
        confirmed = false;
    }
    // 6.
    if (confirmed) {
        AnnounceDuelStart(player, *path, "duel-replay-complete");
        if (PathStartDiagnosticsOn(bindings_.diagnostics)) {
            PathStartTraceReplayWeapon(bindings_.players, summary, "complete", path->replay);
        }
        return;
    }
    // 7.
    LogEvent("replay-duel-weapon-unconfirmed",
             error.empty() ? std::string_view("weapon-mismatch") : std::string_view(error));
    // The last way out for a duel replay: without a confirmed weapon the round is failed and a
    // transition scheduled, as it would otherwise stay active with the recording over.
    ScheduleRoundTransition(false, kTargetStateInvalidText.key, "replay-duel-weapon-unconfirmed",
                            false);
}

}  // namespace vorelix::sniper
