#pragma once
// TrainingPlayerLoadoutService: the training player's chosen primary, secondary and knife, and
// the operations that put them into the hands of the live human player. The module host owns
// the one service; every training module receives it, so a choice carries over to the next
// module as far as that module admits it. Callers pass only the bound training player.
//
// The stored choices start as weapon_ak47, weapon_deagle and weapon_knife (ResetToDefaults);
// only SetSlot and NormalizeForModule change them, and normalising may rewrite them even when
// the operation that asked for it then fails.
//
// Give, apply and replace first reset their output loadout, then check for a live human (a
// current, registered human, alive, with a PlayerPawn): any failure there ends the operation
// with the operation's own sentence before anything is touched. A failing player step (remove,
// give, ammunition, drop, list, select) ends it with that step's own sentence; what was removed,
// dropped or given before stays, and the output holds the handles set so far. A failed knife
// model change is no failure: the default knife stays and the loadout says it is degraded.
// Failures of extra items are ignored. Out of memory, give and apply fail with "Training player
// loadout application failed.", replace with "Training player slot replacement failed.".
//
// The public operations take the PlayerService; each has a twin over TrainingPlayerActions,
// the narrow interface the rules are written against. Game thread only, checked in debug builds
// by every operation but the three stored-choice reads, from the first use to ResetToDefaults,
// which the host runs at every Load and release and which lets go, so the next Load may come
// from another thread; no locks.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "runtime/game_thread_checker.h"
#include "training/loadout/training_player_actions.h"
#include "training/loadout/weapon_catalog.h"

namespace vorelix::players {
class PlayerService;
}

namespace vorelix::training {

// The classes a module will actually use, after filtering.
struct TrainingLoadoutWeapons {
    std::string primary;
    std::optional<std::string> secondary;  // absent for a module without a secondary slot
    std::string knife;  // the class as chosen; always given as weapon_knife, then its model

    // The class of one slot: the secondary's is empty when there is none.
    std::string ClassOf(WeaponSlot slot) const {
        return slot == WeaponSlot::kSecondary ? secondary.value_or("")
               : slot == WeaponSlot::kKnife   ? knife
                                              : primary;
    }

    friend bool operator==(const TrainingLoadoutWeapons&, const TrainingLoadoutWeapons&) = default;
};

// The equipment panel's state of no module: every choice and every catalogue list emptied.
inline void ClearEquipmentState(TrainingLoadoutWeapons& selection,
                                std::vector<WeaponCatalogRow>& primary,
                                std::vector<WeaponCatalogRow>& secondary,
                                std::vector<WeaponCatalogRow>& knife) noexcept {
    selection.primary.clear();
    selection.secondary.reset();
    selection.knife.clear();
    primary.clear();
    secondary.clear();
    knife.clear();
}

// An extra item of the "weapon_" kind that a give added beside the three slots.
struct TrainingLoadoutExtraWeapon {
    std::string className;
    std::int32_t handle = -1;

    friend bool operator==(const TrainingLoadoutExtraWeapon&,
                           const TrainingLoadoutExtraWeapon&) = default;
};

// What a give, apply or replace produced; handles are -1 for none.
struct TrainingPlayerLoadout {
    TrainingLoadoutWeapons weapons;
    std::int32_t primaryHandle = -1;
    std::int32_t secondaryHandle = -1;
    std::int32_t knifeHandle = -1;
    std::int32_t selectedHandle = -1;
    std::vector<TrainingLoadoutExtraWeapon> extraWeapons;
    bool knifeSubclassDegraded = false;  // the knife kept the default model
    std::string knifeSubclassError;      // why; empty otherwise
};

// A caller's record of the player's equipment after a successful give or replace, passed back
// so that weapons still held are reused. It goes stale without notice when the PlayerPawn
// changes, the player reconnects or a recorded weapon is gone; the operations detect that.
struct TrainingEquipmentSnapshot {
    players::PlayerIdentity player;
    std::int32_t pawnHandle = -1;
    TrainingLoadoutWeapons weapons;
    std::int32_t primaryHandle = -1;
    std::int32_t secondaryHandle = -1;
    std::int32_t knifeHandle = -1;
    std::vector<TrainingLoadoutExtraWeapon> extraWeapons;

    // Copies the identity, the PlayerPawn handle, the loadout's weapons, slot handles and extra
    // weapons; out of memory, the snapshot is left empty (as default-constructed).
    void Assign(const players::PlayerIdentity& identity, std::int32_t pawn_handle,
                const TrainingPlayerLoadout& loadout) noexcept;
};

// The result of giving the knife.
struct TrainingKnifeGrant {
    std::int32_t knifeHandle = -1;
    bool degraded = false;
    std::string error;
};

inline constexpr std::string_view kTrainingLoadoutLiveHumanError =
    "Training player loadout requires a live human player.";
inline constexpr std::string_view kTrainingReplaceLiveHumanError =
    "Training player slot replacement requires a live human player.";
inline constexpr std::string_view kTrainingSecondaryUnavailableError =
    "Training player secondary weapon is unavailable.";
inline constexpr std::string_view kTrainingSlotNotInCatalogError =
    "Training player selected weapon is missing from the catalog.";
inline constexpr std::string_view kTrainingLoadoutFailedError =
    "Training player loadout application failed.";
inline constexpr std::string_view kTrainingReplaceFailedError =
    "Training player slot replacement failed.";
inline constexpr std::string_view kWeaponSubclassUnavailableError =
    "Weapon subclass input is unavailable.";

class TrainingPlayerLoadoutService {
  public:
    static constexpr std::string_view kDefaultPrimary = "weapon_ak47";
    static constexpr std::string_view kDefaultSecondary = "weapon_deagle";

    TrainingPlayerLoadoutService();

    // The stored choices back to weapon_ak47, weapon_deagle, weapon_knife.
    void ResetToDefaults() noexcept;
    const std::string& StoredPrimary() const noexcept { return primary_; }
    const std::string& StoredSecondary() const noexcept { return secondary_; }
    const std::string& StoredKnife() const noexcept { return knife_; }

    // Stores the class, exactly as passed, as the choice for slot 0, 1 or 2 when the catalogue
    // admits it for the module; otherwise (or out of memory) changes nothing and returns false.
    bool SetSlot(std::string_view module_name, WeaponSlot slot,
                 std::string_view class_name) noexcept;
    // The classes the module would use now: each stored choice the module admits, else the
    // module's default primary, weapon_knife, weapon_deagle; no secondary for SniperTraining
    // and SprayControl. Changes nothing. Only std::bad_alloc escapes.
    TrainingLoadoutWeapons ResolveForModule(std::string_view module_name) const;
    // Overwrites the stored choices the module does not admit with those defaults (the stored
    // secondary stays for the modules without one), then resolves. Only std::bad_alloc escapes.
    TrainingLoadoutWeapons NormalizeForModule(std::string_view module_name);

    // Gives weapon_knife and, for a knife row above the default model, fires the model change
    // with the row's item definition index in decimal. No grant when the give failed (its error
    // stays); a failed model change gives a degraded grant with its text.
    std::optional<TrainingKnifeGrant> GiveKnife(players::PlayerService& players,
                                                const players::PlayerIdentity& player,
                                                const WeaponCatalogRow& knife_row,
                                                std::string& error) noexcept;
    std::optional<TrainingKnifeGrant> GiveKnife(TrainingPlayerActions& actions,
                                                const players::PlayerIdentity& player,
                                                const WeaponCatalogRow& knife_row,
                                                std::string& error) noexcept;

    // Normalises for the module, strips every weapon, gives the knife, the secondary (if any)
    // and the primary with their ammunition, then each non-empty extra item (only "weapon_"
    // ones recorded), and selects: slot 2 the knife, slot 1 the secondary when there is one,
    // anything else the primary.
    bool GiveLoadout(players::PlayerService& players, const players::PlayerIdentity& player,
                     std::string_view module_name, WeaponSlot select_slot,
                     std::span<const std::string> extra_items, TrainingPlayerLoadout& loadout,
                     std::string& error) noexcept;
    bool GiveLoadout(TrainingPlayerActions& actions, const players::PlayerIdentity& player,
                     std::string_view module_name, WeaponSlot select_slot,
                     std::span<const std::string> extra_items, TrainingPlayerLoadout& loadout,
                     std::string& error) noexcept;

    // Reuses the weapons of `snapshot` (same player and session, same live PlayerPawn, the same
    // normalised classes, the primary still there): refills their ammunition and selects,
    // `reused` true. Otherwise, or when a refill or the selection fails, GiveLoadout.
    bool ApplyLoadout(players::PlayerService& players, const players::PlayerIdentity& player,
                      std::string_view module_name, WeaponSlot select_slot,
                      std::span<const std::string> extra_items,
                      const TrainingEquipmentSnapshot* snapshot, TrainingPlayerLoadout& loadout,
                      bool& reused, std::string& error) noexcept;
    bool ApplyLoadout(TrainingPlayerActions& actions, const players::PlayerIdentity& player,
                      std::string_view module_name, WeaponSlot select_slot,
                      std::span<const std::string> extra_items,
                      const TrainingEquipmentSnapshot* snapshot, TrainingPlayerLoadout& loadout,
                      bool& reused, std::string& error) noexcept;

    // Puts the normalised choice of one slot into the player's hands and selects it: through
    // the snapshot's handles when it still describes the player, else through the listed
    // weapons (dropping the slot's other choices, every knife for the knife, and making sure the
    // primary, secondary and knife are there).
    bool ReplaceSlotWeapon(players::PlayerService& players, const players::PlayerIdentity& player,
                           std::string_view module_name, WeaponSlot slot,
                           const TrainingEquipmentSnapshot* snapshot,
                           TrainingPlayerLoadout& loadout, std::string& error) noexcept;
    bool ReplaceSlotWeapon(TrainingPlayerActions& actions, const players::PlayerIdentity& player,
                           std::string_view module_name, WeaponSlot slot,
                           const TrainingEquipmentSnapshot* snapshot,
                           TrainingPlayerLoadout& loadout, std::string& error) noexcept;

  private:
    std::string primary_;
    std::string secondary_;
    std::string knife_;
    [[no_unique_address]] runtime::GameThreadChecker gameThread_;
};

}  // namespace vorelix::training
