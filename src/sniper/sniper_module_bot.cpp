// SniperModule: the training bot. One bot plays the side opposite the training player; the
// module binds the first bot it finds, brings it to a usable state one step per call (a request
// under the provisioning service's settle gate and a 3 s watchdog, a team switch, a respawn)
// and prepares it for the active path: the agent model, then a replay path's playback or a
// point path's weapon, health and place at the path's start facing the player. The prepared
// record proves the preparation still stands, so the same path again reuses the bot.

#include <array>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/scenario/training_boundary_shape.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"
#include "sniper/sniper_module.h"
#include "sniper/sniper_sight.h"
#include "training/loadout/weapon_catalog.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kBotLookupWithoutServiceText = "Sniper bot lookup has no PlayerService.";
constexpr std::string_view kBotStage = "bot";
constexpr std::string_view kBotRequestReason = "sniper-ensure-bot";
constexpr std::string_view kBotPlayableHumanText =
    "Sniper bot setup requires a playable human player.";
constexpr std::string_view kBotTeamFieldText = "Controller.Pawn team Schema field is unavailable.";
constexpr std::string_view kBotWatchdogSchedulingText =
    "Sniper bot request watchdog scheduling failed.";
constexpr std::string_view kBotRequestTimedOutText =
    "Sniper bot request timed out and will be retried.";
constexpr std::string_view kBotLivePawnText = "Sniper bot setup requires a live Bot Pawn.";
constexpr std::string_view kBotReplayNameText = "Sniper replay path has no replay recording name.";
constexpr std::string_view kBotReplayNotPreparedText = "Sniper replay recording is not prepared.";
constexpr std::string_view kBotWeaponUnavailableText = "Sniper prepared Bot weapon is unavailable.";
constexpr std::string_view kBotWeaponStaleText = "Sniper prepared Bot weapon is stale.";
constexpr std::string_view kBotPawnLabel = "Sniper Bot PlayerPawn";
constexpr std::string_view kBotDefaultWeapon = "weapon_ak47";

constexpr std::string_view kBotWaitingRequestedText = "[Sniper] Waiting for requested bot.";
constexpr std::string_view kBotWaitingGateText = "[Sniper] Waiting for bot request gate.";
constexpr std::string_view kBotRequestedText = "[Sniper] Bot requested.";
constexpr std::string_view kBotWaitingSwitchText = "[Sniper] Waiting for bot team switch.";
constexpr std::string_view kBotWaitingScenarioRespawnText =
    "[Sniper] Waiting for bot scenario respawn.";
constexpr std::string_view kBotWaitingSpawnText = "[Sniper] Waiting for bot spawn.";
// The three percentages follow the order in which EnsureTrainingBot meets its obstacles: 26 while
// no bot is bound, 28 after a team switch, 30 while a respawn is awaited. A bot lost on the way
// takes the progress back to 26.
constexpr std::int32_t kBotRequestProgress = 26;
constexpr std::int32_t kBotSwitchProgress = 28;
constexpr std::int32_t kBotSpawnProgress = 30;

constexpr std::int64_t kBotRequestWatchdogNs = 3'000'000'000;
// Calls that find the bot dead and just wait. With 3, the calls that read the counter as 0, 1 and
// 2 wait, and the one that reads 3 asks for a respawn and puts the counter back to 0.
constexpr std::uint32_t kBotNativeRespawnWaits = 3;
constexpr std::int32_t kBotDuelHealth = 100;
constexpr std::int32_t kBotCrossHealth = 20;
constexpr std::int32_t kBotFallbackClip = 30;
constexpr std::int32_t kBotFallbackReserve = 90;
constexpr std::uint8_t kBotWalkMoveType = 2;

// The identity the module keeps of a bot: slot and session, no engine user id.
players::PlayerIdentity BotKeptIdentity(const players::PlayerIdentity& bot) noexcept {
    return players::PlayerIdentity{bot.slot, -1, bot.sessionId};
}

std::int64_t BotStepElapsed(std::int64_t start) noexcept {
    return os::SteadyNowNs() - start;
}

// What proves a bot's preparation for `path`: the replay name on a replay path, else the path's
// weapon or the default one.
std::string_view PreparedBotWeaponKey(const content::SniperPath& path) noexcept {
    if (path.movement == content::SniperPathMovement::kReplay) {
        return path.replay;
    }
    // The result is a view of the path's own text or of the constant, not a copy, so it must not
    // outlive the path. A path without a weapon and one that names the default weapon give the
    // same key.
    return path.weapon.empty() ? kBotDefaultWeapon : std::string_view(path.weapon);
}

// Clip and reserve of a weapon class: the first primary row of exactly that class, else the
// first secondary row of it, else 30 and 90.
std::pair<std::int32_t, std::int32_t> BotWeaponAmmo(std::string_view weapon) noexcept {
    // The class name is compared exactly, letter case included, whereas prepared records compare
    // their weapon key without regard to case. A class found in neither table is no error: it gets
    // 30 and 90.
    for (const training::WeaponCatalogRow& row : training::kPrimaryWeaponRows) {
        if (row.className == weapon) {
            return {row.clip, row.reserve};
        }
    }
    for (const training::WeaponCatalogRow& row : training::kSecondaryWeaponRows) {
        if (row.className == weapon) {
            return {row.clip, row.reserve};
        }
    }
    return {kBotFallbackClip, kBotFallbackReserve};
}

// Valid (controller and pawn there) and alive; a query that fails counts as dead.
bool IsBotAlive(players::PlayerService& players, const players::PlayerIdentity& bot) noexcept {
    std::string ignored;
    void* pawn = nullptr;
    bool valid = false;
    bool alive = false;
    // Validity is asked first, so the life query runs just for a bot whose controller and pawn are
    // there. The error texts are dropped, because callers treat a bot that can't be queried like a
    // dead one.
    return players.CheckPlayerValidity(BotKeptIdentity(bot), pawn, valid, ignored) && valid &&
           players.IsAlive(players::RefOf(bot), alive, ignored) && alive;
}

// The bot's preparation still stands for `path`: the same session, bot, pawn, scenario, path,
// movement and weapon as recorded, the bot a live bot session, and the selection unchanged.
bool PreparedBotStillHolds(players::PlayerService& players, const SniperSessionState& state,
                           const std::optional<PreparedTrainingBotState>& prepared,
                           const content::SniperScenario* scenario, const content::SniperPath& path,
                           const players::PlayerIdentity& bot) noexcept {
    // 1.
    if (!state.active || !state.managedBotReady || !prepared.has_value()) {
        // When EnsureTrainingBot hands the bot to the game for a switch or a respawn, it clears
        // both the ready flag and the record. The check then ends here, and the bot is prepared
        // anew once it is alive.
        return false;
    }
    // 2, 3.
    const players::PlayerRef ref = players::RefOf(bot);
    if (!players.IsBot(ref) || !IsBotAlive(players, bot)) {
        return false;
    }
    // 4.
    players::PlayerEntities entities;
    std::string ignored;
    if (!players.ResolvePlayerEntities(BotKeptIdentity(bot), players::PlayerEntityMode::kPlayerPawn,
                                       entities, ignored) ||
        entities.playerPawn == nullptr || !players.LookupEntity(entities.playerPawnHandle)) {
        return false;
    }
    // 5, 6.
    const PreparedTrainingBotState& record = *prepared;
    // Slot and session are not enough. Model, weapon and place were given to the recorded pawn, so
    // the same bot with another pawn handle counts as unprepared.
    if (record.sessionId != state.sessionId || record.bot.slot != bot.slot ||
        record.bot.sessionId != bot.sessionId || !players.LookupEntity(record.pawnHandle) ||
        record.pawnHandle != entities.playerPawnHandle) {
        return false;
    }
    // 7 to 10.
    if (scenario == nullptr || !runtime::EqualsIgnoreCase(record.scenarioId, scenario->id) ||
        !runtime::EqualsIgnoreCase(record.pathId, path.id) || record.movement != path.movement ||
        !runtime::EqualsIgnoreCase(record.weaponKey, PreparedBotWeaponKey(path)) ||
        (path.movement == content::SniperPathMovement::kPoints &&
         !players.LookupEntity(record.weaponHandle))) {
        // Another scenario, path, movement or weapon key ends the reuse. The weapon handle is
        // looked up for point paths alone, because the record of a replay path carries -1 there
        // and would otherwise fail every time.
        return false;
    }
    // 11.
    return runtime::EqualsIgnoreCase(scenario->id, state.scenarioId) &&
           runtime::EqualsIgnoreCase(path.id, state.pathId);
}

}  // namespace

// There are three outcomes, and callers must tell them apart: true with `out` filled, false with
// an empty error when no bot is there, and false with a text when the query failed. The call also
// changes state: it lets go of a bot that no longer holds and binds the next one.
bool SniperModule::ResolveTrainingBot(players::PlayerIdentity& out, std::string& error) noexcept {
    error.clear();
    // 1.
    if (bindings_.players == nullptr) {
        runtime::AssignErrorView(error, kBotLookupWithoutServiceText);
        return false;
    }
    players::PlayerService& service = *bindings_.players;
    // 2.
    if (hasTrainingBot_) {
        std::string ignored;
        const std::optional<players::PlayerRef> found =
            service.ResolvePlayerObject(trainingBot_, ignored);
        void* pawn = nullptr;
        bool valid = false;
        // The bound bot is kept while its slot and session resolve, its pawn is valid and it is
        // still a bot. The texts of these queries are ignored: a bot that is gone is an ordinary
        // case that leads to a new search, not an error for the caller.
        if (found.has_value() && service.CheckPlayerValidity(trainingBot_, pawn, valid, ignored) &&
            valid && service.IsBot(*found)) {
            out = trainingBot_;
            state_.botBound = true;
            state_.publishedBot = trainingBot_;
            return true;
        }
        // 3. Only a bot that was bound is let go: with none bound, a bot asked for is still
        // awaited (its request stays outstanding until it joins or its watchdog fires).
        crouchInput_.armed = false;
        hasTrainingBot_ = false;
        trainingBot_ = players::PlayerIdentity{};
        preparedBot_.reset();
        // With the request flag down, the next EnsureTrainingBot call that finds no other bot can
        // ask for a replacement instead of waiting for an answer to an old request.
        botRequestOutstanding_ = false;
        botRespawnWaits_ = 0;
        state_.botBound = false;
        state_.managedBotReady = false;
        ResetPublishedBot();
    }
    // 4.
    std::vector<players::PlayerRef> bots;
    if (!service.ListBots(bots, error)) {
        // The text ListBots left in `error` stays, which is what marks this as a failure rather
        // than as a missing bot.
        return false;
    }
    // 5.
    for (const players::PlayerRef& listed : bots) {
        // Entries without a usable slot are passed over. The first one with a slot is bound and
        // ends the loop, so further bots in the list are left alone.
        if (listed.slot < 0) {
            continue;
        }
        std::string name;
        std::string ignored;
        // The name is just published, so a failed query does not stop the binding.
        static_cast<void>(service.GetPlayerName(listed, name, ignored));
        hasTrainingBot_ = true;
        trainingBot_ = players::PlayerIdentity{listed.slot, -1, listed.sessionId};
        preparedBot_.reset();
        // The bot is here, whichever request or event brought it. Lowering the flag also disarms
        // the pending watchdog, since HandleBotRequestTimeout returns at once when no request is
        // outstanding or a bot is bound.
        botRequestOutstanding_ = false;
        botRespawnWaits_ = 0;
        state_.botBound = true;
        state_.managedBotReady = false;
        state_.publishedBot = trainingBot_;
        state_.publishedBotName = std::move(name);
        LogEvent("bot-bound", {});
        SyncBotQuota(1, "sniper-bot-bound");
        out = trainingBot_;
        error.clear();
        return true;
    }
    // 6.
    error.clear();
    return false;
}

// True means that the step went through, not that the bot is ready: state_.managedBotReady tells
// that. A call makes at most one request, switch or respawn and then returns, so the method has to
// be called again until the bot is prepared. `out_bot` is written when the bot is reused, prepared
// or deferred, and stays untouched while waiting or on failure. A false return puts its text in
// state_.lastBotError.
bool SniperModule::EnsureTrainingBot(const players::PlayerIdentity& player,
                                     const content::SniperPath& path, std::string_view reason,
                                     players::PlayerIdentity* out_bot, bool apply_mode) noexcept {
    const content::SniperScenario* const scenario = ActiveScenario();
    const players::PlayerRef player_ref = players::RefOf(player);
    // 1.
    players::PlayerService* const players = bindings_.players;
    std::uint8_t player_team = 0;
    {
        std::string ignored;
        void* pawn = nullptr;
        bool valid = false;
        bool alive = false;
        // The null test must come first, as the other conditions use the service. A dead player or
        // one without a playing side is turned away, because the bot's side is derived from his
        // and the bot is later turned towards him.
        if (players == nullptr || players->IsBot(player_ref) ||
            !players->CheckPlayerValidity(BotKeptIdentity(player), pawn, valid, ignored) ||
            !valid || !players->IsAlive(player_ref, alive, ignored) || !alive ||
            !players->GetTeam(player_ref, player_team, ignored) ||
            !players::IsPlayingTeam(player_team)) {
            runtime::AssignErrorView(state_.lastBotError, kBotPlayableHumanText);
            return false;
        }
    }
    // The bot takes the other side: a counter-terrorist player gets a terrorist bot. Because the
    // check above let just playing teams through, the remaining case is a terrorist player, who
    // gets a counter-terrorist bot.
    const players::PlayerTeam desired_team =
        player_team == static_cast<std::uint8_t>(players::PlayerTeam::kCounterTerrorist)
            ? players::PlayerTeam::kTerrorist
            : players::PlayerTeam::kCounterTerrorist;
    players::PlayerRef bot_ref;
    // `bot_ref` is captured by reference, so trace lines written before a bot is resolved carry no
    // bot and later ones carry it without further ado.
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t start,
                           std::string_view result) {
        TraceStep(operation, kBotStage, step, BotStepElapsed(start), reason, scenario, &path,
                  &player_ref, bot_ref.IsComplete() ? &bot_ref : nullptr, result);
    };
    // Ends a call that has to wait: it publishes the progress, schedules the next probe and
    // returns true, since waiting is not a failure. An empty event keeps repeated waits for the
    // same request out of the event log.
    const auto wait = [this, reason](std::int32_t percent, std::string_view progress,
                                     std::string_view event) {
        PublishProgress(percent, progress);
        ScheduleTrainingBotReadyProbe();
        if (!event.empty()) {
            LogEvent(event, reason);
        }
        return true;
    };
    const auto fail = [this](std::string_view error) {
        runtime::AssignErrorView(state_.lastBotError, error);
        return false;
    };
    // The game is to act on the bound bot: whatever was prepared for it no longer holds.
    const auto await_bot = [this]() {
        preparedBot_.reset();
        state_.managedBotReady = false;
        state_.botProvisionPending = true;
    };
    // 2.
    std::string error;
    players::PlayerIdentity bot;
    std::int64_t start = os::SteadyNowNs();
    const bool found = ResolveTrainingBot(bot, error);
    bot_ref = found ? players::RefOf(bot) : players::PlayerRef{};
    trace("path-prepare.bot.resolve-claim", "resolve-claim", start,
          found ? "ok" : (error.empty() ? "missing" : "failed"));
    // 3.
    if (!found && !error.empty()) {
        return fail(error);
    }
    // 4.
    if (!found) {
        ResetPublishedBot();
        preparedBot_.reset();
        state_.botBound = false;
        state_.managedBotReady = false;
        state_.botProvisionPending = true;
        botRespawnWaits_ = 0;
        // 4.1.
        if (botRequestOutstanding_) {
            // A second request is not made while one is outstanding, or several probes in a row
            // would each ask for a bot. The flag falls when a bot is bound, when a bound one is
            // lost or when the watchdog fires.
            return wait(kBotRequestProgress, kBotWaitingRequestedText, {});
        }
        // 4.2.
        start = os::SteadyNowNs();
        const bool settled = botProvisioning_.IsBotWorldSettled();
        trace("path-prepare.bot.request-gate", "request-gate", start,
              settled ? "ready" : "deferred");
        // No request was made and the outstanding flag stays down, so the next call asks the gate
        // again.
        if (!settled) {
            return wait(kBotRequestProgress, kBotWaitingGateText, "bot-request-deferred");
        }
        // 4.3. The quota first counts the humans on a side as they are now: one who took his side
        // after the start's sync would otherwise leave the game no room for the bot it adds, and
        // the game would kick it again at once.
        SyncBotQuota(0, "sniper-bot-request");
        start = os::SteadyNowNs();
        const bool requested =
            botProvisioning_.RequestBot(desired_team, kBotRequestReason, error).ok;
        trace("path-prepare.bot.request-bot", "request-bot", start,
              requested ? "pending" : "failed");
        if (!requested) {
            // The outstanding flag has not been raised yet, so after this failure a later call may
            // request again at once.
            state_.botProvisionPending = false;
            return fail(error);
        }
        // 4.4.
        start = os::SteadyNowNs();
        botRequestOutstanding_ = true;
        // The number ties a watchdog to its request. If request 4 brings a bot that is soon lost
        // and request 5 follows within three seconds, the watchdog of request 4 still fires, but
        // it carries 4 while the member holds 5, and it does nothing.
        const std::uint64_t generation = ++botGeneration_;
        ++state_.botRequests;
        const std::uint64_t session = state_.sessionId;
        std::uint64_t watchdog = 0;
        // The method is noexcept, so an allocation failure that escaped from here would end the
        // process. It is turned into 0, which the code below treats as a watchdog that could not
        // be scheduled.
        try {
            watchdog = scope_.WallTasks().ScheduleQueued(
                kBotRequestWatchdogNs,
                [this, generation, session]() { HandleBotRequestTimeout(generation, session); });
        } catch (const std::bad_alloc&) {
            watchdog = 0;
        }
        trace("path-prepare.bot.request-watchdog", "request-watchdog", start,
              watchdog != 0 ? "ok" : "failed");
        // 4.5.
        if (watchdog == 0) {
            // Without a watchdog nothing would end an unanswered request, and each later call
            // would stop at the waiting step above. The flag is taken back, but the request itself
            // is not withdrawn: should the bot still join, ResolveTrainingBot finds it in the
            // list.
            botRequestOutstanding_ = false;
            state_.botProvisionPending = false;
            return fail(kBotWatchdogSchedulingText);
        }
        // 4.6.
        return wait(kBotRequestProgress, kBotRequestedText, "bot-requested");
    }
    // 5.
    std::uint8_t bot_team = 0;
    // The side is settled before the bot's life is looked at, so the bot may still be dead here.
    // The general text is used when the query failed without giving its own.
    if (!players->GetControllerTeam(BotKeptIdentity(bot), bot_team, error)) {
        runtime::AssignErrorIfEmpty(error, kBotTeamFieldText);
        return fail(error);
    }
    // 6.
    if (bot_team != static_cast<std::uint8_t>(desired_team)) {
        // A bot on the wrong side starts its respawn waits from zero, so that waits counted before
        // the switch don't shorten the time the game gets afterwards.
        botRespawnWaits_ = 0;
        start = os::SteadyNowNs();
        const bool switched = botProvisioning_.SwitchTeam(bot, desired_team, error).ok;
        trace("path-prepare.bot.switch-team", "switch-team", start,
              switched ? "pending" : "failed");
        if (!switched) {
            return fail(error);
        }
        await_bot();
        return wait(kBotSwitchProgress, kBotWaitingSwitchText, "bot-team-switch");
    }
    // 7. The provisioning's respawn prints its own failure line.
    if (scenarioRespawnPending_) {
        start = os::SteadyNowNs();
        const bool respawned = botProvisioning_.Respawn(bot, error).ok;
        trace("path-prepare.bot.scenario-respawn", "scenario-respawn", start,
              respawned ? "pending" : "failed");
        if (!respawned) {
            return fail(error);
        }
        // The flag falls once the respawn was accepted. After a failure it stays up, and the next
        // call tries the scenario respawn again before anything is prepared.
        scenarioRespawnPending_ = false;
        botRespawnWaits_ = 0;
        await_bot();
        return wait(kBotSpawnProgress, kBotWaitingScenarioRespawnText, "bot-scenario-respawn");
    }
    // 8. The game gets three probes' time to respawn a dead bot by itself.
    if (!IsBotAlive(*players, bot)) {
        if (botRespawnWaits_ < kBotNativeRespawnWaits) {
            ++botRespawnWaits_;
            await_bot();
            return wait(kBotSpawnProgress, kBotWaitingSpawnText, "bot-respawn-await-native");
        }
        start = os::SteadyNowNs();
        const bool respawned = botProvisioning_.Respawn(bot, error).ok;
        trace("path-prepare.bot.respawn", "respawn", start,
              respawned ? "fallback-pending" : "failed");
        if (!respawned) {
            return fail(error);
        }
        // The respawn asked for gets its time too: if the bot is still dead, three more waits pass
        // before the next request.
        botRespawnWaits_ = 0;
        await_bot();
        return wait(kBotSpawnProgress, kBotWaitingSpawnText, "bot-respawn-fallback");
    }
    // 9.
    botRespawnWaits_ = 0;
    if (PreparedBotStillHolds(*players, state_, preparedBot_, scenario, path, bot)) {
        // A reuse repeats none of the preparation. Model, health, weapon and place stay as the bot
        // has them now, and state_.botPreparations does not rise. This check stands before the
        // test of `apply_mode`, so a standing preparation is reused in either mode.
        state_.managedBotReady = true;
        state_.botProvisionPending = false;
        state_.lastBotError.clear();
        ++state_.botReuses;
        if (out_bot != nullptr) {
            *out_bot = bot;
        }
        LogEvent("bot-prepare-reused", reason);
        return true;
    }
    // 10.
    if (apply_mode) {
        start = os::SteadyNowNs();
        std::int32_t weapon = -1;
        // `weapon` stays -1 for a replay path, because its preparation returns before the
        // equipment step.
        const bool prepared = PrepareTrainingBotForPath(bot, player, path, reason, &weapon, error);
        trace("path-prepare.bot.apply", "apply", start, prepared ? "ok" : "failed");
        if (!prepared) {
            return fail(error);
        }
        state_.managedBotReady = true;
        state_.botProvisionPending = false;
        state_.lastBotError.clear();
        if (scenario != nullptr) {
            RecordPreparedBotState(bot, *scenario, path, weapon);
        } else {
            // A record needs a scenario to be compared with. Without one the bot is ready for this
            // call, but the next call finds no record and prepares it again.
            preparedBot_.reset();
        }
        if (out_bot != nullptr) {
            *out_bot = bot;
        }
        return true;
    }
    // 11.
    await_bot();
    // The bot is alive and on the right side, but preparing it is left to a later call with
    // `apply_mode` set. The caller gets true and the bot, while managedBotReady is false and the
    // record is empty.
    state_.lastBotError.clear();
    if (out_bot != nullptr) {
        *out_bot = bot;
    }
    LogEvent("bot-prepare-apply-deferred", reason);
    return true;
}

void SniperModule::HandleBotRequestTimeout(std::uint64_t bot_generation,
                                           std::uint64_t session_id) noexcept {
    // A late timeout must not disturb newer work. It is ignored when the session has ended or
    // changed, when a newer request has taken its place, or when the request was already answered
    // by a bot.
    if (!state_.active || state_.sessionId != session_id || bot_generation != botGeneration_ ||
        !botRequestOutstanding_ || hasTrainingBot_) {
        return;
    }
    // The timeout makes no request of its own. It lowers the flag, so that the next
    // EnsureTrainingBot call gets past the waiting step and goes through the gate again, and it
    // schedules the probe.
    botRequestOutstanding_ = false;
    state_.botProvisionPending = true;
    runtime::AssignErrorView(state_.lastBotError, kBotRequestTimedOutText);
    LogEvent("bot-request-timeout", kBotRequestTimedOutText);
    ScheduleTrainingBotReadyProbe();
}

// Applies the steps in order and stops at the first that fails, without undoing the earlier ones:
// if the placement fails, the new model and weapon stay on the bot. Calling again starts over from
// the model.
bool SniperModule::PrepareTrainingBotForPath(const players::PlayerIdentity& bot,
                                             const players::PlayerIdentity& player,
                                             const content::SniperPath& path,
                                             std::string_view reason, std::int32_t* weapon_out,
                                             std::string& error) noexcept {
    // 1.
    error.clear();
    if (weapon_out != nullptr) {
        *weapon_out = -1;
    }
    // 2.
    players::PlayerService* const players = bindings_.players;
    const players::PlayerRef bot_ref = players::RefOf(bot);
    const players::PlayerRef player_ref = players::RefOf(player);
    const players::PlayerIdentity kept = BotKeptIdentity(bot);
    {
        void* pawn = nullptr;
        bool valid = false;
        bool alive = false;
        std::int32_t pawn_handle = -1;
        std::int32_t player_pawn_handle = -1;
        // Both the current pawn and the player pawn must resolve to live entities. A query that
        // fails brings its own text, while a bot that is simply dead or invalid gets the general
        // one.
        if (players == nullptr || players->IsHuman(bot_ref) ||
            !players->CheckPlayerValidity(kept, pawn, valid, error) || !valid ||
            !players->IsAlive(bot_ref, alive, error) || !alive ||
            !players->GetPawnHandle(bot_ref, pawn_handle, error) ||
            !players->LookupEntity(pawn_handle) ||
            !players->GetPlayerPawnHandle(bot_ref, player_pawn_handle, error) ||
            !players->LookupEntity(player_pawn_handle)) {
            runtime::AssignErrorIfEmpty(error, kBotLivePawnText);
            return false;
        }
    }
    const content::SniperScenario* const scenario = ActiveScenario();
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t start,
                           std::string_view result) {
        TraceStep(operation, kBotStage, step, BotStepElapsed(start), reason, scenario, &path,
                  &player_ref, &bot_ref, result);
    };
    // 3.
    std::uint8_t team = 0;
    if (!players->GetTeam(bot_ref, team, error)) {
        return false;
    }
    // The scenario's own model side wins, even over the side the bot plays on. Without one, a
    // counter-terrorist bot gets the CT model and any other team value gets the T model.
    const training::TrainingTeam model_team =
        scenario != nullptr && scenario->hasBotModel ? scenario->botModelTeam
        : team == static_cast<std::uint8_t>(players::PlayerTeam::kCounterTerrorist)
            ? training::TrainingTeam::kCT
            : training::TrainingTeam::kT;
    if (!players->SetPlayerModel(kept, training::TrainingBotModelForTeam(model_team), error)) {
        return false;
    }
    ++state_.botModels;
    // 4.
    if (path.movement == content::SniperPathMovement::kReplay) {
        if (path.replay.empty()) {
            runtime::AssignErrorView(error, kBotReplayNameText);
            return false;
        }
        const training::BotReplayRecording* const recording = FindPreparedReplayRecording(path);
        // A recording that is not prepared beforehand is a failure: this method does not load it.
        // The trace line carries zero elapsed time, since no preparing took place.
        if (recording == nullptr) {
            TraceStep("path-prepare.bot.replay-load", kBotStage, "replay-load", 0, reason, scenario,
                      &path, &player_ref, &bot_ref, "not-prepared");
            runtime::AssignErrorView(error, kBotReplayNotPreparedText);
            return false;
        }
        const std::int64_t start = os::SteadyNowNs();
        const bool prepared = playback_.PrepareBot(bot_ref, *recording, error);
        trace("path-prepare.bot.replay-prepare", "replay-prepare", start,
              prepared ? "ok" : "failed");
        if (!prepared) {
            return false;
        }
        ++state_.botPreparations;
        LogEvent("bot-replay-prepared", path.replay);
        // A replay path ends here. The weapon, health and placement below belong to point paths,
        // and `weapon_out` keeps its -1.
        return true;
    }
    // 5.
    const std::string_view weapon =
        path.weapon.empty() ? kBotDefaultWeapon : std::string_view(path.weapon);
    const auto [clip, reserve] = BotWeaponAmmo(weapon);
    training::TrainingBotEquipment equipment;
    equipment.applyVitals = true;
    // A duel bot gets 100 health, and a bot in any other mode gets 20.
    equipment.health =
        path.mode == content::SniperPathMode::kDuel ? kBotDuelHealth : kBotCrossHealth;
    equipment.armor = 0;
    equipment.helmet = false;
    equipment.applyMoney = false;
    equipment.removeWeapons = true;
    equipment.weaponClass = weapon;
    equipment.clip = clip;
    equipment.reserve = reserve;
    equipment.selectWeapon = true;
    // The move type is left to the placement below, so a path without points leaves it unchanged.
    equipment.applyMoveType = false;
    std::int64_t start = os::SteadyNowNs();
    const training::TrainingBotOperationResult equipped =
        botProvisioning_.EquipBot(kept, equipment, error);
    trace("path-prepare.bot.equipment", "equipment", start, equipped.ok ? "ok" : "failed");
    if (!equipped.ok) {
        return false;
    }
    // The handle is handed out before the placement, so it can be set even when this method then
    // returns false. EnsureTrainingBot records it after a success alone.
    if (weapon_out != nullptr) {
        *weapon_out = equipped.value;
    }
    // 6.
    if (!path.points.empty()) {
        const std::array<float, 3>& first = path.points.front().position;
        float yaw = 0.0F;
        bool alive = false;
        players::PlayerVector position{};
        if (players->IsAlive(player_ref, alive, error) && alive &&
            players->GetPosition(player_ref, position, error)) {
            // The yaw is taken from the path's first point, not from where the bot stands now,
            // because the placement is about to move it there.
            yaw = YawTowards(first, position);
        } else {
            // The failed query's text is dropped, since there is a fallback and a success must not
            // leave an error behind. With points A, B and C the bot at A faces C, the last one.
            // With a single point it takes that point's own yaw.
            error.clear();
            yaw = path.points.size() >= 2 ? YawTowards(first, path.points.back().position)
                                          : path.points.front().angles[1];
        }
        training::TrainingBotPlacement placement;
        placement.position = first;
        placement.angles = {0.0F, yaw, 0.0F};
        // Zero velocity together with `withVelocity` asks the placement to stop whatever motion
        // the bot had, so that it starts the path at rest.
        placement.velocity = {0.0F, 0.0F, 0.0F};
        placement.applyMoveType = true;
        placement.moveType = kBotWalkMoveType;
        placement.teleportWithAngles = false;
        placement.withVelocity = true;
        placement.applyCrouch = true;
        placement.crouching = false;
        start = os::SteadyNowNs();
        const bool placed = botProvisioning_.PlaceBot(kept, placement, error).ok;
        trace("path-prepare.bot.placement", "placement", start, placed ? "ok" : "failed");
        if (!placed) {
            return false;
        }
        if (bindings_.diagnostics != nullptr && bindings_.diagnostics->enabled) {
            // The bot is already placed at this point. Building the safe texts can run out of
            // memory, and in a noexcept method that has to be caught here for the preparation to
            // count as done.
            try {
                const std::string safe_scenario = runtime::ConsoleSafeText(state_.scenarioId);
                const std::string safe_path = runtime::ConsoleSafeText(path.id);
                runtime::Log::Printf(
                    "[VORELIX] sniper-dev bot-placement source=path-start slot=%d userId=%d "
                    "scenario=%s path=%s pos=(%.2f %.2f %.2f) ang=(%.2f %.2f %.2f)\n",
                    bot.slot, players->GetUserId(bot_ref), safe_scenario.c_str(), safe_path.c_str(),
                    static_cast<double>(placement.position[0]),
                    static_cast<double>(placement.position[1]),
                    static_cast<double>(placement.position[2]),
                    static_cast<double>(placement.angles[0]),
                    static_cast<double>(placement.angles[1]),
                    static_cast<double>(placement.angles[2]));
            } catch (const std::bad_alloc&) {
                // Out of memory for the developer line: it goes unprinted.
            }
        }
    }
    // 7.
    ++state_.botPreparations;
    return true;
}

// Stores what PreparedBotStillHolds later compares, with the pawn handle read afresh through the
// controller.
void SniperModule::RecordPreparedBotState(const players::PlayerIdentity& bot,
                                          const content::SniperScenario& scenario,
                                          const content::SniperPath& path,
                                          std::int32_t weapon_handle) noexcept {
    // 1, 2. A record the next call could not check is no record.
    players::PlayerService* const players = bindings_.players;
    std::int32_t controller_handle = -1;
    void* controller = nullptr;
    std::int32_t pawn_handle = -1;
    void* pawn = nullptr;
    std::string ignored;
    if (players == nullptr || !bot.IsComplete() ||
        !players->ResolveController(BotKeptIdentity(bot), controller_handle, controller, ignored) ||
        !players->ResolveEntityHandleField(controller, players::player_field::kPlayerPawn,
                                           kBotPawnLabel, pawn_handle, pawn, ignored)) {
        // The preparation itself still counts, and EnsureTrainingBot goes on to return true. What
        // is lost is the reuse: the next call prepares the bot again, and SelectPreparedBotWeapon
        // reports the weapon as unavailable until then.
        preparedBot_.reset();
        return;
    }
    // 3.
    try {
        // The record is filled in a local and moved in at the end, so running out of memory
        // halfway can't leave a record with some old and some new values.
        PreparedTrainingBotState record;
        record.sessionId = state_.sessionId;
        record.bot = BotKeptIdentity(bot);
        record.pawnHandle = pawn_handle;
        record.scenarioId = scenario.id;
        record.pathId = path.id;
        record.movement = path.movement;
        record.weaponKey = PreparedBotWeaponKey(path);
        record.weaponHandle =
            path.movement == content::SniperPathMovement::kReplay ? -1 : weapon_handle;
        preparedBot_ = std::move(record);
    } catch (const std::bad_alloc&) {
        preparedBot_.reset();
    }
}

// Selects again the weapon handed over at preparation and gives no new one. It compares the bot,
// the weapon key and the handle but not the path's id, so a record made for another point path
// with the same weapon also serves.
bool SniperModule::SelectPreparedBotWeapon(const players::PlayerIdentity& bot,
                                           const content::SniperPath& path,
                                           std::string& error) noexcept {
    error.clear();
    // 1.
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr || !preparedBot_.has_value()) {
        runtime::AssignErrorView(error, kBotWeaponUnavailableText);
        return false;
    }
    // 2.
    const std::string_view wanted =
        path.weapon.empty() ? kBotDefaultWeapon : std::string_view(path.weapon);
    // 3.
    const PreparedTrainingBotState& record = *preparedBot_;
    // A replay record is excluded, because its key is a replay name and its handle is -1. The
    // handle is looked up again, since the weapon entity may have gone after the preparation.
    if (record.bot.IsComplete() && bot.IsComplete() && record.bot.slot == bot.slot &&
        record.bot.sessionId == bot.sessionId &&
        record.movement != content::SniperPathMovement::kReplay &&
        runtime::EqualsIgnoreCase(record.weaponKey, wanted) &&
        players->LookupEntity(record.weaponHandle)) {
        return players->SelectWeapon(BotKeptIdentity(bot), record.weaponHandle, error);
    }
    // 4.
    runtime::AssignErrorView(error, kBotWeaponStaleText);
    // A record exists but does not fit this bot or weapon, or its weapon entity is gone. The text
    // differs from the one above, which stands for no service or no record at all.
    return false;
}

}  // namespace vorelix::sniper
