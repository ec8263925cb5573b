// PreAimModule: the training player's loadout: the module's copy of the Prefire choices, the
// preload before the entry countdown (with armour), its reuse at the setup, a slot's weapon
// replaced, and the equipment panel's pick with its roll-back. The choices themselves are the
// shared TrainingPlayerLoadoutService's, under the module name "PreAim".

#include <string>

#include "os/clock.h"
#include "players/player_service.h"
#include "preaim/pre_aim_module.h"
#include "runtime/assign_error.h"
#include "training/loadout/equipment_player_check.h"
#include "training/loadout/training_player_loadout_service.h"

namespace vorelix::preaim {
namespace {

// Gives the training player his weapons and records what he was given, so that the setup after a
// countdown can reuse the preload. Names are kept twice, in loadout_ and in trainingPlayer_,
// together with the weapon handles and the pawn that received them. BuildPreloadSnapshot offers
// that record to the loadout service only while both copies agree and the entities still exist. An
// equipment pick goes through the same record: the choice is stored, the names are synced, the
// weapon is replaced, and a reported failure puts the stored choice back.
constexpr std::int32_t kLoadoutArmor = 100;

constexpr std::string_view kLoadoutServiceText = "Prefire player loadout service is unavailable.";
constexpr std::string_view kLoadoutSyncText = "Prefire player loadout sync failed.";
constexpr std::string_view kLoadoutAllocationText = "Prefire player loadout allocation failed.";
constexpr std::string_view kNoCurrentHumanText =
    "Prefire player loadout has no current human player.";
constexpr std::string_view kLivePawnText = "Prefire player loadout requires a live PlayerPawn.";
constexpr std::string_view kActivePlayerText =
    "Prefire player loadout requires an active training player.";
constexpr std::string_view kLiveHumanText = "Prefire player loadout requires a live human player.";
constexpr std::string_view kLoadoutFailedText = "Prefire player loadout failed.";
constexpr std::string_view kEquipmentPlayerText =
    "Prefire equipment requires the active training player.";
constexpr std::string_view kEquipmentLiveText = "Prefire equipment requires a live human player.";
constexpr std::string_view kEquipmentRefusedText =
    "Prefire equipment selection is not available for this module.";
constexpr std::string_view kEquipmentFailedText = "Prefire equipment selection failed.";

// Values other than 1 and 2 mean primary, so the resting pendingSlot of 0 does as well.
// SelectEquipment casts a WeaponSlot to a number that ends up here, which holds only while
// kSecondary is 1 and kKnife is 2.
training::WeaponSlot WeaponSlotOf(std::uint8_t slot_kind) noexcept {
    switch (slot_kind) {
        case 1:
            return training::WeaponSlot::kSecondary;
        case 2:
            return training::WeaponSlot::kKnife;
        default:
            return training::WeaponSlot::kPrimary;
    }
}

}  // namespace

// Copies the service's normalized weapon names into loadout_; it gives the player nothing. The
// caller decides with keep_preload whether the recorded handles stay.
bool PreAimModule::ApplyPlayerLoadout(std::string& error, bool keep_preload) noexcept {
    // 1.
    error.clear();
    if (bindings_.loadout == nullptr) {
        runtime::AssignErrorView(error, kLoadoutServiceText);
        return false;
    }
    try {
        // 2, 3.
        training::TrainingLoadoutWeapons weapons = bindings_.loadout->NormalizeForModule(kName);
        loadout_.primaryWeapon = std::move(weapons.primary);
        // A choice without a secondary is stored under the default name, so after this sync the
        // field holds a name in either case.
        loadout_.secondaryWeapon = weapons.secondary.has_value()
                                       ? std::move(*weapons.secondary)
                                       : std::string(PreAimPlayerLoadout::kDefaultSecondary);
        loadout_.knifeWeapon = std::move(weapons.knife);
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kLoadoutSyncText);
        return false;
    }
    // 4, 5.
    if (!keep_preload) {
        // The names may have changed, so handles recorded under the old ones are dropped, and the
        // next setup cannot offer them for reuse.
        ResetPreloadedLoadout();
    }
    return true;
}

// Empties the record but leaves the names in loadout_ alone. The cleared names in trainingPlayer_
// then differ from those, which is enough for BuildPreloadSnapshot to refuse.
void PreAimModule::ResetPreloadedLoadout() noexcept {
    loadout_.weaponHandles.fill(-1);
    if (trainingPlayer_.has_value()) {
        trainingPlayer_->loadoutPawnHandle = -1;
        trainingPlayer_->primary.clear();
        trainingPlayer_->secondary.clear();
        trainingPlayer_->knife.clear();
    }
}

// Writes the same names to both copies, which BuildPreloadSnapshot later compares. When no
// secondary was given, missing_secondary decides the name: the preload passes the default, the
// other callers an empty one, which the snapshot turns back into no secondary.
bool PreAimModule::KeepGivenLoadout(const training::TrainingPlayerLoadout& given,
                                    std::int32_t pawn_handle,
                                    std::string_view missing_secondary) noexcept {
    // The order is primary, secondary, knife, and BuildPreloadSnapshot reads the handles by the
    // same positions 0, 1 and 2.
    loadout_.weaponHandles = {given.primaryHandle, given.secondaryHandle, given.knifeHandle};
    try {
        loadout_.primaryWeapon = given.weapons.primary;
        loadout_.secondaryWeapon = given.weapons.secondary.has_value()
                                       ? *given.weapons.secondary
                                       : std::string(missing_secondary);
        loadout_.knifeWeapon = given.weapons.knife;
        if (trainingPlayer_.has_value()) {
            trainingPlayer_->loadoutPawnHandle = pawn_handle;
            trainingPlayer_->primary = loadout_.primaryWeapon;
            trainingPlayer_->secondary = loadout_.secondaryWeapon;
            trainingPlayer_->knife = loadout_.knifeWeapon;
        }
    } catch (const std::bad_alloc&) {
        // By now the handles and perhaps some names are written, so the whole record is dropped;
        // half of it must not be offered as a preload.
        ResetPreloadedLoadout();
        return false;
    }
    return true;
}

// Arms the player while the countdown runs, so that the setup can find the weapons already there.
// It returns nothing, and its failures are only traced: the countdown goes on either way.
void PreAimModule::PreloadEntryLoadout(const players::PlayerIdentity& player) noexcept {
    // 1. Any of these missing: no preload; the setup gives the loadout anyway.
    players::PlayerService* service = bindings_.players;
    const players::PlayerRef ref{player.slot, player.sessionId};
    std::string error;
    bool alive = false;
    std::uint8_t team = 0;
    std::int32_t pawn = -1;
    const players::PlayerSession* session =
        service != nullptr && OnGameThread() ? service->GetSession(player.slot) : nullptr;
    // The order matters: service is tested before the calls through it, and the pawn handle is
    // filled before it is looked up. The training player must already be this one, because the
    // record is stored with him.
    if (!state_.sessionActive || service == nullptr || bindings_.loadout == nullptr ||
        bindings_.entitySystem == nullptr || !player.IsComplete() || session == nullptr ||
        !session->registered || session->sessionId != player.sessionId || service->IsBot(ref) ||
        !service->IsAlive(ref, alive, error) || !alive ||
        !service->GetPlayerPawnHandle(ref, pawn, error) || !service->LookupEntity(pawn) ||
        !service->GetTeam(ref, team, error) || !players::IsPlayingTeam(team) ||
        !trainingPlayer_.has_value() || !IsTrainingPlayer(ref)) {
        return;
    }
    // 2.
    training::TrainingPlayerLoadout given;
    // The pawn handle was read before the weapons are given and is stored with them, so the setup
    // can tell whether he still has the same pawn.
    if (!bindings_.loadout->GiveLoadout(*service, player, kName, training::WeaponSlot::kPrimary, {},
                                        given, error)) {
        TracePlayerEvent("module-entry-loadout-preload-failed", error);
        return;
    }
    // 3.
    if (!service->SetArmor(player, kLoadoutArmor, error)) {
        // The weapons have been given by now, but this return skips the record, so the setup will
        // not treat them as a preload.
        TracePlayerEvent("module-entry-loadout-preload-failed", error);
        return;
    }
    // 4, 5.
    if (!KeepGivenLoadout(given, pawn, PreAimPlayerLoadout::kDefaultSecondary)) {
        TracePlayerEvent("module-entry-loadout-preload-failed", kLoadoutAllocationText);
        return;
    }
    TracePlayerEvent("module-entry-loadout-preloaded", {});
    // A degraded knife subclass does not count as a failure: the loadout is kept as recorded and
    // the reason goes to the trace.
    if (given.knifeSubclassDegraded) {
        TracePlayerEvent("module-entry-loadout-knife-subclass-degraded", given.knifeSubclassError);
    }
}

// Turns the record into a snapshot, or returns false if any part of it no longer fits. False is an
// ordinary answer here, not an error: the callers then pass null to the service.
bool PreAimModule::BuildPreloadSnapshot(const players::PlayerIdentity& player,
                                        std::int32_t pawn_handle,
                                        training::TrainingEquipmentSnapshot& snapshot) noexcept {
    players::PlayerService* service = bindings_.players;
    if (service == nullptr || !trainingPlayer_.has_value()) {
        return false;
    }
    const PreAimTrainingPlayer& record = *trainingPlayer_;
    const auto& handles = loadout_.weaponHandles;
    // The pawn must be the one that received the weapons: recorded on pawn 1201 and now on 1342
    // after a respawn, the preload is refused. All three weapon handles must resolve, the
    // secondary's included, and the names must match in both copies.
    if (record.identity.slot != player.slot || record.identity.sessionId != player.sessionId ||
        !service->IsHuman(players::PlayerRef{player.slot, player.sessionId}) ||
        !service->LookupEntity(handles[0]) || !service->LookupEntity(handles[1]) ||
        !service->LookupEntity(handles[2]) || !service->LookupEntity(record.loadoutPawnHandle) ||
        !service->LookupEntity(pawn_handle) || record.loadoutPawnHandle != pawn_handle ||
        record.primary != loadout_.primaryWeapon || record.secondary != loadout_.secondaryWeapon ||
        record.knife != loadout_.knifeWeapon) {
        return false;
    }
    try {
        snapshot.player = player;
        snapshot.pawnHandle = pawn_handle;
        snapshot.weapons.primary = record.primary;
        // An empty name means that no secondary was given, so the optional stays unset instead of
        // holding an empty class.
        if (!record.secondary.empty()) {
            snapshot.weapons.secondary = record.secondary;
        }
        snapshot.weapons.knife = record.knife;
        snapshot.primaryHandle = handles[0];
        snapshot.secondaryHandle = handles[1];
        snapshot.knifeHandle = handles[2];
    } catch (const std::bad_alloc&) {
        // Clears what was copied before the allocation failed, so the caller is not left with a
        // partly filled snapshot.
        snapshot = training::TrainingEquipmentSnapshot{};
        return false;
    }
    return true;
}

// The setup's way to the weapons. Whether they are reused or given again, armour is set last, so a
// preloaded player who lost some during the countdown is back at 100 when this succeeds.
bool PreAimModule::ApplyOrReusePreloadedLoadout(const players::PlayerIdentity& player,
                                                std::string& error) noexcept {
    // 1.
    error.clear();
    players::PlayerService* service = bindings_.players;
    const players::PlayerRef ref{player.slot, player.sessionId};
    // The identity passed in must be complete and match the bound player in slot and session, so
    // weapons never go to someone who has taken over the slot.
    if (service == nullptr || bindings_.loadout == nullptr || !trainingPlayer_.has_value() ||
        !service->IsHuman(ref) || !player.IsComplete() || !trainingPlayer_->identity.IsComplete() ||
        trainingPlayer_->identity.slot != player.slot ||
        trainingPlayer_->identity.sessionId != player.sessionId || service->IsBot(ref)) {
        runtime::AssignErrorView(error, kNoCurrentHumanText);
        return false;
    }
    // 2.
    bool alive = false;
    std::int32_t pawn = -1;
    if (!service->IsAlive(ref, alive, error) || !alive ||
        !service->GetPlayerPawnHandle(ref, pawn, error)) {
        // For a player who is simply dead the query succeeds and may leave no text, so the general
        // one is filled in; a text from a failed query is kept.
        runtime::AssignErrorIfEmpty(error, kLivePawnText);
        return false;
    }
    // 3, 4. The duration lines are written whenever diagnostics are on.
    training::TrainingEquipmentSnapshot snapshot;
    // The snapshot is just an offer. The service makes the choice and reports it through reused,
    // which selects the reason in the trace below.
    const bool offered = BuildPreloadSnapshot(player, pawn, snapshot);
    training::TrainingPlayerLoadout given;
    bool reused = false;
    players::PlayerIdentity traced = player;
    const std::int64_t started = os::SteadyNowNs();
    const bool applied =
        bindings_.loadout->ApplyLoadout(*service, player, kName, WeaponSlotOf(loadout_.pendingSlot),
                                        {}, offered ? &snapshot : nullptr, given, reused, error);
    if (!applied) {
        TraceDuration("player-loadout-failed", os::SteadyNowNs() - started, traced, kNoTarget,
                      "apply-or-reuse-preload", true);
        // Leaves the recorded handles and names as they were, since nothing from this attempt has
        // been stored yet.
        return false;
    }
    TraceDuration("player-loadout", os::SteadyNowNs() - started, traced, kNoTarget,
                  reused ? "reused-preload" : "applied-loadout", true);
    // 5.
    if (!KeepGivenLoadout(given, pawn, {})) {
        // KeepGivenLoadout has dropped the record, so the call fails although the service has
        // given the weapons, and a later attempt will not find them as a preload.
        runtime::AssignErrorView(error, kLoadoutAllocationText);
        return false;
    }
    if (given.knifeSubclassDegraded) {
        TracePlayerEvent("player-knife-subclass-degraded", given.knifeSubclassError);
    }
    // 6.
    return service->SetArmor(player, kLoadoutArmor, error);
}

// Without a slot the whole loadout is applied, through the preload if it still fits, and armour is
// set. With a slot only that weapon is replaced and the armour stays as it is.
bool PreAimModule::ApplyTrainingPlayerLoadout(std::optional<std::uint8_t> slot_kind,
                                              std::string& error) noexcept {
    // 1.
    error.clear();
    if (slot_kind.has_value()) {
        // ApplyOrReusePreloadedLoadout passes this slot to the service. The early return below
        // keeps it: a request for 1 without a training player makes the next setup pass
        // kSecondary.
        loadout_.pendingSlot = *slot_kind;
    }
    // 2.
    players::PlayerService* service = bindings_.players;
    if (!state_.sessionActive || service == nullptr || bindings_.loadout == nullptr ||
        !trainingPlayer_.has_value()) {
        runtime::AssignErrorView(error, kActivePlayerText);
        return false;
    }
    const players::PlayerIdentity player = trainingPlayer_->identity;
    const players::PlayerRef ref{player.slot, player.sessionId};
    bool applied = false;
    // 3.
    bool alive = false;
    // The stored identity is resolved again because he may have left or died since he was bound.
    // The first test that fails ends the chain, so error holds no text from a later one.
    if (service->ResolvePlayerObject(player, error).has_value() && IsTrainingPlayer(ref) &&
        service->IsAlive(ref, alive, error) && alive) {
        if (!slot_kind.has_value()) {
            // 4.
            applied = ApplyOrReusePreloadedLoadout(player, error);
            if (applied) {
                state_.entryStatusText.clear();
                TracePlayerEvent("player-loadout-applied", {});
            }
        } else {
            // 5.
            std::int32_t pawn = -1;
            training::TrainingEquipmentSnapshot snapshot;
            training::TrainingPlayerLoadout given;
            // The handle is read first because the snapshot is checked against it; if that read
            // fails, nothing is replaced.
            applied = service->GetPlayerPawnHandle(ref, pawn, error) &&
                      bindings_.loadout->ReplaceSlotWeapon(
                          *service, player, kName, WeaponSlotOf(*slot_kind),
                          BuildPreloadSnapshot(player, pawn, snapshot) ? &snapshot : nullptr, given,
                          error);
            if (applied && !KeepGivenLoadout(given, pawn, {})) {
                // A replacement that could not be recorded counts as a failure, so SelectEquipment
                // puts the stored choice back.
                runtime::AssignErrorView(error, kLoadoutAllocationText);
                applied = false;
            }
            if (applied) {
                state_.entryStatusText.clear();
            }
        }
    } else {
        runtime::AssignErrorIfEmpty(error, kLiveHumanText);
    }
    // Reset after success and failure alike, so that the next full loadout asks for the primary
    // slot again.
    loadout_.pendingSlot = 0;
    if (applied) {
        return true;
    }
    // 6.
    runtime::AssignErrorIfEmpty(error, kLoadoutFailedText);
    // From here a failure is also made visible, in the status text, the trace and the HUD. The
    // guard near the top only fills error and shows nothing.
    runtime::AssignErrorView(state_.entryStatusText, error);
    TracePlayerEvent("player-loadout-failed", error);
    ShowHudText(error);
    return false;
}

// Drops the text for the caller only; a failed attempt still reaches the status text and the HUD.
bool PreAimModule::TryApplyTrainingPlayerLoadout(std::optional<std::uint8_t> slot_kind) noexcept {
    std::string ignored;
    return ApplyTrainingPlayerLoadout(slot_kind, ignored);
}

// Stores the pick first and then tries it on the player, because the sync and the replacement both
// work from the stored choice. A failure they report undoes the store, so the panel's choice and
// the loadout do not drift apart.
bool PreAimModule::SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                                   std::string_view weapon_class, std::string& error) noexcept {
    gameThread_.Check("PreAim");
    // 1.
    error.clear();
    players::PlayerService* service = bindings_.players;
    training::TrainingPlayerLoadoutService* loadout = bindings_.loadout;
    // Slot and session must both match the training player, so a later player in the same slot
    // cannot change his equipment.
    if (!state_.sessionActive || service == nullptr || loadout == nullptr ||
        !trainingPlayer_.has_value() || !trainingPlayer_->identity.IsComplete() ||
        !player.IsComplete() || trainingPlayer_->identity.slot != player.slot ||
        trainingPlayer_->identity.sessionId != player.sessionId) {
        runtime::AssignErrorView(error, kEquipmentPlayerText);
        return false;
    }
    try {
        // 2.
        if (!training::CheckLiveEquipmentPlayer(*service, player, error)) {
            runtime::AssignErrorIfEmpty(error, kEquipmentLiveText);
            return false;
        }
        // 3.
        const training::TrainingLoadoutWeapons current = loadout->ResolveForModule(kName);
        // The old class is copied before SetSlot overwrites it, as the roll-back has no other
        // source for it.
        const std::string previous = current.ClassOf(slot_kind);
        // 4.
        if (!loadout->SetSlot(kName, slot_kind, weapon_class)) {
            // Returns ahead of the sync and the replacement, so there is nothing to roll back.
            runtime::AssignErrorView(error, kEquipmentRefusedText);
            return false;
        }
        // 5.
        if (ApplyPlayerLoadout(error, true) &&
            ApplyTrainingPlayerLoadout(static_cast<std::uint8_t>(slot_kind), error)) {
            // Reached only if the sync and then the replacement succeeded. The sync was told to
            // keep the preload, so the recorded handles were still there when the replacement
            // began.
            return true;
        }
        // 6. The stored choice goes back to what it was.
        static_cast<void>(loadout->SetSlot(kName, slot_kind, previous));
        // Takes the errors of the roll-back, so that the caller still gets the one that made the
        // pick fail.
        std::string ignored;
        // Reads the names again from the restored choice. No weapon is given here: the roll-back
        // covers the stored choice and the module's record, not what he is holding.
        static_cast<void>(ApplyPlayerLoadout(ignored, false));
        // The call above returns before its own reset if the names cannot be synced, so the record
        // is dropped here in any case. The next full loadout then starts without a preload.
        ResetPreloadedLoadout();
        return false;
    } catch (...) {
        // 7.
        runtime::AssignErrorView(error, kEquipmentFailedText);
        return false;
    }
}

}  // namespace vorelix::preaim
