// PreAimModule: what a kill of a target gives the training player: health by the player rule and
// full ammunition for the primary and the secondary weapon, staged on the module's operation
// queue so that the three writes land on three drain passes. A staged reward that drains after
// the practice restarted, completed or changed players does nothing; so the kill that completes
// a practice loses its staged rewards (only an unbound queue rewards it at once).

#include <array>
#include <span>
#include <string>

#include "os/clock.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"

namespace vorelix::preaim {
namespace {

// The identity a reward runs for: the bound training player's, or none.
players::PlayerIdentity KillRewardPlayer(const std::optional<PreAimTrainingPlayer>& player) {
    return player.has_value() ? player->identity : players::PlayerIdentity{};
}

}  // namespace

// Each step is queued as an operation of its own and carries the session, the cycle and the player
// as they were at the kill. The copies matter: read from the members at drain time, they would
// always match, and KillRewardCurrent could not tell an outdated reward from a current one.
void PreAimModule::ScheduleKillReward() noexcept {
    // 1.
    if (!operationQueue_.IsBound()) {
        ApplyKillRewardsNow();
        return;
    }
    // 2.
    const std::uint64_t session = state_.sessionId;
    const std::uint64_t cycle = cycleGeneration_;
    const players::PlayerIdentity player = KillRewardPlayer(trainingPlayer_);
    for (std::size_t k = 0; k < kPreAimKillRewardSteps.size(); ++k) {
        const PreAimKillRewardStep step = kPreAimKillRewardSteps[k].step;
        bool queued = false;
        try {
            queued = operationQueue_.Enqueue(kPreAimKillRewardSteps[k].operation,
                                             [this, session, cycle, player, step] {
                                                 if (KillRewardCurrent(session, cycle, player)) {
                                                     ApplyKillRewardStep(step);
                                                 }
                                             });
        } catch (const std::bad_alloc&) {
            queued = false;
        }
        // 3.
        if (!queued) {
            players::PlayerIdentity traced = player;
            TraceMarker("kill-reward-queue-failed", traced, 0, kPreAimKillRewardSteps[k].reason);
            // Starts at the step that could not be queued, not at the first. If k is 1, step 0
            // stays in the queue and steps 1 and 2 are applied now; starting at 0 would give the
            // first reward twice.
            for (std::size_t later = k; later < kPreAimKillRewardSteps.size(); ++later) {
                ApplyKillRewardStep(kPreAimKillRewardSteps[later].step);
            }
            return;
        }
    }
    // 4.
    players::PlayerIdentity traced = player;
    TraceMarker("kill-reward-queued", traced, 0, "staged");
}

// The player is compared by slot and by session id, because the slot alone may have passed to
// somebody else between the kill and the drain. With no player bound any more, the reward is
// dropped.
bool PreAimModule::KillRewardCurrent(std::uint64_t session_id, std::uint64_t cycle_generation,
                                     const players::PlayerIdentity& player) const noexcept {
    return IsCycleTaskCurrent(session_id, cycle_generation) && trainingPlayer_.has_value() &&
           trainingPlayer_->identity.slot == player.slot &&
           trainingPlayer_->identity.sessionId == player.sessionId;
}

// Runs inside the call that reports the kill, so nothing can have moved since and
// KillRewardCurrent is not asked. The steps run in the order of the table, as they would from the
// queue.
void PreAimModule::ApplyKillRewardsNow() noexcept {
    if (bindings_.players == nullptr || !trainingPlayer_.has_value()) {
        return;
    }
    const std::int64_t started = os::SteadyNowNs();
    for (const PreAimKillRewardStepName& step : kPreAimKillRewardSteps) {
        ApplyKillRewardStep(step.step);
    }
    players::PlayerIdentity traced = KillRewardPlayer(trainingPlayer_);
    // Forced, so with diagnostics on the total appears even when it took less than the 2 ms that
    // an ordinary duration line needs.
    TraceDuration("kill-reward", os::SteadyNowNs() - started, traced, 0, "sync-complete", true);
}

// There is no default branch, so a compiler with switch warnings on can point out a new step that
// has no case here.
void PreAimModule::ApplyKillRewardStep(PreAimKillRewardStep step) noexcept {
    switch (step) {
        case PreAimKillRewardStep::kHealth:
            ApplyKillRewardHealth();
            break;
        case PreAimKillRewardStep::kPrimaryAmmo:
            ApplyKillRewardPrimaryAmmo();
            break;
        case PreAimKillRewardStep::kSecondaryAmmo:
            ApplyKillRewardSecondaryAmmo();
            break;
    }
}

// The health is read when the step runs, not at the kill, because the player may have been hurt in
// between. The new value is worked out from this reading and the player rule, then written to the
// same identity.
void PreAimModule::ApplyKillRewardHealth() noexcept {
    players::PlayerService* service = bindings_.players;
    if (service == nullptr || !trainingPlayer_.has_value()) {
        return;
    }
    const players::PlayerIdentity bound = trainingPlayer_->identity;
    // 1.
    const std::int64_t started = os::SteadyNowNs();
    players::PlayerIdentity current;
    std::optional<std::int32_t> health;
    // Off the game thread or with the service not ready nothing is read; health then stays empty
    // and the step ends after its trace line.
    if (OnGameThread() && service->IsReady()) {
        current = service->CurrentIdentity(players::PlayerRef{bound.slot, bound.sessionId});
        players::PlayerEntities entities;
        std::string error;
        // The field is read as raw bytes into this variable, and the length of the span is its
        // size. Changing its type would change how many bytes are asked for.
        std::int32_t value = 0;
        // The order matters: the identity must be complete before its entities are resolved, and
        // the pawn must be resolved before its field is read. A value counts only if it also
        // passes the range check at the end.
        if (current.IsComplete() &&
            service->ResolvePlayerEntities(current, players::PlayerEntityMode::kPawn, entities,
                                           error) &&
            service->ReadSchemaField(
                players::player_field::kHealth, entities.pawn,
                std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&value), sizeof(value))) &&
            IsReadablePreAimKillRewardHealth(value)) {
            health = value;
        }
    }
    players::PlayerIdentity traced = bound;
    TraceDuration("kill-reward-player-lookup", os::SteadyNowNs() - started, traced, kNoTarget,
                  health.has_value() ? "health-read" : "player-missing", !health.has_value());
    // 2, 3.
    if (!health.has_value()) {
        return;
    }
    const std::optional<std::int32_t> after = PreAimKillRewardHealthAfterKill(playerRule_, *health);
    // An empty result means that this rule gives nothing at this health, so no write is made at
    // all.
    if (!after.has_value()) {
        return;
    }
    // 4.
    const std::int64_t write_started = os::SteadyNowNs();
    std::string error;
    // Uses the identity that the reading above was made for, so the value goes to the player it
    // was worked out from.
    const bool written = service->SetHealth(current, *after, error);
    TraceDuration(written ? "kill-reward-health" : "kill-reward-health-failed",
                  os::SteadyNowNs() - write_started, traced, kNoTarget, "health", !written);
}

void PreAimModule::ApplyKillRewardPrimaryAmmo() noexcept {
    ApplyKillRewardAmmo(training::WeaponSlot::kPrimary);
}

void PreAimModule::ApplyKillRewardSecondaryAmmo() noexcept {
    ApplyKillRewardAmmo(training::WeaponSlot::kSecondary);
}

// Shared by both weapon steps. The amounts come from the catalogue row of the weapon class in the
// loadout, the weapon itself from the stored handle. A player who is dead when the step runs gets
// nothing.
void PreAimModule::ApplyKillRewardAmmo(training::WeaponSlot slot) noexcept {
    players::PlayerService* service = bindings_.players;
    if (service == nullptr || !trainingPlayer_.has_value() || !OnGameThread() ||
        !service->IsReady()) {
        return;
    }
    // 1.
    const players::PlayerIdentity bound = trainingPlayer_->identity;
    const players::PlayerRef player{bound.slot, bound.sessionId};
    const players::PlayerIdentity current = service->CurrentIdentity(player);
    bool alive = false;
    std::string error;
    if (!current.IsComplete() || !service->IsAlive(player, alive, error) || !alive) {
        return;
    }
    // 2.
    const bool primary = slot == training::WeaponSlot::kPrimary;
    const std::string& weapon_class = primary ? loadout_.primaryWeapon : loadout_.secondaryWeapon;
    const std::optional<training::WeaponCatalogRow> row =
        training::WeaponCatalog::FindRow(slot, weapon_class);
    // Handle 0 belongs to the primary weapon and handle 1 to the secondary, matching the class
    // name chosen above.
    const std::int32_t weapon = loadout_.weaponHandles[primary ? 0 : 1];
    // Each part can be missing: the class may have no catalogue row, a negative handle stands for
    // no weapon, and a stored handle can outlast its entity, which is why it is looked up before
    // the write.
    if (!row.has_value() || weapon < 0 || !service->LookupEntity(weapon)) {
        return;
    }
    // 3.
    const std::int64_t started = os::SteadyNowNs();
    // Clip and reserve are set to the full amounts, not added to what is left, so two kills in
    // quick succession cannot give more than one full load.
    const bool refilled = service->SetWeaponAmmo(current, weapon, row->clip, row->reserve, error);
    std::string_view operation;
    if (primary) {
        operation = refilled ? "kill-reward-primary-ammo" : "kill-reward-primary-ammo-failed";
    } else {
        operation = refilled ? "kill-reward-secondary-ammo" : "kill-reward-secondary-ammo-failed";
    }
    players::PlayerIdentity traced = bound;
    TraceDuration(operation, os::SteadyNowNs() - started, traced, 0, weapon_class, !refilled);
}

}  // namespace vorelix::preaim
