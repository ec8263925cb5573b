// SprayControlModule: the bots' peek movement (by their own commands through the slot's path
// mover, or by velocity with the movement tick's approach, brake and settle) and the command
// override of slots 15 and 16 (the bots' rows, the training player's buttons held back).
//
// A peek first checks the bot (alive, armed, on the right team, near its hide position, bound);
// a point bot that drifted more than 96 units from its hide position is equipped and placed
// again before it may peek. The movement then runs through the bot slot's path mover in command
// mode when a training player is there to own it, else by velocity writes every tick. Every
// callback and the tick hold the session and wave generations they started in and do nothing
// once either moved on or the wave is no longer active.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "engine/usercmd/user_cmd.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "spray/spray_bot_input_table.h"
#include "spray/spray_control_module.h"
#include "spray/spray_keys.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/bot_replay_playback_service.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kSprayMovePeekStage = "peek-start";
constexpr std::string_view kSprayMovePeekReason = "peek-start";
constexpr std::string_view kSprayMoveMoverStopReason = "spray-point-movement-stop";
constexpr std::string_view kSprayMoveRestartReason = "spray-point-peek";
constexpr std::int64_t kSprayMoveTimeoutRestartMs = 2000;
constexpr std::uint8_t kSprayMoveWalk = 2;
constexpr std::uint8_t kSprayMoveTeamT = 2;
constexpr std::uint8_t kSprayMoveTeamCT = 3;

constexpr std::string_view kSprayMoveNotReadyText = "SprayControl bot is not ready for peek start.";
constexpr std::string_view kSprayMoveWeaponText =
    "SprayControl bot weapon is not resolved before peek start.";
constexpr std::string_view kSprayMoveTeamText = "SprayControl bot team changed before peek start.";
constexpr std::string_view kSprayMoveReplayRecordingText =
    "SprayControl replay Bot recording is not prepared.";
constexpr std::string_view kSprayMoveReplayBindingText =
    "SprayControl replay Bot MovementServices is not bound.";
constexpr std::string_view kSprayMoveReprepareText =
    "SprayControl bot reprepare before peek failed.";
constexpr std::string_view kSprayMoveRefreshText =
    "SprayControl bot reprepare could not refresh live Bot.";
constexpr std::string_view kSprayMoveRebindText =
    "SprayControl bot reprepare could not bind movement services.";
constexpr std::string_view kSprayMoveStillAwayText =
    "SprayControl bot remained away from hide position after reprepare.";
constexpr std::string_view kSprayMoveNeedsWeaponText =
    "SprayControl bot movement requires a resolved weapon.";
constexpr std::string_view kSprayMoveRefreshOriginText =
    "SprayControl bot movement could not refresh the live Bot origin.";
constexpr std::string_view kSprayMoveReadOriginText =
    "SprayControl bot movement could not read the live Bot origin.";
constexpr std::string_view kSprayMoveAllocationText =
    "SprayControl bot movement allocation failed.";
constexpr std::string_view kSprayMoveSchedulingText =
    "SprayControl bot movement scheduling failed.";
constexpr std::string_view kSprayMoveTimedOutText =
    "SprayControl UserCmd point movement timed out.";
constexpr std::string_view kSprayMoveVelocityText =
    "SprayControl bot velocity update requires a live Bot Pawn.";
// The restart text of a peek whose movement ran out of time.
constexpr SprayLocalizedText kSprayMoveTargetStateInvalid{"spray.result.targetStateInvalid",
                                                          "Failure: target state invalid"};

std::int64_t SprayMoveElapsed(std::int64_t start) noexcept {
    return os::SteadyNowNs() - start;
}

// This gives the movement services pointer the integer form that the command override receives as
// pawn, so the two can be compared directly. A null pointer becomes 0, which the override refuses
// at once.
std::uint64_t SprayMoveKeyOf(const void* services) noexcept {
    return reinterpret_cast<std::uintptr_t>(services);
}

// The live bot behind `bot`: current, not human, alive, its Pawn handle naming a live entity.
// The failing call's text stays in `error` (empty when the answer alone refused).
std::optional<players::PlayerRef> SprayMoveLiveBot(players::PlayerService& players,
                                                   const players::PlayerRef& bot,
                                                   std::string& error) noexcept {
    // Clearing first is what makes an empty text meaningful: a bot that is dead or turns out to be
    // human is refused without one, and callers then fill in their own.
    error.clear();
    std::optional<players::PlayerRef> live =
        players.ResolvePlayerObject(players::IdentityOf(bot), error);
    if (!live || players.IsHuman(*live)) {
        return std::nullopt;
    }
    // The calls run in this order and stop at the first refusal, so the handle is looked up only
    // after it was read. Having a handle is not enough, since it can outlive its entity.
    bool alive = false;
    std::int32_t pawn = -1;
    if (!players.IsAlive(*live, alive, error) || !alive ||
        !players.GetPawnHandle(*live, pawn, error) || !players.LookupEntity(pawn)) {
        return std::nullopt;
    }
    return live;
}

// The weapon class the bot was prepared with: the one its record keeps, else a replay bot's
// recorded one, a point bot's written one, or the one it holds.
std::string SprayMoveBotWeapon(players::PlayerService& players, const players::PlayerRef& bot,
                               const content::SprayBotScenario& entry,
                               const SprayBotRuntime& record) noexcept {
    std::string weapon;
    // The first source that applies decides, even when it holds nothing: a replay bot without a
    // recorded weapon gives an empty text and does not go on to the scenario's weapon. Callers
    // read empty as not resolved.
    if (!record.weapon.empty()) {
        runtime::AssignErrorView(weapon, record.weapon);
        return weapon;
    }
    if (entry.movement == content::SprayBotMovement::kReplay) {
        runtime::AssignErrorView(weapon, record.replayWeapon);
        return weapon;
    }
    if (!entry.weapon.empty()) {
        runtime::AssignErrorView(weapon, entry.weapon);
        return weapon;
    }
    std::string error;
    // The name is emptied after a failed read, so that a partly written one cannot pass for a
    // weapon class.
    if (!players.GetActiveWeaponName(bot, weapon, error)) {
        weapon.clear();
    }
    return weapon;
}

}  // namespace

// ---- The readiness check before a peek ------------------------------------------------------

bool SprayControlModule::PrepareBotForPeek(const players::PlayerRef& bot,
                                           const content::SprayScenario& scenario,
                                           const content::SprayBotScenario& entry,
                                           SprayBotRuntime& record, std::string& error) noexcept {
    error.clear();
    players::PlayerService* const players = bindings_.players;
    // 1.
    std::string ignored;
    // The record must still belong to this very bot. The slot may have gone to another one since
    // the record was written, and its flags and services would then describe the wrong bot. The
    // lookup's own text is dropped in favour of one fixed text.
    if (players == nullptr || !players->IsReady() || record.dead || !(record.bot == bot) ||
        !SprayMoveLiveBot(*players, bot, ignored)) {
        runtime::AssignErrorView(error, kSprayMoveNotReadyText);
        return false;
    }
    // 2.
    const std::string weapon = SprayMoveBotWeapon(*players, bot, entry, record);
    // The weapon is required even when the bot turns out to be in place, before it is known
    // whether the repair in step 8 will need it to equip the bot.
    if (weapon.empty()) {
        runtime::AssignErrorView(error, kSprayMoveWeaponText);
        return false;
    }
    // 3. Skipped when any read fails.
    if (trainingPlayer_) {
        std::optional<players::PlayerRef> player =
            players->ResolvePlayerObject(*trainingPlayer_, ignored);
        std::uint8_t player_team = 0;
        std::uint8_t bot_team = 0;
        if (player && players->IsHuman(*player) &&
            players->GetTeam(*player, player_team, ignored) &&
            players->GetTeam(bot, bot_team, ignored) &&
            (player_team == kSprayMoveTeamT || player_team == kSprayMoveTeamCT)) {
            // The bot has to be on the other side: a player on team 2 wants the bot on 3, and a
            // player on 3 wants it on 2. With the player on any other team there is no opposite,
            // and the check is passed over.
            const std::uint8_t wanted =
                player_team == kSprayMoveTeamT ? kSprayMoveTeamCT : kSprayMoveTeamT;
            if (bot_team != wanted) {
                runtime::AssignErrorView(error, kSprayMoveTeamText);
                return false;
            }
        }
    }
    const std::optional<std::string_view> scenario_id = scenario.id;
    // The lambda captures by reference and is called only inside this function, so nothing it
    // refers to can be gone. Each step passes its own start time, which keeps the traced durations
    // separate.
    const auto trace = [&](std::string_view operation, std::string_view step, std::int64_t start,
                           std::string_view result) {
        TracePreparationStep(operation, kSprayMovePeekStage, step, SprayMoveElapsed(start), result,
                             kSprayMovePeekReason, scenario_id, nullptr, &bot);
    };
    // 4.
    if (scenario.has_bot_model) {
        // The model is applied ahead of the branches below, so replay bots and bots that hold
        // their position get it too. A failure ends the preparation with the text ApplyBotModel
        // left.
        const std::int64_t start = os::SteadyNowNs();
        const bool applied = ApplyBotModel(bot, scenario, error);
        trace("peek.bot.set-model", "set-model", start, applied ? "ok" : "failed");
        if (!applied) {
            return false;
        }
    }
    error.clear();
    // 5.
    if (entry.movement == content::SprayBotMovement::kReplay) {
        // A replay bot needs its recording and its bound services, and returns before the hide
        // position is looked at. The distance check and the repair are for point bots alone.
        if (!record.recording) {
            runtime::AssignErrorView(error, kSprayMoveReplayRecordingText);
            return false;
        }
        if (record.movementServices == nullptr) {
            runtime::AssignErrorView(error, kSprayMoveReplayBindingText);
            return false;
        }
        trace("peek.bot.ready-check", "ready-check", os::SteadyNowNs(), "ready-replay");
        return true;
    }
    // 6.
    if (FindSprayModeById(mode_).holdPosition) {
        // In a mode that holds position the bound services alone decide. A refusal here carries no
        // text, as error was cleared above, so a caller must go by the return value.
        return record.movementServices != nullptr;
    }
    // 7.
    training::TrainingPose hide = entry.hide_position;
    // The bot's own hide position wins when its text is not empty; the one kept for the map is
    // only the second choice.
    if (hide.text.empty() &&
        !hidePositions_.FindGlobalHidePosition(status_.mapName, hide, ignored)) {
        // The pose is reset so that nothing a failed lookup may have written into it takes part in
        // the distance checks.
        hide = training::TrainingPose{};
    }
    players::PlayerVector origin{};
    if (!players->GetPosition(bot, origin, error)) {
        return false;
    }
    // Both conditions are needed. A bot 40 units away with bound services is ready; the same bot
    // without services, or one 120 units away, goes through the repair.
    if (IsSprayBotNearHidePosition(origin, hide.position) && record.movementServices != nullptr) {
        trace("peek.bot.ready-check", "ready-check", os::SteadyNowNs(), "ready");
        return true;
    }
    // 8. The repair: placed and bound again.
    trace("peek.bot.ready-check", "ready-check", os::SteadyNowNs(), "reprepare-needed");
    std::int64_t start = os::SteadyNowNs();
    // From here on each step traces its result before acting on it, so a failed repair shows in
    // the trace which step it stopped at.
    const bool placed = EquipAndPlaceBot(bot, entry, weapon, error);
    trace("peek.bot.reprepare-apply", "reprepare-apply", start, placed ? "ok" : "failed");
    if (!placed) {
        runtime::AssignErrorIfEmpty(error, kSprayMoveReprepareText);
        return false;
    }
    start = os::SteadyNowNs();
    // The bot is resolved again after it was placed, and the binding and the position read below
    // work with this fresh reference instead of the one passed in.
    const std::optional<players::PlayerRef> live = SprayMoveLiveBot(*players, bot, error);
    trace("peek.bot.refresh", "refresh", start, live ? "ok" : "failed");
    if (!live) {
        runtime::AssignErrorIfEmpty(error, kSprayMoveRefreshText);
        return false;
    }
    error.clear();
    start = os::SteadyNowNs();
    const bool bound = BindBotMovementServices(*live, record, error);
    trace("peek.bot.bind-movement", "bind-movement", start, bound ? "ok" : "failed");
    if (!bound) {
        runtime::AssignErrorIfEmpty(error, kSprayMoveRebindText);
        return false;
    }
    error.clear();
    // A placement that reported success does not prove where the bot stands, so its position is
    // read once more and put to the same test. A second miss is a failure and not another attempt,
    // which keeps the repair from looping.
    if (!players->GetPosition(*live, origin, error)) {
        return false;
    }
    if (!IsSprayBotNearHidePosition(origin, hide.position)) {
        runtime::AssignErrorView(error, kSprayMoveStillAwayText);
        return false;
    }
    // Only a repaired bot has its flags reset, since it starts over from its hide position: not
    // yet at the peek and not yet allowed to shoot. The ready paths above leave them alone.
    record.prepared = true;
    record.reachedPeek = false;
    record.dead = false;
    record.shootUnlocked = false;
    if (players::IsPlayerSlot(bot.slot)) {
        const auto slot = static_cast<std::size_t>(bot.slot);
        const bool has_services = record.movementServices != nullptr;
        // The override finds a bot's row by this key, so the index is rebuilt as soon as the key
        // changes; until then a lookup could miss the bot or hit its old key. The code and the
        // crouch flag sit in the same row and must match the binding.
        botInputPawns_[slot] = SprayMoveKeyOf(record.movementServices);
        botInputIndex_.Rebuild(botInputPawns_);
        botInputCodes_[slot] = has_services ? kSprayBotInputControlled : 0;
        if (!has_services) {
            botInputCrouch_[slot] = false;
        }
    }
    // The counts are taken again because shootUnlocked may just have changed.
    RecountBotShootStates();
    return true;
}

// ---- Starting and stopping a point movement ---------------------------------------------------

bool SprayControlModule::StartBotMovement(const players::PlayerRef& bot,
                                          const content::SprayBotScenario& entry,
                                          std::string_view weaponClass, std::uint64_t botIndex,
                                          std::uint64_t sessionGeneration,
                                          std::uint64_t waveGeneration) noexcept {
    players::PlayerService* const players = bindings_.players;
    std::string error;
    // 1. A stale start is no failure.
    if (!sessionActive_ || players == nullptr || !players->IsReady() ||
        sessionGeneration != sessionGeneration_ || waveGeneration != waveGeneration_ ||
        flowState_ != SprayFlowState::kWaveActive || !SprayMoveLiveBot(*players, bot, error)) {
        return false;
    }
    // 2.
    if (weaponClass.empty()) {
        ReportBotSetupFailure(kSprayMoveNeedsWeaponText);
        return false;
    }
    // 3.
    for (std::size_t i = 0; i < movingBots_.size(); ++i) {
        // A bot has at most one record here, so an earlier movement is stopped before a new one is
        // added. The loop must end after the stop, which shortens the list it runs over.
        if (movingBots_[i].bot == bot) {
            StopBotMovement(i);
            break;
        }
    }
    // 4.
    const std::optional<players::PlayerRef> live = SprayMoveLiveBot(*players, bot, error);
    // The bot is looked up a second time because the stop above may have called into the mover and
    // written to the bot. Unlike the stale start in step 1, a failure from here on is reported.
    if (!live) {
        runtime::AssignErrorIfEmpty(error, kSprayMoveRefreshOriginText);
        ReportBotSetupFailure(error);
        return false;
    }
    players::PlayerVector origin{};
    if (!players->GetPosition(*live, origin, error)) {
        runtime::AssignErrorIfEmpty(error, kSprayMoveReadOriginText);
        ReportBotSetupFailure(error);
        return false;
    }
    // 5.
    const bool has_slot = players::IsPlayerSlot(bot.slot);
    // For a bot without a valid slot the 0 is only a filler. Each use of slot is guarded by
    // has_slot, directly or through owner, which is set only when has_slot holds; without that
    // guard the row of slot 0 would be changed.
    const std::size_t slot = has_slot ? static_cast<std::size_t>(bot.slot) : 0;
    if (has_slot) {
        // The crouch of an earlier peek is released, so the bot does not make the walk crouched.
        botInputCrouch_[slot] = false;
    }
    const players::PlayerIdentity identity = players::IdentityOf(*live);
    // 6. Already there.
    if (IsSprayBotAtPeek(origin, entry.peek_position.position)) {
        // Only the yaw of the peek pose is used; pitch and roll are written as 0.
        const players::PlayerVector angles{0.0F, entry.peek_position.angles[1], 0.0F};
        static_cast<void>(players->SetViewAngles(*live, angles, error));
        static_cast<void>(players->SetMoveType(identity, kSprayMoveWalk, error));
        static_cast<void>(SetBotVelocity(*live, 0.0F, 0.0F, error));
        if (has_slot) {
            botInputCrouch_[slot] = entry.crouching;
        }
        // The arrival is announced just as after a walk, but no record was added and neither the
        // started nor the completed counter moves.
        OnBotReachedPeek(*live, botIndex);
        return true;
    }
    // 7.
    static_cast<void>(players->SetCrouchState(identity, false, error));
    static_cast<void>(players->SetMoveType(identity, kSprayMoveWalk, error));
    // The speed follows the weapon the bot carries. It goes into the record and into the velocity
    // writes of step 9, while the mover's request is given 0 instead.
    const float speed = training::WeaponMaxSpeed(weaponClass);
    try {
        // The record is added before the mover starts, because the progress and completion
        // callbacks look for it in this list. A callback that came during the start would
        // otherwise find nothing.
        movingBots_.push_back(
            MakeSprayBotMovement(*live, botIndex, entry, speed, sessionGeneration, waveGeneration));
    } catch (const std::bad_alloc&) {
        if (has_slot) {
            botInputCrouch_[slot] = false;
        }
        ReportBotSetupFailure(kSprayMoveAllocationText);
        return false;
    }
    // 8. The bot's own commands, through its slot's mover, owned by the training player.
    std::optional<players::PlayerRef> owner;
    // Without an owner the mover is not tried at all and the bot goes straight to the velocity
    // writes. The lookup's text is dropped, since a missing owner is no failure.
    if (has_slot && trainingPlayer_) {
        std::string ignored;
        owner = players->ResolvePlayerObject(*trainingPlayer_, ignored);
    }
    if (owner) {
        const std::array<players::PlayerVector, 2> points{origin, entry.peek_position.position};
        training::BotPathMovementStartRequest request;
        // The request refers to locals of this function: the bot, the owner and, further down, the
        // two points. They must stay alive until Start has returned.
        request.bot = &*live;
        request.owner = &*owner;
        request.points = points;
        request.pathName = entry.id;
        request.userCmdMode = true;
        request.speed = 0.0F;
        // The two generations travel with the movement and come back in the completion, where they
        // tell this record from one that the same bot got in a later wave.
        request.contextValue1 = sessionGeneration;
        request.contextValue2 = waveGeneration;
        request.restartReason = kSprayMoveRestartReason;
        // The check gets the generations handed back and compares them with the current ones: a
        // movement started in session 3, wave 5 is no longer alive once the module is at wave 6,
        // even if that wave is active.
        request.livenessCheck = [this](std::uint64_t session, std::uint64_t wave) {
            return sessionActive_ && flowState_ == SprayFlowState::kWaveActive &&
                   session == sessionGeneration_ && wave == waveGeneration_;
        };
        request.progressObserver = [this, sessionGeneration, waveGeneration](
                                       const training::BotPathMovementState& movement,
                                       float remaining, float horizontal_speed) {
            if (!sessionActive_ || sessionGeneration != sessionGeneration_ ||
                waveGeneration != waveGeneration_) {
                return;
            }
            const players::PlayerRef moved = players::RefOf(movement.bot);
            for (SprayBotMovement& record : movingBots_) {
                if (record.bot == moved) {
                    // Setting the row's crouch flag does not crouch the bot by itself;
                    // OverrideBotUserCmd applies it to the bot's next commands. The record notes
                    // that the input has begun.
                    if (ShouldStartSprayCrouchInput(record, remaining, horizontal_speed) &&
                        players::IsPlayerSlot(moved.slot)) {
                        botInputCrouch_[static_cast<std::size_t>(moved.slot)] = true;
                        record.crouchInputStarted = true;
                        LogEvent("bot-crouch-input-started", {});
                    }
                    return;
                }
            }
        };
        request.completionCallback = [this](const training::BotPathMovementCompletion& done) {
            const players::PlayerRef moved = players::RefOf(done.bot);
            for (std::size_t i = 0; i < movingBots_.size(); ++i) {
                // Only the record this movement was started for.
                if (!(movingBots_[i].bot == moved) ||
                    movingBots_[i].sessionGeneration != done.contextValue1 ||
                    movingBots_[i].waveGeneration != done.contextValue2) {
                    continue;
                }
                // The index is copied out because the erase on the next line destroys the record
                // that holds it.
                const std::uint64_t index = movingBots_[i].scenarioBotIndex;
                movingBots_.erase(movingBots_.begin() + static_cast<std::ptrdiff_t>(i));
                status_.movingBots = movingBots_.size();
                // Any outcome that reaches this point and is not a timeout counts as an arrival.
                // The record is already gone when OnBotReachedPeek runs, so that call may change
                // the list, and the return keeps the loop from going on over it.
                if (done.outcome != training::kBotPathOutcomeTimedOut) {
                    ++botMovementsCompleted_;
                    OnBotReachedPeek(moved, index);
                    LogEvent("bot-movement-completed", done.pathName);
                    return;
                }
                if (players::IsPlayerSlot(moved.slot)) {
                    botInputCrouch_[static_cast<std::size_t>(moved.slot)] = false;
                }
                ++botMovementFailures_;
                // A timeout is not just reported: the bot never reached its peek, so a restart is
                // scheduled with a delay of 2000.
                ReportBotSetupFailure(kSprayMoveTimedOutText);
                ScheduleRestart(Translate(kSprayMoveTargetStateInvalid), kSprayMoveTimeoutRestartMs,
                                false);
                return;
            }
        };
        error.clear();
        if (pathMovers_[slot].Start(request, error)) {
            for (SprayBotMovement& record : movingBots_) {
                // Only this bot's record gains the flag, and others keep what they had. The flag
                // makes the movement tick pass the record over and makes StopBotMovement stop the
                // slot's mover.
                record.userCommandDriven = record.userCommandDriven || record.bot == *live;
            }
            ++botMovementsStarted_;
            status_.movingBots = movingBots_.size();
            LogEvent("bot-movement-usercmd-started", entry.id);
            return true;
        }
        // A refused start is logged but not reported as a failure, because the record added in
        // step 7 serves the velocity writes just as well.
        LogEvent("bot-movement-usercmd-fallback", error);
    }
    // 9. Velocity writes, driven by the movement tick.
    const players::PlayerVector velocity =
        HorizontalVelocityToward(origin, entry.peek_position.position, speed);
    // The first velocity is written at once, so the bot does not stand still until the first tick.
    // On failure the text in error survives the stop, which uses an error of its own, and can be
    // reported afterwards.
    if (!SetBotVelocity(*live, velocity[0], velocity[1], error)) {
        StopBotMovement(movingBots_.size() - 1);
        ReportBotSetupFailure(error);
        return false;
    }
    ++botMovementsStarted_;
    status_.movingBots = movingBots_.size();
    ScheduleBotMovementTick();
    // The flag answers for both cases: a tick that was already running for another bot, which the
    // call above leaves alone, and one that was just scheduled.
    if (!botMovementTickActive_) {
        // Without its tick the bot would never move nor arrive: the peek fails instead.
        StopBotMovement(movingBots_.size() - 1);
        ReportBotSetupFailure(kSprayMoveSchedulingText);
        return false;
    }
    LogEvent("bot-movement-started", entry.id);
    return true;
}

void SprayControlModule::StopBotMovement(std::size_t index) noexcept {
    if (index >= movingBots_.size()) {
        return;
    }
    // A copy, not a reference: stopping the mover may change the list, and a reference into it
    // could then point at nothing.
    const SprayBotMovement record = movingBots_[index];
    const bool has_slot = players::IsPlayerSlot(record.bot.slot);
    if (has_slot) {
        const auto slot = static_cast<std::size_t>(record.bot.slot);
        // The mover is stopped only for a movement it drives. A bot moved by velocity has no part
        // in it.
        if (record.userCommandDriven) {
            pathMovers_[slot].Stop(kSprayMoveMoverStopReason);
        }
        botInputCrouch_[slot] = false;
    }
    if (players::PlayerService* const players = bindings_.players; players != nullptr) {
        std::string error;
        // Only a live bot is brought to a halt, by clearing both its own and its base velocity.
        // The results are ignored, because the record has to go whether or not the bot could be
        // stopped.
        if (SprayMoveLiveBot(*players, record.bot, error)) {
            static_cast<void>(SetBotVelocity(record.bot, 0.0F, 0.0F, error));
            static_cast<void>(players->ClearBaseVelocity(players::IdentityOf(record.bot), error));
        }
    }
    // The mover's stop may have reached back into the list: find the record again.
    for (std::size_t i = 0; i < movingBots_.size(); ++i) {
        if (movingBots_[i].bot == record.bot) {
            movingBots_.erase(movingBots_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    status_.movingBots = movingBots_.size();
}

void SprayControlModule::StopAllBotMovement() noexcept {
    while (!movingBots_.empty()) {
        // The count is compared so that each pass removes at least one record. If the stop left
        // the list as long as it was, the first record is erased directly; without that the loop
        // could run forever.
        const std::size_t before = movingBots_.size();
        StopBotMovement(0);
        if (movingBots_.size() == before) {
            movingBots_.erase(movingBots_.begin());
        }
    }
    // An id of 0 means that no task is scheduled. Resetting the id and the flag lets the next
    // velocity movement schedule a tick of its own.
    if (botMovementTaskId_ != 0) {
        static_cast<void>(scope_.TickTasks().Cancel(botMovementTaskId_));
    }
    botMovementTaskId_ = 0;
    botMovementTickActive_ = false;
    status_.movingBots = 0;
}

bool SprayControlModule::SetBotVelocity(const players::PlayerRef& bot, float vx, float vy,
                                        std::string& error) noexcept {
    error.clear();
    players::PlayerService* const players = bindings_.players;
    std::int32_t pawn = -1;
    // A value that is infinite or not a number is refused before it can reach the engine. All
    // refusals in this condition share one text, which replaces whatever a lookup had written.
    if (players == nullptr || !std::isfinite(vx) || !std::isfinite(vy) ||
        !players->ResolvePlayerObject(players::IdentityOf(bot), error) || players->IsHuman(bot) ||
        !players->GetPawnHandle(bot, pawn, error) || !players->LookupEntity(pawn)) {
        runtime::AssignErrorView(error, kSprayMoveVelocityText);
        return false;
    }
    // The vertical part is written as 0 each time, so this call also ends any rise or fall the bot
    // had.
    const players::PlayerVector velocity{vx, vy, 0.0F};
    return players->SetVelocity(players::IdentityOf(bot), velocity, error);
}

// ---- The movement tick ------------------------------------------------------------------------

void SprayControlModule::ScheduleBotMovementTick() noexcept {
    // One repeating task serves all moving bots, so a second call while it runs does nothing. With
    // an empty list there would be no work for it.
    if (botMovementTickActive_ || movingBots_.empty()) {
        return;
    }
    const std::uint64_t generation = sessionGeneration_;
    std::uint64_t task = 0;
    try {
        // The task carries the session generation it was scheduled in, which lets the tick notice
        // that its session is over. Storing the callback may allocate, and a failure there is
        // turned into task id 0.
        task = scope_.TickTasks().ScheduleEveryTicks(
            botMovementTickPeriod_, [this, generation]() { RunBotMovementTick(generation); });
    } catch (const std::bad_alloc&) {
        task = 0;
    }
    botMovementTaskId_ = task;
    // An id of 0 leaves the tick inactive, whether it came from the exception or from the
    // scheduler. StartBotMovement reads this flag to find out.
    botMovementTickActive_ = task != 0;
}

// One pass moves each velocity-driven bot one step. It reads the bot's position, lets
// StepSprayBotMovement choose phase and velocity, writes them back, and removes the record on
// arrival or failure.
void SprayControlModule::RunBotMovementTick(std::uint64_t sessionGeneration) noexcept {
    // 1.
    if (!sessionActive_ || sessionGeneration != sessionGeneration_ ||
        flowState_ != SprayFlowState::kWaveActive) {
        // This cancels the repeating task as well, so the end of a wave needs no separate step to
        // silence the tick.
        StopAllBotMovement();
        return;
    }
    // 2.
    const auto cancel = [this] {
        static_cast<void>(scope_.TickTasks().Cancel(botMovementTaskId_));
        botMovementTaskId_ = 0;
        botMovementTickActive_ = false;
    };
    if (movingBots_.empty()) {
        cancel();
        status_.movingBots = 0;
        return;
    }
    ++botMovementTickPasses_;
    players::PlayerService* const players = bindings_.players;
    // 3. A removed record leaves its index to the next one.
    std::size_t i = 0;
    while (i < movingBots_.size()) {
        // The reference is valid only until a record is erased. With A, B and C in the list and B
        // finished at index 1, C moves to index 1 and is taken next, which is why those branches
        // continue without raising i.
        SprayBotMovement& record = movingBots_[i];
        // The slot's mover steers these bots through their commands, and a velocity written here
        // would work against it. They still keep the list from being empty, so the tick goes on
        // while they move.
        if (record.userCommandDriven) {
            ++i;
            continue;
        }
        std::string error;
        std::optional<players::PlayerRef> live;
        players::PlayerVector origin{};
        // A record from another session or wave is not looked up at all. live stays empty, and the
        // record is stopped and counted as a failure below, without a report.
        const bool current = record.sessionGeneration == sessionGeneration_ &&
                             record.waveGeneration == waveGeneration_;
        if (current && players != nullptr) {
            live = SprayMoveLiveBot(*players, record.bot, error);
        }
        if (!live || !players->GetPosition(*live, origin, error)) {
            ++botMovementFailures_;
            StopBotMovement(i);
            continue;
        }
        // The step is computed from the record and the position just read. The phase and its tick
        // count have to be stored back, or the next pass would start from the same state again.
        const SprayBotMovementStep step = StepSprayBotMovement(record, origin);
        record.phase = step.phase;
        record.phaseTicks = step.phaseTicks;
        const players::PlayerIdentity identity = players::IdentityOf(*live);
        if (step.startCrouchInput) {
            record.crouchInputStarted = true;
            if (players::IsPlayerSlot(record.bot.slot)) {
                botInputCrouch_[static_cast<std::size_t>(record.bot.slot)] = true;
            }
            LogEvent("bot-crouch-input-started", {});
        }
        // The flag can only go up here: once crouch input has begun for this movement, a later
        // step that does not mention it cannot take it back.
        record.crouchInputStarted = record.crouchInputStarted || step.crouchInputStarted;
        // While settling, the bot is turned to its peek angles before it is reported as arrived,
        // so it already faces the right way when OnBotReachedPeek runs.
        if (step.settling) {
            static_cast<void>(players->SetViewAngles(*live, record.targetAngles, error));
            static_cast<void>(players->SetMoveType(identity, kSprayMoveWalk, error));
            LogEvent("bot-movement-settling", {});
        }
        if (!SetBotVelocity(*live, step.velocityX, step.velocityY, error)) {
            ++botMovementFailures_;
            const std::string failure = error;
            StopBotMovement(i);
            ReportBotSetupFailure(failure);
            continue;
        }
        if (step.completed) {
            static_cast<void>(players->ClearBaseVelocity(identity, error));
            static_cast<void>(players->SetMoveType(identity, kSprayMoveWalk, error));
            // The bot and its index are copied because the erase ends the record. It is erased
            // before the arrival is announced, so OnBotReachedPeek sees a list without this bot;
            // if that call shortens the list further, the loop condition catches it.
            const players::PlayerRef arrived = record.bot;
            const std::uint64_t index = record.scenarioBotIndex;
            movingBots_.erase(movingBots_.begin() + static_cast<std::ptrdiff_t>(i));
            ++botMovementsCompleted_;
            status_.movingBots = movingBots_.size();
            OnBotReachedPeek(arrived, index);
            LogEvent("bot-movement-completed", {});
            continue;
        }
        ++i;
    }
    // 4.
    status_.movingBots = movingBots_.size();
    // The flag is tested too, because a callback in the loop may have stopped all movement and
    // cancelled the task already.
    if (movingBots_.empty() && botMovementTickActive_) {
        cancel();
    }
}

// ---- The bot command override (slots 15 and 16) -------------------------------------------------

bool SprayControlModule::WantsBotUserCmdOverride(std::uint64_t pawn) {
    if (pawn == 0) {
        return false;
    }
    // This function only asks and changes nothing. It goes through the same sources as
    // OverrideBotUserCmd: movers, replays, the training player, then the bot rows. A source added
    // there must be added here too, or its commands may not be taken up for the override.
    for (const training::BotPathMovementService& mover : pathMovers_) {
        const std::optional<training::BotPathMovementState>& movement = mover.Movement();
        if (mover.IsActive() && movement && movement->mode == 1 &&
            SprayMoveKeyOf(movement->movementServices) == pawn) {
            return true;
        }
    }
    if (playbackGroup_.FindActive(
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(pawn))) != nullptr) {
        return true;
    }
    // Watching the movement keys is enough for a yes, although OverrideBotUserCmd has no branch
    // for that flag: it only works with the freeze and the attack lock.
    if (pawn == playerInput_.trainingIdentity.load() &&
        (playerInput_.watchMovementKeys.load() || playerInput_.freezeMovementInput.load() ||
         playerInput_.lockAttackInput.load())) {
        return true;
    }
    return botInputIndex_.Find(botInputPawns_, pawn) != kSprayBotInputNoRow;
}

// The steps build on each other: each may change the same snapshot, and the result says whether it
// counts as changed. The bot's row comes last and so works on the buttons the mover or the replay
// left.
bool SprayControlModule::OverrideBotUserCmd(std::uint64_t pawn,
                                            movement::UserCmdSnapshot& snapshot) {
    // 1.
    if (pawn == 0) {
        return false;
    }
    // The number is the address that SprayMoveKeyOf made a key of, turned back into a pointer for
    // the mover and the replay group.
    void* const services = reinterpret_cast<void*>(static_cast<std::uintptr_t>(pawn));
    bool answer = false;
    // 2. The first mover steering this bot by its commands.
    for (training::BotPathMovementService& mover : pathMovers_) {
        const std::optional<training::BotPathMovementState>& movement = mover.Movement();
        if (mover.IsActive() && movement && movement->mode == 1 &&
            SprayMoveKeyOf(movement->movementServices) == pawn) {
            std::string error;
            // The error is looked at apart from the answer, so a text is logged whatever the mover
            // returned. The break then leaves the command to one mover at most.
            answer = mover.ApplyBotUserCmd(services, snapshot, error);
            if (!error.empty()) {
                LogEvent("bot-point-usercmd-apply-failed", error);
            }
            break;
        }
    }
    // 3. The replay of this bot.
    if (training::BotReplayPlaybackService* const replay = playbackGroup_.FindActive(services);
        replay != nullptr) {
        const training::BotReplayUserCmdResult result = replay->ApplyBotUserCmd(services, snapshot);
        // A replay that applied nothing leaves the mover's answer standing. One that failed sets
        // it to false, whatever step 2 had found, and only the later steps can make it true again.
        answer = answer || result.applied;
        if (result.failed) {
            ++botReplayCommandFailures_;
            LogEvent("bot-replay-usercmd-apply-failed", result.error);
            answer = false;
        }
        // The count is refreshed after each replayed command, since that command may have been the
        // last of its recording.
        status_.replayingBots = playbackGroup_.CountActive();
    }
    // 4. The training player's own commands.
    if (pawn == playerInput_.trainingIdentity.load()) {
        // Both flags are read once into locals, so the suppression and the button stripping treat
        // this command alike even if a flag changes in between.
        const bool frozen = playerInput_.freezeMovementInput.load();
        const bool locked = playerInput_.lockAttackInput.load();
        if (frozen) {
            std::string error;
            // A failed suppression is kept as a flag and not logged here. The answer is true all
            // the same, and the buttons are still stripped below.
            if (!movement::UserCmd::SuppressMovement(snapshot.message, error)) {
                playerInput_.movementSuppressionFailed.store(true);
            }
            answer = true;
        }
        if (StripSprayPlayerButtons(frozen, locked, snapshot.buttons)) {
            answer = true;
        }
    }
    // 5. The bot's row.
    const std::size_t row = botInputIndex_.Find(botInputPawns_, pawn);
    if (row == kSprayBotInputNoRow) {
        return answer;
    }
    // The row's code, its crouch flag and the wave state together decide what happens to the
    // buttons, which are changed in place. This is where the crouch flag set by the movement code
    // takes effect.
    const SprayBotInputRowResult result = ApplySprayBotInputRow(
        botInputCodes_[row], botInputCrouch_[row], botInputWaveActive_, snapshot.buttons);
    if (result.attackSuppressed) {
        // The counter is a plain integer field, so it is raised through an atomic reference:
        // additions made at the same time in this way are not lost.
        std::atomic_ref<std::uint64_t>(suppressedBotAttacks_).fetch_add(1);
    }
    return answer || result.changed;
}

}  // namespace vorelix::spray
