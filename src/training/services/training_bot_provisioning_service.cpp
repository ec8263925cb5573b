/*
 * Puts a readiness check, a wait between bot additions and failure reporting in front of the
 * PlayerService calls that change training bots. Bind supplies the service pointer, without which
 * every operation is refused; Prepare supplies the owner printed in failure lines. Single-call
 * operations check readiness, forward to the service and, Respawn excepted, push the deadlines on
 * success, which RequestBot then waits for. EquipBot and PlaceBot check their target with
 * IsLiveBot, then run their steps through RunStep and stop at the first failing one, the money
 * step excepted; their result names that step, or kNone when the run finished.
 */
#include "training/services/training_bot_provisioning_service.h"

#include <algorithm>
#include <array>
#include <optional>

#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"

namespace vorelix::training {
namespace {

using OpKind = TrainingBotOperationKind;
using players::PlayerIdentity;
using players::PlayerRef;

constexpr const char* kProvisioningCheck = "TrainingBotProvisioningService";
constexpr std::string_view kNotSettled =
    "Training bot request is waiting for the bot world to settle.";
constexpr std::string_view kPlayerServiceNotReady =
    "Training Bot operations require a ready PlayerService.";
constexpr std::string_view kEquipTargetInvalid =
    "Training Bot equipment requires a live Bot Pawn and weapon.";
constexpr std::string_view kPlaceTargetInvalid = "Training Bot placement requires a live Bot Pawn.";

// Indexed by the enum's numeric value, so the order must match the enumerators: kGiveItem is 10
// and entry 10 is "give-item". A new kind needs its name at the same position and a larger array
// size.
constexpr std::array<std::string_view, 16> kKindNames = {
    "none",          "validate",       "request-bot", "kick-bot",
    "kick-all-bots", "switch-team",    "respawn",     "set-vitals",
    "set-money",     "remove-weapons", "give-item",   "set-ammo",
    "select-weapon", "set-move-type",  "teleport",    "set-crouching",
};

// Runs one step of EquipBot or PlaceBot, timed when the timer has a callback.
template <class Step>
bool RunStep(const TrainingBotStepTimer& timer, OpKind kind, Step&& step) noexcept {
    // Without a callback the step runs directly and the clock is not read.
    if (timer.callback == nullptr) {
        return step();
    }
    const std::int64_t start = os::SteadyNowNs();
    const bool ok = step();
    // Called before the caller looks at the result, so a failed step is reported too. A step
    // skipped by its flag does not reach RunStep and is not reported.
    timer.callback(timer.context, kind, os::SteadyNowNs() - start, ok);
    return ok;
}

}  // namespace

std::string_view TrainingBotOperationKindName(TrainingBotOperationKind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    // The underlying type is unsigned, so one upper bound check covers every value; a cast-in 16
    // or 200 gives "unknown" and does not read past the table.
    return index < kKindNames.size() ? kKindNames[index] : std::string_view("unknown");
}

void TrainingBotProvisioningService::Bind(players::PlayerService* players) noexcept {
    gameThread_.Bind();
    playerService_ = players;
}

void TrainingBotProvisioningService::Prepare(std::string_view owner, std::uint64_t session_id,
                                             bool switched_module) noexcept {
    gameThread_.Check(kProvisioningCheck);
    // The assignment may allocate and throw, and an exception leaving this noexcept function would
    // end the process. On failure the owner becomes empty and the start goes on.
    try {
        owner_.assign(owner);
    } catch (...) {
        owner_.clear();
    }
    sessionId_ = session_id;
    // A deadline that still lies ahead survives a new start, so restarting a module does not
    // shorten its wait. The shared deadline is not touched here.
    if (settleUntil_ <= os::SteadyNowNs()) {
        settleUntil_ = 0;
    }
    if (switched_module) {
        ExtendSettle(kSettleAfterSwitchNs);
    }
}

bool TrainingBotProvisioningService::IsPlayerServiceReady() const noexcept {
    // Asked anew on each call, as the service may become ready or stop being ready after Bind.
    return playerService_ != nullptr && playerService_->GetStatus().ready;
}

bool TrainingBotProvisioningService::RequirePlayerService(std::string& error) const noexcept {
    // Cleared on success as well, so stale text from an earlier call does not remain. The
    // operations chain this with && before using playerService_, which keeps a null pointer from
    // being dereferenced.
    error.clear();
    if (IsPlayerServiceReady()) {
        return true;
    }
    runtime::AssignErrorView(error, kPlayerServiceNotReady);
    return false;
}

bool TrainingBotProvisioningService::IsBotWorldSettled() const noexcept {
    gameThread_.Check(kProvisioningCheck);
    return IsPlayerServiceReady() && RemainingSettleTime() == 0;
}

std::int64_t TrainingBotProvisioningService::RemainingSettleTime() const noexcept {
    gameThread_.Check(kProvisioningCheck);
    // The later deadline decides: with own at 1000 ms, shared at 1200 ms and now at 1100 ms, 100
    // ms remain. At exactly 1200 ms the result is 0 and the world counts as settled.
    const std::int64_t until = std::max(settleUntil_, sharedSettleUntil_);
    const std::int64_t now = os::SteadyNowNs();
    return until > now ? until - now : 0;
}

void TrainingBotProvisioningService::ExtendSettle(std::int64_t duration_ns) noexcept {
    const std::int64_t until = os::SteadyNowNs() + duration_ns;
    // Taking the maximum keeps a short extension from cutting a longer one. After a switch at 0 ms
    // the deadline is 500 ms; a kick at 100 ms proposes 350 ms and changes nothing, while one at
    // 400 ms moves it to 650 ms.
    sharedSettleUntil_ = std::max(sharedSettleUntil_, until);
    settleUntil_ = std::max(settleUntil_, until);
}

void TrainingBotProvisioningService::PrintFailure(std::string_view event, std::string_view reason,
                                                  std::int32_t slot, std::int32_t user_id,
                                                  std::uint64_t session) const noexcept {
    // The views need not end in a null character, so their lengths are passed through %.*s; the
    // owner is a std::string and can use plain %s.
    runtime::Log::Printf(
        "[VORELIX] bot provisioning failed event=%.*s owner=%s reason=%.*s slot=%d userId=%d "
        "session=%llu\n",
        static_cast<int>(event.size()), event.data(), owner_.c_str(),
        static_cast<int>(reason.size()), reason.data(), slot, user_id,
        static_cast<unsigned long long>(session));
}

TrainingBotOperationResult TrainingBotProvisioningService::RequestBot(players::PlayerTeam team,
                                                                      std::string_view reason,
                                                                      std::string& error) noexcept {
    gameThread_.Check(kProvisioningCheck);
    // This also fails when no ready service is bound, so that case gets the waiting text here too,
    // and no failure line is printed.
    if (!IsBotWorldSettled()) {
        runtime::AssignErrorView(error, kNotSettled);
        return {false, OpKind::kRequestBot, -1};
    }
    const bool ok = RequirePlayerService(error) && playerService_->AddBot(team, error);
    if (ok) {
        // One successful request holds back the next, from this or another instance: adding five
        // bots in a row takes at least four waits of 250 ms, one second in all. A failed request
        // leaves the deadlines alone and can be repeated at once.
        ExtendSettle(kSettleAfterOperationNs);
    } else {
        // No bot exists yet to identify, so slot and user id are -1 and the session is 0.
        PrintFailure("bot-provision-request-failed", reason, -1, -1, 0);
    }
    return {ok, OpKind::kRequestBot, -1};
}

TrainingBotOperationResult TrainingBotProvisioningService::KickBot(const PlayerIdentity& bot,
                                                                   std::string& error) noexcept {
    gameThread_.Check(kProvisioningCheck);
    const bool ok = RequirePlayerService(error) && playerService_->KickBot(bot, error);
    if (ok) {
        // The kick itself did not wait, but a RequestBot that follows it must.
        ExtendSettle(kSettleAfterOperationNs);
    } else {
        PrintFailure("bot-provision-kick-failed", "kick-bot", bot.slot, bot.userId, bot.sessionId);
    }
    return {ok, OpKind::kKickBot, -1};
}

TrainingBotOperationResult TrainingBotProvisioningService::KickAllBots(
    std::string& error) noexcept {
    gameThread_.Check(kProvisioningCheck);
    const bool ok = RequirePlayerService(error) && playerService_->KickAllBots(error);
    if (ok) {
        ExtendSettle(kSettleAfterOperationNs);
    } else {
        PrintFailure("bot-provision-kick-all-failed", "kick-all-bots", -1, -1, 0);
    }
    return {ok, OpKind::kKickAllBots, -1};
}

TrainingBotOperationResult TrainingBotProvisioningService::SwitchTeam(const PlayerIdentity& bot,
                                                                      players::PlayerTeam team,
                                                                      std::string& error) noexcept {
    gameThread_.Check(kProvisioningCheck);
    const bool ok = RequirePlayerService(error) && playerService_->SwitchTeam(bot, team, error);
    if (ok) {
        ExtendSettle(kSettleAfterOperationNs);
    } else {
        PrintFailure("bot-provision-switch-team-failed", "switch-team", bot.slot, bot.userId,
                     bot.sessionId);
    }
    return {ok, OpKind::kSwitchTeam, -1};
}

TrainingBotOperationResult TrainingBotProvisioningService::Respawn(const PlayerIdentity& bot,
                                                                   std::string& error) noexcept {
    gameThread_.Check(kProvisioningCheck);
    const bool ok =
        RequirePlayerService(error) && playerService_->Respawn(players::RefOf(bot), error);
    // Success has no branch here: a respawn leaves the deadlines as they are, so it does not delay
    // a later bot request.
    if (!ok) {
        PrintFailure("bot-provision-respawn-failed", "respawn", bot.slot, bot.userId,
                     bot.sessionId);
    }
    return {ok, OpKind::kRespawn, -1};
}

// Dereferences playerService_ unchecked, so callers must have passed RequirePlayerService first.
bool TrainingBotProvisioningService::IsLiveBot(const PlayerIdentity& bot,
                                               bool player_pawn) const noexcept {
    if (!bot.IsComplete()) {
        return false;
    }
    // Collects the lookups' error texts and drops them; the caller reports one sentence of its own
    // for every reason of refusal.
    std::string scratch;
    const std::optional<PlayerRef> player = playerService_->LookupPlayerBySlot(bot.slot, scratch);
    // The session comparison catches a reused slot: an identity for slot 3, session 7 is refused
    // once slot 3 holds session 9, so the steps do not hit its new occupant.
    if (!player || player->sessionId != bot.sessionId || playerService_->IsHuman(*player)) {
        return false;
    }
    bool alive = false;
    // The return value tells whether the state could be read, `alive` what it is; both must be
    // true.
    if (!playerService_->IsAlive(*player, alive, scratch) || !alive) {
        return false;
    }
    // The handle is not used; what counts is whether the lookup succeeds.
    std::int32_t pawn = -1;
    return player_pawn ? playerService_->GetPlayerPawnHandle(*player, pawn, scratch)
                       : playerService_->GetPawnHandle(*player, pawn, scratch);
}

TrainingBotOperationResult TrainingBotProvisioningService::EquipBot(
    const PlayerIdentity& bot, const TrainingBotEquipment& equipment, std::string& error,
    const TrainingBotStepTimer& timer) noexcept {
    gameThread_.Check(kProvisioningCheck);
    if (!RequirePlayerService(error)) {
        return {false, OpKind::kValidate, -1};
    }
    // An empty weapon class is refused before the first step, so the bot is unchanged and the
    // timer hears nothing.
    if (!IsLiveBot(bot, true) || equipment.weaponClass.empty()) {
        runtime::AssignErrorView(error, kEquipTargetInvalid);
        return {false, OpKind::kValidate, -1};
    }
    players::PlayerService& players = *playerService_;
    const auto failed = [](OpKind kind) { return TrainingBotOperationResult{false, kind, -1}; };

    // The flag is tested first, so a step that was not asked for is neither run nor counted as a
    // failure.
    if (equipment.applyVitals && !RunStep(timer, OpKind::kSetVitals, [&] {
            return players.SetVitals(bot, equipment.health, equipment.armor, equipment.helmet,
                                     error);
        })) {
        return failed(OpKind::kSetVitals);
    }
    if (equipment.applyMoney) {
        // Reported to the timer only: the bot is equipped all the same.
        std::string scratch;
        // Uses its own error text, so a failed money step leaves no message in `error` beside a
        // successful result.
        static_cast<void>(RunStep(timer, OpKind::kSetMoney, [&] {
            return players.SetMoney(bot, static_cast<std::uint32_t>(equipment.money), scratch);
        }));
    }
    // Must come before the give step, or it would strip the weapon just given.
    if (equipment.removeWeapons && !RunStep(timer, OpKind::kRemoveWeapons,
                                            [&] { return players.RemoveWeapons(bot, error); })) {
        return failed(OpKind::kRemoveWeapons);
    }
    // Declared outside the step because the ammunition and selection steps and the final result
    // need the handle.
    std::int32_t weapon = -1;
    if (!RunStep(timer, OpKind::kGiveItem, [&] {
            const std::optional<std::int32_t> given =
                players.GiveNamedItem(bot, equipment.weaponClass, error);
            weapon = given.value_or(-1);
            return given.has_value();
        })) {
        return failed(OpKind::kGiveItem);
    }
    // Not optional, and it needs the handle from the give step. If it fails, the bot keeps the new
    // weapon, but the result holds -1 in place of its handle.
    if (!RunStep(timer, OpKind::kSetAmmo, [&] {
            return players.SetWeaponAmmo(bot, weapon, equipment.clip, equipment.reserve, error);
        })) {
        return failed(OpKind::kSetAmmo);
    }
    if (equipment.selectWeapon && !RunStep(timer, OpKind::kSelectWeapon, [&] {
            return players.SelectWeapon(bot, weapon, error);
        })) {
        return failed(OpKind::kSelectWeapon);
    }
    if (equipment.applyMoveType && !RunStep(timer, OpKind::kSetMoveType, [&] {
            return players.SetMoveType(bot, equipment.moveType, error);
        })) {
        return failed(OpKind::kSetMoveType);
    }
    return {true, OpKind::kNone, weapon};
}

TrainingBotOperationResult TrainingBotProvisioningService::PlaceBot(
    const PlayerIdentity& bot, const TrainingBotPlacement& placement, std::string& error,
    const TrainingBotStepTimer& timer) noexcept {
    gameThread_.Check(kProvisioningCheck);
    if (!RequirePlayerService(error)) {
        return {false, OpKind::kValidate, -1};
    }
    // Asks for a Pawn where EquipBot asks for a PlayerPawn.
    if (!IsLiveBot(bot, false)) {
        runtime::AssignErrorView(error, kPlaceTargetInvalid);
        return {false, OpKind::kValidate, -1};
    }
    players::PlayerService& players = *playerService_;
    const auto failed = [](OpKind kind) { return TrainingBotOperationResult{false, kind, -1}; };

    if (placement.applyMoveType && !RunStep(timer, OpKind::kSetMoveType, [&] {
            return players.SetMoveType(bot, placement.moveType, error);
        })) {
        return failed(OpKind::kSetMoveType);
    }
    // Two flags choose among four teleport calls. Whichever is taken, the whole block counts as
    // one step with one duration for the timer.
    if (!RunStep(timer, OpKind::kTeleport, [&] {
            if (placement.teleportWithAngles) {
                return placement.withVelocity
                           ? players.Teleport(bot, placement.position, placement.angles,
                                              placement.velocity, error)
                           : players.TeleportWithAngles(bot, placement.position, placement.angles,
                                                        error);
            }
            const bool moved = placement.withVelocity
                                   ? players.TeleportPositionWithVelocity(bot, placement.position,
                                                                          placement.velocity, error)
                                   : players.TeleportPosition(bot, placement.position, error);
            // The view angles are written only after a successful move. If writing them fails, the
            // result says kTeleport although the bot already stands at the new position.
            return moved && players.SetViewAngles(players::RefOf(bot), placement.angles, error);
        })) {
        return failed(OpKind::kTeleport);
    }
    if (placement.applyCrouch && !RunStep(timer, OpKind::kSetCrouching, [&] {
            return players.SetCrouchState(bot, placement.crouching, error);
        })) {
        return failed(OpKind::kSetCrouching);
    }
    return {true, OpKind::kNone, -1};
}

}  // namespace vorelix::training
