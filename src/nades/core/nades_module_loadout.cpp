// The Nades training player's loadout: the current choices the menus show, the whole loadout
// given when he enters the module, one slot's weapon replaced, the loadout menu's choice stored
// and the equipment panel's pick with its rollback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/core/nades_module.h"
#include "nades/tools/nades_text.h"
#include "players/player_entities.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/loadout/weapon_catalog.h"

namespace vorelix::nades {
namespace {

// Two of these texts, the live player one and the replacement one of the equipment panel, go
// through AssignErrorIfEmpty and so give way to a more exact text already reported by a failing
// read or hand-over. The others are assigned outright.
constexpr std::string_view kLoadoutGiveFailedText = "Nades player loadout application failed.";
constexpr std::string_view kLoadoutReplaceFailedText =
    "Nades player loadout slot replacement failed.";
constexpr std::string_view kLoadoutServiceMissingText =
    "Nades player loadout service is unavailable.";
constexpr std::string_view kLoadoutSlotUnavailableText = "Nades loadout slot is unavailable.";
constexpr std::string_view kLoadoutSelectionInvalidText = "Nades loadout selection is invalid.";
constexpr std::string_view kLoadoutSelectionRefusedText =
    "Nades loadout selection is not available for this module.";
constexpr std::string_view kLoadoutSelectionFailedText = "Nades loadout selection failed.";
constexpr std::string_view kEquipmentNeedsTrainingPlayerText =
    "Nades equipment requires the active training player.";
constexpr std::string_view kEquipmentNeedsLivePlayerText =
    "Nades equipment requires a live human player.";
constexpr std::string_view kEquipmentSelectionRefusedText =
    "Nades equipment selection is not available for this module.";
constexpr std::string_view kEquipmentReplaceFailedText = "Nades equipment replacement failed.";
constexpr std::string_view kEquipmentSelectionFailedText = "Nades equipment selection failed.";

// Whether a player can be given weapons now.
enum class NadesLoadoutReceiver : std::uint8_t {
    kNone,    // a bot, dead, his life unread, or not on T or CT without a PlayerPawn
    kNotYet,  // alive on T or CT, his PlayerPawn not there (yet)
    kReady,   // alive with a live PlayerPawn
};

// Tells by elimination whether weapons can be handed over now: bots and the dead drop out first,
// then a live PlayerPawn decides, and the team is read last, when that pawn is missing. A living
// player on T with pawn handle -1 gives kNotYet, a living one on no playing team gives kNone. The
// read errors are dropped because the result carries all the callers need.
NadesLoadoutReceiver CheckNadesLoadoutReceiver(players::PlayerService& players,
                                               const players::PlayerRef& player,
                                               std::int32_t& pawn_handle) noexcept {
    // Stays -1 for kNone and kNotYet, so a caller may use the handle after kReady and not
    // otherwise.
    pawn_handle = -1;
    std::string ignored;
    bool alive = false;
    if (players.IsBot(player) || !players.IsAlive(player, alive, ignored) || !alive) {
        return NadesLoadoutReceiver::kNone;
    }
    players::PlayerEntities entities;
    // The handle alone is not enough: it must also still resolve to an entity, else it could name
    // a pawn that is already gone.
    if (players.ResolvePlayerEntities(players::IdentityOf(player),
                                      players::PlayerEntityMode::kPlayerPawn, entities, ignored) &&
        entities.playerPawnHandle != -1 && players.LookupEntity(entities.playerPawnHandle)) {
        pawn_handle = entities.playerPawnHandle;
        return NadesLoadoutReceiver::kReady;
    }
    // A player who plays but whose PlayerPawn is missing is between lives (a respawn in
    // progress): he is to be given his loadout once it is there, not passed over as unarmable.
    std::uint8_t team = 0;
    if (players.GetTeam(player, team, ignored) && players::IsPlayingTeam(team)) {
        return NadesLoadoutReceiver::kNotYet;
    }
    return NadesLoadoutReceiver::kNone;
}

// The equipment panel's player: a human with a valid controller, alive on T or CT with a live
// PlayerPawn. False with the first failing read's text, or none.
bool IsNadesEquipmentReceiver(players::PlayerService& players, const players::PlayerRef& player,
                              std::string& error) noexcept {
    // The later reads use the resolved player and not the one passed in, so a reference that no
    // longer resolves ends here with the resolver's text.
    const std::optional<players::PlayerRef> resolved =
        players.ResolvePlayerObject(players::IdentityOf(player), error);
    if (!resolved.has_value()) {
        return false;
    }
    // Cleared after each read that succeeded, so that text left by it cannot pass for the reason
    // of a later refusal. An empty error on false means that no read failed but a condition was
    // not met, and SelectEquipment then fills in its general text.
    error.clear();
    if (!players.IsHuman(*resolved)) {
        return false;
    }
    // The call needs this output, but the result does not rest on it: the PlayerPawn is proved
    // below through its entity handle.
    void* pawn = nullptr;
    bool valid = false;
    if (!players.CheckPlayerValidity(players::IdentityOf(*resolved), pawn, valid, error)) {
        return false;
    }
    error.clear();
    bool alive = false;
    std::uint8_t team = 0;
    // A controller that is not valid ends here before the life is read, with the error still
    // empty. A dead player and a failed life read leave by the same return, the latter with
    // whatever text the read gave.
    if (!valid || !players.IsAlive(*resolved, alive, error) || !alive) {
        return false;
    }
    error.clear();
    if (!players.GetTeam(*resolved, team, error) || !players::IsPlayingTeam(team)) {
        return false;
    }
    error.clear();
    players::PlayerEntities entities;
    if (!players.ResolvePlayerEntities(players::IdentityOf(*resolved),
                                       players::PlayerEntityMode::kPlayerPawn, entities, error)) {
        return false;
    }
    error.clear();
    return entities.playerPawnHandle != -1 && players.LookupEntity(entities.playerPawnHandle);
}

}  // namespace

// Copies the module's current choices into the status, from which the menus show them. It must run
// after each change of a stored slot, as the status does not follow the service by itself. Without
// a service the defaults are shown.
void NadesModule::RefreshLoadoutChoices() noexcept {
    NadesModuleStatus& status = ctx_.status;
    try {
        if (ctx_.bindings.loadout == nullptr) {
            status.loadoutPrimary = training::TrainingPlayerLoadoutService::kDefaultPrimary;
            status.loadoutSecondary = training::TrainingPlayerLoadoutService::kDefaultSecondary;
            status.loadoutKnife = training::kDefaultKnifeClass;
            return;
        }
        training::TrainingLoadoutWeapons weapons = ctx_.bindings.loadout->ResolveForModule(kName);
        status.loadoutPrimary = std::move(weapons.primary);
        if (weapons.secondary.has_value()) {
            status.loadoutSecondary = std::move(*weapons.secondary);
        } else {
            // A loadout may have no secondary; the empty class stands for that, and the old name
            // must not stay on display.
            status.loadoutSecondary.clear();
        }
        status.loadoutKnife = std::move(weapons.knife);
    } catch (...) {
        // The string copies can throw halfway and leave old and new choices mixed, so all three
        // are emptied; clearing needs no memory.
        status.loadoutPrimary.clear();
        status.loadoutSecondary.clear();
        status.loadoutKnife.clear();
    }
}

// Common end of the entry loadout and the slot replacement. A failure is counted and its text kept
// for the status, with the equipment snapshot left as it was; a success records what was given and
// refreshes the shown choices. Being noexcept, it cannot throw into its callers' catch blocks,
// which count a failure of their own, so one attempt is never counted twice.
bool NadesModule::FinishLoadoutChange(bool given, const players::PlayerIdentity& identity,
                                      std::int32_t pawn_handle,
                                      const training::TrainingPlayerLoadout& loadout,
                                      std::string& error) noexcept {
    NadesModuleStatus& status = ctx_.status;
    if (!given) {
        ++status.loadoutFailures;
        runtime::AssignErrorView(status.playerError, error);
        return false;
    }
    // The snapshot is stored with the player's identity and the pawn handle found before the
    // hand-over. ReplaceLoadoutSlot passes it to the service at the next replacement.
    ctx_.trainingPlayer.equipment.Assign(identity, pawn_handle, loadout);
    ++status.loadoutSuccesses;
    status.playerError.clear();
    RefreshLoadoutChoices();
    // A degraded knife subclass still counts as a success and is merely logged. The log takes the
    // knife's name from the status, so the refresh above has to come first.
    if (loadout.knifeSubclassDegraded) {
        runtime::Log::Printf("[VORELIX] Nades loadout knife subclass degraded weapon=%s error=%s\n",
                             status.loadoutKnife.c_str(), loadout.knifeSubclassError.c_str());
    }
    return true;
}

// True means there is nothing left to do, which includes an inactive module, a missing service and
// a player who cannot be armed. False comes with a text when giving threw, and with an empty error
// when the PlayerPawn is not there yet.
bool NadesModule::ApplyModuleEntryLoadout(const players::PlayerRef& player, std::string& error) {
    CheckGameThread();
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    training::TrainingPlayerLoadoutService* loadout = ctx_.bindings.loadout;
    if (!ctx_.status.active || players == nullptr || loadout == nullptr) {
        return true;
    }
    std::int32_t pawn_handle = -1;
    switch (CheckNadesLoadoutReceiver(*players, player, pawn_handle)) {
        case NadesLoadoutReceiver::kNone:
            return true;
        case NadesLoadoutReceiver::kNotYet:
            // Not given and no failure: the caller asks again once the PlayerPawn is there.
            return false;
        case NadesLoadoutReceiver::kReady:
            break;
    }
    NadesModuleStatus& status = ctx_.status;
    // Counted after the receiver check, so that players passed over or asked to wait do not appear
    // as attempts. From here on a run ends in one success or one failure.
    ++status.loadoutAttempts;
    const players::PlayerIdentity identity = players::IdentityOf(player);
    try {
        // Built inside the try because copying the extras allocates and may throw.
        const std::vector<std::string> extras(kNadesEntryLoadoutExtras.begin(),
                                              kNadesEntryLoadoutExtras.end());
        training::TrainingPlayerLoadout given;
        // The primary is the weapon in hand at the end.
        const bool ok = loadout->GiveLoadout(*players, identity, kName,
                                             training::WeaponSlot::kPrimary, extras, given, error);
        return FinishLoadoutChange(ok, identity, pawn_handle, given, error);
    } catch (...) {
        runtime::AssignErrorView(error, kLoadoutGiveFailedText);
        ++status.loadoutFailures;
        runtime::AssignErrorView(status.playerError, error);
        return false;
    }
}

// Hands over the weapon now stored for one slot. The class is not a parameter: the service looks
// it up by module and slot, so the new choice must be stored with SetSlot before this call.
bool NadesModule::ReplaceLoadoutSlot(const players::PlayerRef& player, training::WeaponSlot slot,
                                     std::string& error) noexcept {
    CheckGameThread();
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    training::TrainingPlayerLoadoutService* loadout = ctx_.bindings.loadout;
    if (!ctx_.status.active || players == nullptr || loadout == nullptr) {
        return true;
    }
    // The stored choice is what counts: a player who cannot hold it now gets it with his next
    // entry loadout.
    std::int32_t pawn_handle = -1;
    // Unlike the entry loadout, a player whose PlayerPawn is missing also counts as done here, so
    // true does not prove that a weapon changed hands.
    if (CheckNadesLoadoutReceiver(*players, player, pawn_handle) != NadesLoadoutReceiver::kReady) {
        return true;
    }
    NadesModuleStatus& status = ctx_.status;
    ++status.loadoutAttempts;
    const players::PlayerIdentity identity = players::IdentityOf(player);
    try {
        training::TrainingPlayerLoadout replaced;
        const bool ok = loadout->ReplaceSlotWeapon(*players, identity, kName, slot,
                                                   &ctx_.trainingPlayer.equipment, replaced, error);
        return FinishLoadoutChange(ok, identity, pawn_handle, replaced, error);
    } catch (...) {
        runtime::AssignErrorView(error, kLoadoutReplaceFailedText);
        ++status.loadoutFailures;
        runtime::AssignErrorView(status.playerError, error);
        return false;
    }
}

// Stores a menu choice without touching the weapons in the player's hands. The outputs are reset
// first, so a refusal leaves no label from an earlier choice.
bool NadesModule::SelectLoadoutFromMenu(std::string_view id, int& slot, std::string& slot_label,
                                        std::string& weapon_name, std::string& error) noexcept {
    CheckGameThread();
    slot_label.clear();
    weapon_name.clear();
    error.clear();
    slot = 0;
    if (ctx_.bindings.loadout == nullptr) {
        runtime::AssignErrorView(error, kLoadoutServiceMissingText);
        return false;
    }
    const std::optional<NadesLoadoutMenuId> choice = ParseLoadoutMenuChoice(id);
    if (!choice.has_value()) {
        // The error stays empty here: the id is not a loadout choice at all, which a caller can
        // tell apart from a choice that was refused with a text.
        return false;
    }
    try {
        return ApplyLoadoutMenuChoice(*choice, slot, slot_label, weapon_name, error);
    } catch (...) {
        slot_label.clear();
        weapon_name.clear();
        runtime::AssignErrorView(error, kLoadoutSelectionFailedText);
        return false;
    }
}

bool NadesModule::ApplyLoadoutMenuChoice(const NadesLoadoutMenuId& choice, int& slot,
                                         std::string& slot_label, std::string& weapon_name,
                                         std::string& error) {
    // The row is dereferenced unchecked, so the choice must come from a successful
    // ParseLoadoutMenuChoice.
    const NadesLoadoutSlotRow& row = *choice.row;
    std::vector<training::WeaponCatalogRow> rows;
    std::string ignored;
    // The result and its text are dropped because an empty list covers both a failed listing and a
    // slot without choices.
    static_cast<void>(training::WeaponCatalog::ListChoices(kName, row.slot, rows, ignored));
    if (rows.empty()) {
        runtime::AssignErrorView(error, kLoadoutSlotUnavailableText);
        return false;
    }
    // The number is a position in the list just fetched, not a weapon's identity, so the menu must
    // number its entries in the order ListChoices gives. The parse is bounded by the list's size,
    // which keeps the access below in range.
    const std::optional<std::size_t> index = ParseLoadoutChoiceIndex(choice.number, rows.size());
    if (!index.has_value()) {
        runtime::AssignErrorView(error, kLoadoutSelectionInvalidText);
        return false;
    }
    // A reference into rows, still read for the label below, so the list must not change before
    // then.
    const training::WeaponCatalogRow& chosen = rows[*index];
    if (!ctx_.bindings.loadout->SetSlot(kName, row.slot, chosen.className)) {
        runtime::AssignErrorView(error, kLoadoutSelectionRefusedText);
        return false;
    }
    RefreshLoadoutChoices();
    slot = static_cast<int>(row.slot);
    i18n::Localizer* localizer = ctx_.bindings.localizer;
    const std::string_view locale = PayloadLocaleOrDefault(ctx_.session.payload);
    weapon_name = localizer != nullptr
                      ? training::WeaponCatalog::RowLabel(chosen, locale, *localizer)
                      : std::string(chosen.displayName);
    // The label key is also passed as the fallback text, so a missing translation shows the key
    // instead of an empty label.
    slot_label = TranslateOrFallback(localizer, locale, row.labelKey, row.labelKey);
    return true;
}

// Stores the pick first, then replaces the weapon through ReplaceLoadoutSlot, and puts the former
// choice back when that fails, so that the stored choice does not name a weapon the player never
// received.
bool NadesModule::SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                                  std::string_view weapon_class, std::string& error) noexcept {
    CheckGameThread();
    error.clear();
    players::PlayerService* players = ctx_.bindings.players;
    training::TrainingPlayerLoadoutService* loadout = ctx_.bindings.loadout;
    const NadesTrainingPlayerBinding& binding = ctx_.trainingPlayer;
    if (!ctx_.status.active || players == nullptr || loadout == nullptr || !binding.bound ||
        !binding.identity.has_value() ||
        !(players::PlayerRef{binding.identity->slot, binding.identity->sessionId} == player)) {
        runtime::AssignErrorView(error, kEquipmentNeedsTrainingPlayerText);
        return false;
    }
    // Checked before anything is stored. ReplaceLoadoutSlot reports success for a player who
    // cannot hold the weapon, so without this check the panel would report a pick as done with
    // nothing handed over.
    if (!IsNadesEquipmentReceiver(*players, player, error)) {
        runtime::AssignErrorIfEmpty(error, kEquipmentNeedsLivePlayerText);
        return false;
    }
    try {
        // The slot's choice before the pick, to go back to when the weapon cannot be handed
        // over; the empty class for a missing secondary.
        training::TrainingLoadoutWeapons stored = loadout->ResolveForModule(kName);
        std::string previous;
        switch (slot_kind) {
            case training::WeaponSlot::kPrimary:
                previous = std::move(stored.primary);
                break;
            case training::WeaponSlot::kSecondary:
                previous = std::move(stored.secondary).value_or(std::string());
                break;
            case training::WeaponSlot::kKnife:
                previous = std::move(stored.knife);
                break;
        }
        if (!loadout->SetSlot(kName, slot_kind, weapon_class)) {
            runtime::AssignErrorView(error, kEquipmentSelectionRefusedText);
            return false;
        }
        // Shows the new pick even before the replacement has succeeded; the failure path refreshes
        // again after the rollback.
        RefreshLoadoutChoices();
        if (ReplaceLoadoutSlot(player, slot_kind, error)) {
            return true;
        }
        runtime::AssignErrorIfEmpty(error, kEquipmentReplaceFailedText);
        // The result is dropped: the replacement has already failed, and its text is the one the
        // caller should see.
        static_cast<void>(loadout->SetSlot(kName, slot_kind, previous));
        // What the failed replacement left in his hands is not known.
        ctx_.trainingPlayer.equipment = training::TrainingEquipmentSnapshot{};
        RefreshLoadoutChoices();
        return false;
    } catch (...) {
        runtime::AssignErrorView(error, kEquipmentSelectionFailedText);
        return false;
    }
}

}  // namespace vorelix::nades
