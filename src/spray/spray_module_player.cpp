// SprayControlModule: the training player: his binding, and his preparation for a round in four
// stages that always run in this order (vitals, loadout, placement with the bots hidden, ready).
// A failed stage ends the preparation and undoes none before it. The vitals, loadout and
// placement stages time their main call on the steady clock and trace it as a step of stage
// "player"; a stage whose checks fail writes no trace.

#include <array>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/engine_service.h"
#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "spray/spray_control_module.h"
#include "training/loadout/training_player_loadout_service.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kSprayPlayerStage = "player";
constexpr std::string_view kSprayPlayerReason = "prepare-player";
// The live-player texts have two uses. A missing service or a bot writes them outright, while a
// failed live check writes them only if the failing call left the error empty, so a more exact
// text is kept.
constexpr std::string_view kSprayPlayerSetupLiveText =
    "SprayControl player setup requires a live human player.";
constexpr std::string_view kSprayPlayerVitalsLiveText =
    "SprayControl player vitals setup requires a live human player.";
constexpr std::string_view kSprayPlayerLoadoutLiveText =
    "SprayControl player loadout setup requires a live human player.";
constexpr std::string_view kSprayPlayerPlacementLiveText =
    "SprayControl player placement requires a live human player.";
constexpr std::string_view kSprayPlayerNoEngineLockText =
    "Spray player attack lock has no engine service.";
constexpr std::string_view kSprayPlayerStalePawnText = "SprayControl player pawn is stale.";
constexpr std::string_view kSprayPlayerAssaultSuit = "item_assaultsuit";
constexpr std::int32_t kSprayPlayerHealth = 100;
constexpr std::int32_t kSprayPlayerArmor = 100;

// Alive, with his Pawn (or, with `player_pawn`, his PlayerPawn) handle resolving to a live
// entity. False with the failing call's text, empty when the call wrote none.
bool SprayPlayerIsLiveWithPawn(players::PlayerService& players, const players::PlayerRef& player,
                               bool player_pawn, std::string& error) noexcept {
    // A successful read that says dead also returns false, and nothing is written to `error` here.
    // That is why the callers follow a false result with AssignErrorIfEmpty.
    bool alive = false;
    if (!players.IsAlive(player, alive, error) || !alive) {
        return false;
    }
    std::int32_t handle = -1;
    const bool read = player_pawn ? players.GetPlayerPawnHandle(player, handle, error)
                                  : players.GetPawnHandle(player, handle, error);
    // The handle is looked up only after a successful read, so the starting -1 never reaches
    // LookupEntity.
    return read && players.LookupEntity(handle);
}

// Nanoseconds since `start` on the steady clock.
std::int64_t SprayPlayerElapsed(std::int64_t start) noexcept {
    // The result is in nanoseconds: a start of 1,000 and a clock at 4,500 give 3,500.
    return os::SteadyNowNs() - start;
}

}  // namespace

// Keeps the bound player if he is still there, and otherwise binds a new one. `player` is written
// only on the two paths that return true. A false return can come after the old binding was
// already dropped, so callers cannot assume that the previous player is still bound.
bool SprayControlModule::BindTrainingPlayer(players::PlayerRef& player,
                                            std::string& error) noexcept {
    error.clear();
    players::PlayerService* service = bindings_.players;
    // 1.
    if (service == nullptr) {
        runtime::AssignErrorView(error, "SprayControl player lookup has no PlayerService.");
        return false;
    }
    // 2. The bound player while his slot still holds him, a human.
    if (trainingPlayer_.has_value() && trainingPlayer_->IsComplete()) {
        // The slot alone does not prove that it is the same player, because another may have taken
        // it. If slot 3 was bound with session 17 and now holds session 18, the comparison fails
        // and the search below runs.
        const std::optional<players::PlayerRef> current =
            service->LookupPlayerBySlot(trainingPlayer_->slot, error);
        if (current.has_value() && current->sessionId == trainingPlayer_->sessionId &&
            service->IsHuman(*current)) {
            player = *current;
            return true;
        }
        // The binding and its two status flags go together and before the search, so a failed
        // search leaves the module unbound and not tied to a player who left. The error is cleared
        // because a failed lookup of the old player is no failure of this call.
        trainingPlayer_.reset();
        status_.trainingPlayerBound = false;
        status_.playerPawnPrepared = false;
        error.clear();
    }
    // 3. Else the first connected human.
    const std::optional<players::PlayerRef> human = service->FindFirstHuman(error);
    if (!human.has_value()) {
        return false;
    }
    // The human found is turned into an identity and resolved again. The binding, the name and the
    // returned reference all come from that resolved object.
    const players::PlayerIdentity identity = service->CurrentIdentity(*human);
    const std::optional<players::PlayerRef> resolved =
        service->ResolvePlayerObject(identity, error);
    if (!resolved.has_value()) {
        return false;
    }
    void* pawn = nullptr;
    bool valid = false;
    // A call that succeeds can still report an invalid player, so both its result and `valid` are
    // tested. `pawn` only receives the output and is not used afterwards.
    if (!service->CheckPlayerValidity(identity, pawn, valid, error) || !valid ||
        service->IsBot(*resolved)) {
        return false;
    }
    // 4.
    std::string name;
    // A missing name does not stop the binding. Its error text goes to a separate string so that
    // `error` stays untouched on success, and the name is emptied in case the failed call left
    // something in it.
    std::string ignored;
    if (!service->GetPlayerName(*resolved, name, ignored)) {
        name.clear();
    }
    runtime::AssignErrorView(status_.playerName, name);
    // Stores the slot and session that step 2 compares on the next call.
    trainingPlayer_ = players::PlayerIdentity{resolved->slot, -1, resolved->sessionId};
    status_.trainingPlayerBound = true;
    // A new binding starts unprepared, and only MarkTrainingPlayerReady sets this flag to true.
    status_.playerPawnPrepared = false;
    LogEvent("player-bound", {});
    player = *resolved;
    return true;
}

// ---- The preparation and its stages ---------------------------------------------------------

bool SprayControlModule::PrepareTrainingPlayer(const players::PlayerRef& player,
                                               const content::SprayScenario& scenario,
                                               std::string& error) noexcept {
    error.clear();
    players::PlayerService* const players = bindings_.players;
    // 1.
    if (players == nullptr || bindings_.loadout == nullptr || players->IsBot(player)) {
        runtime::AssignErrorView(error, kSprayPlayerSetupLiveText);
        return false;
    }
    // 2. Nothing runs, the decal clean-up included, for a dead player or a stale pawn.
    if (!SprayPlayerIsLiveWithPawn(*players, player, false, error) ||
        !SprayPlayerIsLiveWithPawn(*players, player, true, error)) {
        runtime::AssignErrorIfEmpty(error, kSprayPlayerSetupLiveText);
        return false;
    }
    // 3. The round's decals never fail the preparation.
    if (bindings_.engine != nullptr) {
        // The clean-up has its own error string, so its failure is only logged. With no engine it
        // is skipped, but the preparation still fails later, when the vitals stage reaches the
        // attack lock.
        std::string decal_error;
        if (!bindings_.engine->SendDecalCleanup(static_cast<std::uint32_t>(player.slot),
                                                decal_error)) {
            LogEvent("round-decals-clear-failed", decal_error);
        }
    }
    // 4. to 6.
    training::TrainingPlayerLoadout loadout;
    // `loadout` carries the result of the loadout stage to the ready stage. `reused` is needed
    // only for the call, since the stage logs a reuse itself.
    bool reused = false;
    // The short-circuit keeps the stages in order and stops at the first failure, so `error` holds
    // the text of the stage that failed.
    if (!ApplyTrainingPlayerVitals(player, scenario, error) ||
        !ApplyTrainingPlayerLoadout(player, scenario, loadout, reused, error) ||
        !PlaceTrainingPlayer(player, scenario, error)) {
        return false;
    }
    // 7. A stale pawn at the ready stage is kept in the status, not reported here.
    MarkTrainingPlayerReady(player, loadout);
    return true;
}

// Holds the player still and locks his attack before setting health and armor. A failed freeze or
// lock therefore leaves his vitals as they were.
bool SprayControlModule::ApplyTrainingPlayerVitals(const players::PlayerRef& player,
                                                   const content::SprayScenario& scenario,
                                                   std::string& error) noexcept {
    error.clear();
    players::PlayerService* const players = bindings_.players;
    // 1., 2.
    if (players == nullptr || players->IsBot(player)) {
        runtime::AssignErrorView(error, kSprayPlayerVitalsLiveText);
        return false;
    }
    if (!SprayPlayerIsLiveWithPawn(*players, player, true, error)) {
        runtime::AssignErrorIfEmpty(error, kSprayPlayerVitalsLiveText);
        return false;
    }
    // 3., 4.
    ++status_.playerPreparations;
    if (!FreezeAndLockTrainingPlayer(player, error)) {
        return false;
    }
    // 5.
    const std::int64_t start = os::SteadyNowNs();
    const bool set = players->SetVitals(players::IdentityOf(player), kSprayPlayerHealth,
                                        kSprayPlayerArmor, true, error);
    TracePreparationStep("prepare.player.vitals", kSprayPlayerStage, "vitals",
                         SprayPlayerElapsed(start), set ? "ok" : "failed", kSprayPlayerReason,
                         scenario.id, &player, nullptr);
    return set;
}

// Equips the player and then locks his attack again. `loadout` is handed on to
// MarkTrainingPlayerReady, which records it for the next round.
bool SprayControlModule::ApplyTrainingPlayerLoadout(const players::PlayerRef& player,
                                                    const content::SprayScenario& scenario,
                                                    training::TrainingPlayerLoadout& loadout,
                                                    bool& reused, std::string& error) noexcept {
    // 1., 2.
    reused = false;
    error.clear();
    players::PlayerService* const players = bindings_.players;
    if (players == nullptr || bindings_.loadout == nullptr || players->IsBot(player)) {
        runtime::AssignErrorView(error, kSprayPlayerLoadoutLiveText);
        return false;
    }
    if (!SprayPlayerIsLiveWithPawn(*players, player, true, error)) {
        runtime::AssignErrorIfEmpty(error, kSprayPlayerLoadoutLiveText);
        return false;
    }
    // 3. The equipment of the last ready stage is offered for reuse.
    const std::int64_t start = os::SteadyNowNs();
    bool equipped = false;
    // Building the item string may allocate. The method is noexcept, so an escaping bad_alloc
    // would end the process; here it becomes an error text, and `equipped` stays false so the step
    // is traced as failed.
    try {
        const std::array<std::string, 1> extras = {std::string(kSprayPlayerAssaultSuit)};
        equipped = bindings_.loadout->ApplyLoadout(
            *players, players::IdentityOf(player), kName, training::WeaponSlot::kPrimary, extras,
            &trainingPlayerEquipment_, loadout, reused, error);
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, training::kTrainingLoadoutFailedError);
    }
    // Failure is tested first, so a call that set `reused` and then failed is still traced as
    // "failed".
    const std::string_view result = !equipped ? "failed" : reused ? "reused" : "applied";
    TracePreparationStep("prepare.player.loadout", kSprayPlayerStage, "loadout",
                         SprayPlayerElapsed(start), result, kSprayPlayerReason, scenario.id,
                         &player, nullptr);
    // 4.
    if (!equipped) {
        return false;
    }
    // 5.
    if (reused) {
        LogEvent("module-entry-loadout-reused", {});
    }
    // 6.
    return LockTrainingPlayerAttack(player, error);
}

// Moves the bots before the player, so any failure among them leaves him where he stood. Bots
// moved before the failure stay at the hide pose.
bool SprayControlModule::PlaceTrainingPlayer(const players::PlayerRef& player,
                                             const content::SprayScenario& scenario,
                                             std::string& error) noexcept {
    error.clear();
    players::PlayerService* const players = bindings_.players;
    // 1., 2.
    if (players == nullptr || players->IsBot(player)) {
        runtime::AssignErrorView(error, kSprayPlayerPlacementLiveText);
        return false;
    }
    if (!SprayPlayerIsLiveWithPawn(*players, player, false, error)) {
        runtime::AssignErrorIfEmpty(error, kSprayPlayerPlacementLiveText);
        return false;
    }
    // 3. Every live bot to the map's hide pose, out of the player's sight; not traced.
    error.clear();
    training::TrainingPose hide;
    // The pose is looked up by the map name in the status, which must be set by then. Without a
    // pose the stage ends before anyone is moved.
    if (!hidePositions_.FindGlobalHidePosition(status_.mapName, hide, error)) {
        return false;
    }
    std::vector<players::PlayerRef> listed;
    if (!players->ListPlayers(listed, error)) {
        return false;
    }
    for (const players::PlayerRef& other : listed) {
        // Skips all humans, the training player among them.
        if (!players->IsBot(other)) {
            continue;
        }
        bool alive = false;
        if (!players->IsAlive(other, alive, error)) {
            return false;
        }
        // Dead bots stay where they are and do not fail the stage, but a failed alive check or a
        // failed teleport ends it at once.
        if (alive && !players->TeleportWithAngles(players::IdentityOf(other), hide.position,
                                                  hide.angles, error)) {
            return false;
        }
    }
    // 4. The player at the scenario's spawn, looking its way.
    const std::int64_t start = os::SteadyNowNs();
    const training::TrainingPose& spawn = scenario.player_spawn;
    const bool placed = players->SnapViewAngles(player, spawn.position, spawn.angles, error);
    TracePreparationStep("prepare.player.teleport", kSprayPlayerStage, "teleport",
                         SprayPlayerElapsed(start), placed ? "ok" : "failed", kSprayPlayerReason,
                         scenario.id, &player, nullptr);
    return placed;
}

// Returns nothing: the outcome is left in playerPawnPrepared and lastPlayerSetupError. It must run
// after the loadout stage, because it pairs that stage's result with the pawn he has now.
void SprayControlModule::MarkTrainingPlayerReady(
    const players::PlayerRef& player, const training::TrainingPlayerLoadout& loadout) noexcept {
    // 1. His current PlayerPawn, through the controller's handle field.
    std::string error;
    players::PlayerEntities entities;
    // With no player service the call is skipped and `error` stays empty, so the stale-pawn text
    // is stored below.
    const bool resolved =
        bindings_.players != nullptr &&
        bindings_.players->ResolvePlayerEntities(
            players::IdentityOf(player), players::PlayerEntityMode::kPlayerPawn, entities, error);
    // 3.
    if (!resolved) {
        // This path leaves the equipment record of an earlier ready stage unchanged and does not
        // count a ready.
        status_.playerPawnPrepared = false;
        runtime::AssignErrorView(status_.lastPlayerSetupError, error.empty()
                                                                   ? kSprayPlayerStalePawnText
                                                                   : std::string_view(error));
        return;
    }
    // 2. What he holds now is offered to the next loadout stage.
    status_.playerPawnPrepared = true;
    status_.lastPlayerSetupError.clear();
    // Ties the loadout to both the identity and the pawn handle resolved just above, not to a
    // handle read before the loadout was applied.
    trainingPlayerEquipment_.Assign(players::IdentityOf(player), entities.playerPawnHandle,
                                    loadout);
    ++status_.playerReadies;
    LogEvent("player-ready", {});
}

// ---- Freeze and attack lock ------------------------------------------------------------------

bool SprayControlModule::FreezeAndLockTrainingPlayer(const players::PlayerRef& player,
                                                     std::string& error) noexcept {
    // The player service is dereferenced unchecked, so the caller must have ruled out null, as the
    // vitals stage does. If the freeze works and the lock fails, the freeze stays in place.
    error.clear();
    if (!movementFreeze_.Freeze(*bindings_.players, player, error)) {
        return false;
    }
    return LockTrainingPlayerAttack(player, error);
}

bool SprayControlModule::LockTrainingPlayerAttack(const players::PlayerRef& player,
                                                  std::string& error) noexcept {
    error.clear();
    // The engine is tested here because neither the vitals nor the loadout stage does so. The
    // player service is again the caller's to check.
    if (bindings_.engine == nullptr) {
        runtime::AssignErrorView(error, kSprayPlayerNoEngineLockText);
        return false;
    }
    return attackLock_.Apply(*bindings_.players, *bindings_.engine, player, error);
}

}  // namespace vorelix::spray
