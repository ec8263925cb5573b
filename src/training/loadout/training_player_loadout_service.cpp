/*
 * Keeps one stored weapon choice per slot and turns the three into weapons held by a live player.
 * Giving, applying and replacing all fit the stored choices to the module, look up catalogue rows
 * and then act through TrainingPlayerActions, recording classes and handles in a
 * TrainingPlayerLoadout. A snapshot of an earlier result can save work: ApplyLoadout refills and
 * selects the recorded weapons if they still fit and otherwise falls back on GiveLoadout, while
 * ReplaceSlotWeapon changes one slot by the recorded handles or else by a listing of held weapons.
 * The stored choices are shared by these requests, so the service checks its game thread before it
 * touches them.
 */
#include "training/loadout/training_player_loadout_service.h"

#include <array>
#include <charconv>
#include <new>
#include <utility>

#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::training {
namespace {

// Extra items whose class starts with this are recorded with their handles; other extras are given
// but not tracked.
constexpr std::string_view kWeaponItemPrefix = "weapon_";

// The four steps every give, apply and replace begins with. On failure `sentence` replaces
// whatever the player operations wrote.
bool CheckLiveHuman(TrainingPlayerActions& actions, const players::PlayerIdentity& player,
                    std::string_view sentence, players::PlayerRef& ref, std::int32_t& pawn,
                    std::string& error) noexcept {
    const std::optional<players::PlayerRef> resolved = actions.ResolvePlayerObject(player, error);
    bool alive = false;
    // resolved is tested before it is dereferenced, and the first no ends the chain. An IsAlive
    // call that succeeds but reports a dead player still leads to a refusal.
    const bool live = resolved && actions.IsHuman(*resolved) &&
                      actions.IsAlive(*resolved, alive, error) && alive &&
                      actions.ResolvePlayerPawn(player, pawn, error);
    if (!live) {
        runtime::AssignErrorView(error, sentence);
        return false;
    }
    // ref is written on success alone. pawn may already have been changed by ResolvePlayerPawn
    // when the check fails, so it means nothing after a false return.
    ref = *resolved;
    return true;
}

// Slot and session id decide. A snapshot of slot 3 in session 12 does not match slot 3 in session
// 15, so a later player in the same slot does not inherit the recorded handles.
bool SamePlayer(const players::PlayerIdentity& recorded, const players::PlayerRef& current) {
    return players::PlayerRef{recorded.slot, recorded.sessionId} == current;
}

// The recorded extra weapons whose handles still name a live entity.
std::vector<TrainingLoadoutExtraWeapon> LiveExtras(
    TrainingPlayerActions& actions, const std::vector<TrainingLoadoutExtraWeapon>& recorded) {
    // Growing the list can throw std::bad_alloc, so both callers, which are noexcept, call this
    // inside a try block.
    std::vector<TrainingLoadoutExtraWeapon> live;
    for (const TrainingLoadoutExtraWeapon& extra : recorded) {
        if (actions.LookupEntity(extra.handle)) {
            live.push_back(extra);
        }
    }
    return live;
}

// The catalogue row of a normalised class; normalisation guarantees it, so a miss is the
// catalogue's own sentence.
bool RowOf(WeaponSlot slot, std::string_view class_name, WeaponCatalogRow& row,
           std::string& error) noexcept {
    const std::optional<WeaponCatalogRow> found = WeaponCatalog::FindRow(slot, class_name);
    // On a miss row keeps what it held, so it must not be read after a false return.
    if (!found) {
        runtime::AssignErrorView(error, kTrainingSlotNotInCatalogError);
        return false;
    }
    row = *found;
    return true;
}

// Copies the handle and the outcome of the model change together, so the loadout's degraded flag
// and reason belong to the knife it names.
void TakeKnifeGrant(const TrainingKnifeGrant& grant, TrainingPlayerLoadout& loadout) {
    loadout.knifeHandle = grant.knifeHandle;
    loadout.knifeSubclassDegraded = grant.degraded;
    loadout.knifeSubclassError = grant.error;
}

// Gives the class and sets its ammunition; the handle once both succeeded.
std::optional<std::int32_t> GiveWithAmmo(TrainingPlayerActions& actions,
                                         const players::PlayerIdentity& player,
                                         std::string_view class_name, const WeaponCatalogRow& row,
                                         std::string& error) noexcept {
    // The handle is needed to set the ammunition, so the give comes first. If the ammunition is
    // refused, the weapon has already been given, yet the caller gets no handle and stops.
    const std::optional<std::int32_t> handle = actions.GiveNamedItem(player, class_name, error);
    if (!handle || !actions.SetWeaponAmmo(player, *handle, row.clip, row.reserve, error)) {
        return std::nullopt;
    }
    return handle;
}

using ListedWeapons = std::vector<players::WeaponIdentity>;

// The first entry with exactly this class name wins. The pointer leads into the list itself, so a
// push_back or erase can invalidate it; callers copy the handle out before they change the list.
const players::WeaponIdentity* FindListed(const ListedWeapons& listed, std::string_view name) {
    for (const players::WeaponIdentity& weapon : listed) {
        if (weapon.className == name) {
            return &weapon;
        }
    }
    return nullptr;
}

}  // namespace

// ---- Snapshot -------------------------------------------------------------------------------

void TrainingEquipmentSnapshot::Assign(const players::PlayerIdentity& identity,
                                       std::int32_t pawn_handle,
                                       const TrainingPlayerLoadout& loadout) noexcept {
    // The copy is built aside and moved in whole, so running out of memory halfway cannot mix two
    // players' data. In that case the snapshot ends up as a default one instead of keeping the
    // previous handles.
    try {
        TrainingEquipmentSnapshot copy;
        copy.player = identity;
        copy.pawnHandle = pawn_handle;
        copy.weapons = loadout.weapons;
        copy.primaryHandle = loadout.primaryHandle;
        copy.secondaryHandle = loadout.secondaryHandle;
        copy.knifeHandle = loadout.knifeHandle;
        copy.extraWeapons = loadout.extraWeapons;
        *this = std::move(copy);
    } catch (const std::bad_alloc&) {
        *this = TrainingEquipmentSnapshot{};
    }
}

// ---- Stored choices -------------------------------------------------------------------------

TrainingPlayerLoadoutService::TrainingPlayerLoadoutService()
    : primary_(kDefaultPrimary), secondary_(kDefaultSecondary), knife_(kDefaultKnifeClass) {}

void TrainingPlayerLoadoutService::ResetToDefaults() noexcept {
    gameThread_.Check("TrainingPlayerLoadoutService");
    // Each default fits the strings' own small buffer, so nothing here allocates.
    primary_.assign(kDefaultPrimary);
    secondary_.assign(kDefaultSecondary);
    knife_.assign(kDefaultKnifeClass);
    // Written at every Load and release: the next Load may come from another thread.
    gameThread_.Unbind();
}

// False means the stored choice is unchanged: either the catalogue does not allow the class for
// this module and slot, or the copy ran out of memory.
bool TrainingPlayerLoadoutService::SetSlot(std::string_view module_name, WeaponSlot slot,
                                           std::string_view class_name) noexcept {
    gameThread_.Check("TrainingPlayerLoadoutService");
    if (!WeaponCatalog::IsAllowed(module_name, slot, class_name)) {
        return false;
    }
    // Any slot other than the two guns selects knife_, so this has to follow the IsAllowed check.
    std::string& stored = slot == WeaponSlot::kPrimary     ? primary_
                          : slot == WeaponSlot::kSecondary ? secondary_
                                                           : knife_;
    try {
        stored.assign(class_name);
    } catch (const std::bad_alloc&) {
        return false;  // assign leaves the text as it was
    }
    return true;
}

// Changes nothing in the service. When primary_ is not allowed in the module, the result carries
// the module's default primary while primary_ keeps its text, so asking about one module does not
// cost the player a choice made for another.
TrainingLoadoutWeapons TrainingPlayerLoadoutService::ResolveForModule(
    std::string_view module_name) const {
    gameThread_.Check("TrainingPlayerLoadoutService");
    TrainingLoadoutWeapons weapons;
    weapons.primary = WeaponCatalog::IsAllowed(module_name, WeaponSlot::kPrimary, primary_)
                          ? std::string_view(primary_)
                          : WeaponCatalog::DefaultPrimary(module_name);
    weapons.knife = WeaponCatalog::IsAllowed(module_name, WeaponSlot::kKnife, knife_)
                        ? std::string_view(knife_)
                        : kDefaultKnifeClass;
    // For a module without this slot secondary stays empty, and the giving code then looks up,
    // gives and refills no secondary.
    if (WeaponCatalog::SlotAvailable(module_name, WeaponSlot::kSecondary)) {
        weapons.secondary =
            WeaponCatalog::IsAllowed(module_name, WeaponSlot::kSecondary, secondary_)
                ? std::string_view(secondary_)
                : kDefaultSecondary;
    }
    return weapons;
}

// Unlike ResolveForModule this writes the fallbacks into the stored choices, so a primary or knife
// turned down here is gone for later modules too. The assignments can throw std::bad_alloc, which
// is why the noexcept callers run it inside a try block.
TrainingLoadoutWeapons TrainingPlayerLoadoutService::NormalizeForModule(
    std::string_view module_name) {
    gameThread_.Check("TrainingPlayerLoadoutService");
    if (!WeaponCatalog::IsAllowed(module_name, WeaponSlot::kPrimary, primary_)) {
        primary_.assign(WeaponCatalog::DefaultPrimary(module_name));
    }
    if (!WeaponCatalog::IsAllowed(module_name, WeaponSlot::kKnife, knife_)) {
        knife_.assign(kDefaultKnifeClass);
    }
    // A module without a secondary keeps the stored one for the next module.
    if (WeaponCatalog::SlotAvailable(module_name, WeaponSlot::kSecondary) &&
        !WeaponCatalog::IsAllowed(module_name, WeaponSlot::kSecondary, secondary_)) {
        secondary_.assign(kDefaultSecondary);
    }
    // Resolving after the repair makes the result agree with what is now stored. A secondary the
    // module has no slot for stays stored but is left out of the result.
    return ResolveForModule(module_name);
}

// ---- Knife ----------------------------------------------------------------------------------

std::optional<TrainingKnifeGrant> TrainingPlayerLoadoutService::GiveKnife(
    players::PlayerService& players, const players::PlayerIdentity& player,
    const WeaponCatalogRow& knife_row, std::string& error) noexcept {
    // The adapter only wraps a reference, so one on the stack for the length of the call is
    // enough. The other PlayerService overloads work the same way.
    PlayerServiceTrainingActions actions(players);
    return GiveKnife(actions, player, knife_row, error);
}

// Each knife starts out as kDefaultKnifeClass, and another model is made of it afterwards through
// ChangeWeaponSubclass. Nothing is returned only when the give itself fails. A refused model
// change still yields a grant, because the player does hold a usable knife; the grant is then
// marked degraded and carries the reason.
std::optional<TrainingKnifeGrant> TrainingPlayerLoadoutService::GiveKnife(
    TrainingPlayerActions& actions, const players::PlayerIdentity& player,
    const WeaponCatalogRow& knife_row, std::string& error) noexcept {
    gameThread_.Check("TrainingPlayerLoadoutService");
    error.clear();
    const std::optional<std::int32_t> knife =
        actions.GiveNamedItem(player, kDefaultKnifeClass, error);
    if (!knife) {
        return std::nullopt;
    }
    TrainingKnifeGrant grant;
    grant.knifeHandle = *knife;
    // An index at or below the default's needs no model change, so the knife stays as given.
    if (knife_row.itemDefinition <= kDefaultKnifeItemDefinition) {
        return grant;
    }
    std::array<char, 8> digits{};
    const auto written =
        std::to_chars(digits.data(), digits.data() + digits.size(), knife_row.itemDefinition);
    // to_chars writes no terminating zero, so the length comes from its end pointer. An index of
    // 507 fills three characters and gives a view of length 3; the eight characters have room up
    // to 99999999.
    const std::string_view value(digits.data(),
                                 static_cast<std::size_t>(written.ptr - digits.data()));
    // The refusal gets its own text, since error must stay empty when the grant is returned and
    // the caller goes on.
    std::string input_error;
    if (!actions.ChangeWeaponSubclass(player, *knife, value, input_error)) {
        grant.degraded = true;
        // The fixed sentence stands in when the refusal left no text, so a degraded grant comes
        // with a reason.
        runtime::AssignErrorView(grant.error, input_error.empty() ? kWeaponSubclassUnavailableError
                                                                  : std::string_view(input_error));
    }
    return grant;
}

// ---- Give -----------------------------------------------------------------------------------

bool TrainingPlayerLoadoutService::GiveLoadout(players::PlayerService& players,
                                               const players::PlayerIdentity& player,
                                               std::string_view module_name, WeaponSlot select_slot,
                                               std::span<const std::string> extra_items,
                                               TrainingPlayerLoadout& loadout,
                                               std::string& error) noexcept {
    PlayerServiceTrainingActions actions(players);
    return GiveLoadout(actions, player, module_name, select_slot, extra_items, loadout, error);
}

// Clears the player's weapons and gives the whole loadout anew: knife, secondary, primary, extras,
// then the selection. Nothing is rolled back. If a step after RemoveWeapons fails, the old weapons
// are gone and loadout names the handles recorded up to that point, so a caller has to go by the
// return value.
bool TrainingPlayerLoadoutService::GiveLoadout(TrainingPlayerActions& actions,
                                               const players::PlayerIdentity& player,
                                               std::string_view module_name, WeaponSlot select_slot,
                                               std::span<const std::string> extra_items,
                                               TrainingPlayerLoadout& loadout,
                                               std::string& error) noexcept {
    gameThread_.Check("TrainingPlayerLoadoutService");
    error.clear();
    loadout = TrainingPlayerLoadout{};
    try {
        players::PlayerRef ref;
        std::int32_t pawn = -1;
        if (!CheckLiveHuman(actions, player, kTrainingLoadoutLiveHumanError, ref, pawn, error)) {
            return false;
        }
        loadout.weapons = NormalizeForModule(module_name);
        // A reference into loadout, not a copy, so loadout.weapons must not be reassigned while
        // the steps below read it.
        const TrainingLoadoutWeapons& weapons = loadout.weapons;
        WeaponCatalogRow primary_row;
        WeaponCatalogRow knife_row;
        WeaponCatalogRow secondary_row;
        // All rows are fetched before the first change to the player, so a class missing from the
        // catalogue fails while the old weapons are still in hand.
        if (!RowOf(WeaponSlot::kPrimary, weapons.primary, primary_row, error) ||
            !RowOf(WeaponSlot::kKnife, weapons.knife, knife_row, error) ||
            (weapons.secondary &&
             !RowOf(WeaponSlot::kSecondary, *weapons.secondary, secondary_row, error))) {
            return false;
        }
        if (!actions.RemoveWeapons(player, error)) {
            return false;
        }
        const std::optional<TrainingKnifeGrant> knife =
            GiveKnife(actions, player, knife_row, error);
        if (!knife) {
            return false;
        }
        // Recorded at once, so a later failure still leaves the knife's handle and the outcome of
        // its model change in loadout.
        TakeKnifeGrant(*knife, loadout);
        if (weapons.secondary) {
            const std::optional<std::int32_t> secondary =
                GiveWithAmmo(actions, player, *weapons.secondary, secondary_row, error);
            if (!secondary) {
                return false;
            }
            loadout.secondaryHandle = *secondary;
        }
        const std::optional<std::int32_t> primary =
            GiveWithAmmo(actions, player, weapons.primary, primary_row, error);
        if (!primary) {
            return false;
        }
        loadout.primaryHandle = *primary;
        for (const std::string& item : extra_items) {
            if (item.empty()) {
                continue;
            }
            // An extra that cannot be given does not fail the loadout. Its text goes here so that
            // error does not speak of a failure while the method returns true.
            std::string ignored;
            const std::optional<std::int32_t> given = actions.GiveNamedItem(player, item, ignored);
            if (given && item.starts_with(kWeaponItemPrefix)) {
                loadout.extraWeapons.push_back({item, *given});
            }
        }
        // The primary is the fallback. A request for the secondary in a module without one
        // therefore selects the primary instead of a handle that was never filled.
        std::int32_t selected = loadout.primaryHandle;
        if (select_slot == WeaponSlot::kKnife) {
            selected = loadout.knifeHandle;
        } else if (select_slot == WeaponSlot::kSecondary && weapons.secondary) {
            selected = loadout.secondaryHandle;
        }
        if (!actions.SelectWeapon(player, selected, error)) {
            return false;
        }
        // Set only after the selection succeeded, so a failed one is not recorded as selected.
        loadout.selectedHandle = selected;
        return true;
    } catch (const std::bad_alloc&) {
        runtime::AssignErrorView(error, kTrainingLoadoutFailedError);
        return false;
    }
}

// ---- Apply ----------------------------------------------------------------------------------

bool TrainingPlayerLoadoutService::ApplyLoadout(
    players::PlayerService& players, const players::PlayerIdentity& player,
    std::string_view module_name, WeaponSlot select_slot, std::span<const std::string> extra_items,
    const TrainingEquipmentSnapshot* snapshot, TrainingPlayerLoadout& loadout, bool& reused,
    std::string& error) noexcept {
    PlayerServiceTrainingActions actions(players);
    return ApplyLoadout(actions, player, module_name, select_slot, extra_items, snapshot, loadout,
                        reused, error);
}

// Tries to reuse the weapons of the snapshot and gives the loadout anew when that does not work
// out. reused tells the two apart and is true only if the recorded weapons were refilled and one
// was selected. On that path extra_items is not read: extras from the earlier give are carried
// over, not given again.
bool TrainingPlayerLoadoutService::ApplyLoadout(
    TrainingPlayerActions& actions, const players::PlayerIdentity& player,
    std::string_view module_name, WeaponSlot select_slot, std::span<const std::string> extra_items,
    const TrainingEquipmentSnapshot* snapshot, TrainingPlayerLoadout& loadout, bool& reused,
    std::string& error) noexcept {
    gameThread_.Check("TrainingPlayerLoadoutService");
    error.clear();
    loadout = TrainingPlayerLoadout{};
    reused = false;
    try {
        players::PlayerRef ref;
        std::int32_t pawn = -1;
        if (!CheckLiveHuman(actions, player, kTrainingLoadoutLiveHumanError, ref, pawn, error)) {
            return false;
        }
        TrainingLoadoutWeapons weapons = NormalizeForModule(module_name);
        WeaponCatalogRow primary_row;
        WeaponCatalogRow secondary_row;
        // Only the rows needed for refilling are looked up, as reuse gives no knife; GiveLoadout
        // fetches the knife's row itself.
        if (!RowOf(WeaponSlot::kPrimary, weapons.primary, primary_row, error) ||
            (weapons.secondary &&
             !RowOf(WeaponSlot::kSecondary, *weapons.secondary, secondary_row, error))) {
            return false;
        }
        // The snapshot has to belong to this session, this pawn and these classes, with its
        // primary still live. If it recorded pawn 70 and the player now has pawn 91, the weapon
        // handles belong to the earlier pawn and the full give takes over. The null test comes
        // first because the rest reads through the pointer.
        const bool reusable = snapshot != nullptr && SamePlayer(snapshot->player, ref) &&
                              actions.LookupEntity(snapshot->pawnHandle) &&
                              snapshot->pawnHandle == pawn && snapshot->weapons == weapons &&
                              actions.LookupEntity(snapshot->primaryHandle);
        if (reusable) {
            bool refilled = actions.SetWeaponAmmo(player, snapshot->primaryHandle, primary_row.clip,
                                                  primary_row.reserve, error);
            // A missing secondary counts as a failed refill, so the loadout is then given anew and
            // not reused with a gap.
            if (refilled && weapons.secondary) {
                refilled = actions.LookupEntity(snapshot->secondaryHandle) &&
                           actions.SetWeaponAmmo(player, snapshot->secondaryHandle,
                                                 secondary_row.clip, secondary_row.reserve, error);
            }
            // The asked-for slot is taken only if its recorded weapon is still live. A lost knife
            // thus does not prevent reuse; the primary, found live above, is selected.
            std::int32_t selected = snapshot->primaryHandle;
            if (refilled && select_slot == WeaponSlot::kSecondary &&
                actions.LookupEntity(snapshot->secondaryHandle)) {
                selected = snapshot->secondaryHandle;
            } else if (refilled && select_slot == WeaponSlot::kKnife &&
                       actions.LookupEntity(snapshot->knifeHandle)) {
                selected = snapshot->knifeHandle;
            }
            if (refilled && actions.SelectWeapon(player, selected, error)) {
                // weapons can be moved out here because the refill and the choice of selected,
                // which depended on it, are done.
                loadout.weapons = std::move(weapons);
                loadout.primaryHandle = snapshot->primaryHandle;
                loadout.secondaryHandle = snapshot->secondaryHandle;
                loadout.knifeHandle = snapshot->knifeHandle;
                loadout.selectedHandle = selected;
                loadout.extraWeapons = LiveExtras(actions, snapshot->extraWeapons);
                reused = true;
                return true;
            }
            // A failed reuse is no failure of the request, so its text is dropped before the full
            // give.
            error.clear();
        }
    } catch (const std::bad_alloc&) {
        // LiveExtras can throw when loadout is already partly filled, so the outputs are reset
        // before the failure is reported.
        loadout = TrainingPlayerLoadout{};
        reused = false;
        runtime::AssignErrorView(error, kTrainingLoadoutFailedError);
        return false;
    }
    // Stands outside the try block because GiveLoadout catches std::bad_alloc itself. It starts
    // from an empty loadout and repeats the live check, so nothing from the failed reuse is
    // carried along.
    return GiveLoadout(actions, player, module_name, select_slot, extra_items, loadout, error);
}

// ---- Replace --------------------------------------------------------------------------------

namespace {

// The snapshot's class in a slot, in the form of the resolved loadout.
std::optional<std::string_view> ClassIn(const TrainingLoadoutWeapons& weapons, WeaponSlot slot) {
    // The returned view points into weapons, which therefore has to outlive it. No value means the
    // loadout has no secondary, or the slot is none of the three.
    switch (slot) {
        case WeaponSlot::kPrimary:
            return weapons.primary;
        case WeaponSlot::kSecondary:
            if (weapons.secondary) {
                return std::string_view(*weapons.secondary);
            }
            return std::nullopt;
        case WeaponSlot::kKnife:
            return weapons.knife;
    }
    return std::nullopt;
}

// Returns a reference so the caller can read the old handle and write the new one in the same
// place. Any slot other than the two guns yields the knife's handle, so the slot has to be checked
// beforehand.
std::int32_t& HandleIn(TrainingPlayerLoadout& loadout, WeaponSlot slot) {
    return slot == WeaponSlot::kPrimary     ? loadout.primaryHandle
           : slot == WeaponSlot::kSecondary ? loadout.secondaryHandle
                                            : loadout.knifeHandle;
}

}  // namespace

bool TrainingPlayerLoadoutService::ReplaceSlotWeapon(players::PlayerService& players,
                                                     const players::PlayerIdentity& player,
                                                     std::string_view module_name, WeaponSlot slot,
                                                     const TrainingEquipmentSnapshot* snapshot,
                                                     TrainingPlayerLoadout& loadout,
                                                     std::string& error) noexcept {
    PlayerServiceTrainingActions actions(players);
    return ReplaceSlotWeapon(actions, player, module_name, slot, snapshot, loadout, error);
}

// Puts the stored choice for one slot into the player's hands and leaves the other slots alone
// where it can. A matching snapshot gives the handles directly; otherwise the held weapons are
// listed and matched by class name. Both ways end by selecting the weapon of the asked-for slot.
// Nothing is rolled back: a weapon dropped before a later step fails stays dropped.
bool TrainingPlayerLoadoutService::ReplaceSlotWeapon(TrainingPlayerActions& actions,
                                                     const players::PlayerIdentity& player,
                                                     std::string_view module_name, WeaponSlot slot,
                                                     const TrainingEquipmentSnapshot* snapshot,
                                                     TrainingPlayerLoadout& loadout,
                                                     std::string& error) noexcept {
    gameThread_.Check("TrainingPlayerLoadoutService");
    error.clear();
    loadout = TrainingPlayerLoadout{};
    try {
        players::PlayerRef ref;
        std::int32_t pawn = -1;
        if (!CheckLiveHuman(actions, player, kTrainingReplaceLiveHumanError, ref, pawn, error)) {
            return false;
        }
        loadout.weapons = NormalizeForModule(module_name);
        const TrainingLoadoutWeapons& weapons = loadout.weapons;
        // Here the classes may differ from the snapshot's, since a change of class is the usual
        // reason for the call. Player and pawn still have to match for the handles to mean
        // anything.
        const bool usable = snapshot != nullptr && SamePlayer(snapshot->player, ref) &&
                            actions.LookupEntity(snapshot->pawnHandle) &&
                            snapshot->pawnHandle == pawn;
        if (usable) {
            // Taken over before either way is chosen, so the extras stay tracked even if the
            // snapshot's main handles turn out not to fit.
            loadout.extraWeapons = LiveExtras(actions, snapshot->extraWeapons);
        }
        // A number outside the three slots is refused here, because HandleIn and the code below
        // would treat it as a knife.
        if (slot != WeaponSlot::kPrimary && slot != WeaponSlot::kSecondary &&
            slot != WeaponSlot::kKnife) {
            runtime::AssignErrorView(error, kTrainingSlotNotInCatalogError);
            return false;
        }
        const std::optional<std::string_view> resolved_target = ClassIn(weapons, slot);
        // The slot is known to be one of the three by now, so a missing class can only be the
        // secondary of a module that has none.
        if (!resolved_target) {
            runtime::AssignErrorView(error, kTrainingSecondaryUnavailableError);
            return false;
        }
        const std::string target(*resolved_target);
        WeaponCatalogRow row;
        if (!RowOf(slot, target, row, error)) {
            return false;
        }
        // Looks up the row of the resolved knife, gives it and records the grant in loadout. It
        // serves the knife as the slot being replaced and also as a missing companion when a gun
        // is replaced.
        const auto give_knife = [&]() -> std::optional<std::int32_t> {
            WeaponCatalogRow knife_row;
            if (!RowOf(WeaponSlot::kKnife, weapons.knife, knife_row, error)) {
                return std::nullopt;
            }
            const std::optional<TrainingKnifeGrant> grant =
                GiveKnife(actions, player, knife_row, error);
            if (!grant) {
                return std::nullopt;
            }
            TakeKnifeGrant(*grant, loadout);
            return grant->knifeHandle;
        };
        const auto select = [&](std::int32_t handle) {
            if (!actions.SelectWeapon(player, handle, error)) {
                return false;
            }
            // Written only after SelectWeapon agreed, so loadout does not name a weapon that was
            // not selected.
            loadout.selectedHandle = handle;
            return true;
        };

        // The snapshot's handles, when it still describes the player's other two slots.
        if (usable) {
            const TrainingLoadoutWeapons& recorded = snapshot->weapons;
            // The slot being replaced is left out of the comparison. With a recorded primary A,
            // secondary S and knife K, and a resolved B, S and K, replacing the primary passes; if
            // the knife had changed as well, the snapshot would be passed over and the listing
            // used.
            const bool others_match =
                (slot == WeaponSlot::kPrimary || recorded.primary == weapons.primary) &&
                (slot == WeaponSlot::kSecondary || recorded.secondary == weapons.secondary) &&
                (slot == WeaponSlot::kKnife || recorded.knife == weapons.knife);
            // The replaced slot's recorded weapon has to be live too. If it has been lost, the
            // listing below finds out what the player really holds.
            const bool handles_live =
                others_match && actions.LookupEntity(snapshot->primaryHandle) &&
                actions.LookupEntity(snapshot->knifeHandle) &&
                (!recorded.secondary || actions.LookupEntity(snapshot->secondaryHandle));
            if (handles_live) {
                loadout.primaryHandle = snapshot->primaryHandle;
                loadout.secondaryHandle = snapshot->secondaryHandle;
                loadout.knifeHandle = snapshot->knifeHandle;
                std::int32_t handle = HandleIn(loadout, slot);
                // When the snapshot already has the wanted class, nothing is dropped, given or
                // refilled, and the recorded weapon is just selected.
                if (ClassIn(recorded, slot) != std::optional<std::string_view>(target)) {
                    // Recorded weapons were found live above, so this lookup matters for a
                    // secondary the snapshot did not have: there is nothing to drop, and the give
                    // goes ahead.
                    if (actions.LookupEntity(handle) &&
                        !actions.DropWeapon(player, handle, error)) {
                        return false;
                    }
                    const std::optional<std::int32_t> given =
                        slot == WeaponSlot::kKnife ? give_knife()
                                                   : actions.GiveNamedItem(player, target, error);
                    if (!given) {
                        return false;
                    }
                    handle = *given;
                    HandleIn(loadout, slot) = handle;
                    // No ammunition is set for a knife.
                    if (slot != WeaponSlot::kKnife &&
                        !actions.SetWeaponAmmo(player, handle, row.clip, row.reserve, error)) {
                        return false;
                    }
                }
                return select(handle);
            }
        }

        // Else by the weapons the player holds.
        ListedWeapons listed;
        // Reached without a usable snapshot, or with one whose other classes or handles no longer
        // fit.
        if (!actions.ListWeapons(player, listed, error)) {
            return false;
        }
        std::int32_t replacement = -1;
        // A gun already held under the target class is kept and selected without a refill. A knife
        // is replaced each time, because knives are given under one class name and changed later,
        // so the name is not taken as proof of the model.
        const players::WeaponIdentity* held =
            slot == WeaponSlot::kKnife ? nullptr : FindListed(listed, target);
        if (held != nullptr) {
            replacement = held->handle;
        } else {
            std::vector<WeaponCatalogRow> choices;
            std::string ignored;
            WeaponCatalog::ListChoices(module_name, slot, choices, ignored);
            for (auto weapon = listed.begin(); weapon != listed.end();) {
                // Knives are given under the default class whatever their model, so that name
                // counts as a choice besides the catalogue's classes.
                bool is_choice =
                    slot == WeaponSlot::kKnife && weapon->className == kDefaultKnifeClass;
                for (const WeaponCatalogRow& choice : choices) {
                    is_choice = is_choice || weapon->className == choice.className;
                }
                if (!is_choice) {
                    ++weapon;
                    continue;
                }
                // Every held weapon that is a choice for this slot goes, not just the first, so
                // the new one does not share the slot with an old one. Weapons outside the choices
                // are left alone.
                if (!actions.DropWeapon(player, weapon->handle, error)) {
                    return false;
                }
                // erase returns the entry after the removed one, so the loop moves on only when it
                // keeps an entry. Dropped weapons must leave the list, or the searches below would
                // return their handles.
                weapon = listed.erase(weapon);
            }
            const std::optional<std::int32_t> given =
                slot == WeaponSlot::kKnife ? give_knife()
                                           : actions.GiveNamedItem(player, target, error);
            if (!given) {
                return false;
            }
            replacement = *given;
            // The knife is listed under the class it was given as, not under target, so the knife
            // search below finds it by that name.
            listed.push_back({replacement, slot == WeaponSlot::kKnife
                                               ? std::string(kDefaultKnifeClass)
                                               : target});
            if (slot != WeaponSlot::kKnife &&
                !actions.SetWeaponAmmo(player, replacement, row.clip, row.reserve, error)) {
                return false;
            }
        }

        // Make sure of the other slots.
        const auto ensure = [&](WeaponSlot kind, const std::string& name,
                                std::int32_t& handle) -> bool {
            // A weapon already held is taken as it is, without a refill. Otherwise it is given
            // with full catalogue ammunition and listed. The handle is read from the pointer
            // before push_back can move the entries.
            if (const players::WeaponIdentity* present = FindListed(listed, name)) {
                handle = present->handle;
                return true;
            }
            WeaponCatalogRow kind_row;
            if (!RowOf(kind, name, kind_row, error)) {
                return false;
            }
            const std::optional<std::int32_t> given =
                GiveWithAmmo(actions, player, name, kind_row, error);
            if (!given) {
                return false;
            }
            listed.push_back({*given, name});
            handle = *given;
            return true;
        };
        // This also covers the replaced slot. After a primary was given as handle 40, the list
        // holds 40 under the target class, which equals weapons.primary, so ensure finds it and
        // stores 40 without giving a second one.
        if (!ensure(WeaponSlot::kPrimary, weapons.primary, loadout.primaryHandle)) {
            return false;
        }
        if (weapons.secondary &&
            !ensure(WeaponSlot::kSecondary, *weapons.secondary, loadout.secondaryHandle)) {
            return false;
        }
        // The default class is tried first, then the catalogue's knife classes in order, and the
        // first hit stays. The search has to come after the ensure calls, as their push_back could
        // invalidate the pointer.
        const players::WeaponIdentity* knife = FindListed(listed, kDefaultKnifeClass);
        for (const WeaponCatalogRow& knife_row : kKnifeWeaponRows) {
            if (knife == nullptr) {
                knife = FindListed(listed, knife_row.className);
            }
        }
        if (knife != nullptr) {
            loadout.knifeHandle = knife->handle;
        } else {
            // No handle is assigned here because give_knife has already stored it in loadout along
            // with the outcome of the model change.
            const std::optional<std::int32_t> given = give_knife();
            if (!given) {
                return false;
            }
            listed.push_back({*given, std::string(kDefaultKnifeClass)});
        }
        // The selection comes last, once the other slots are filled, and takes the replaced
        // weapon's handle, so the player ends up holding what was asked for.
        return select(replacement);
    } catch (const std::bad_alloc&) {
        // loadout is not reset here, so after this failure it can still hold the classes and
        // handles recorded so far.
        runtime::AssignErrorView(error, kTrainingReplaceFailedError);
        return false;
    }
}

}  // namespace vorelix::training
