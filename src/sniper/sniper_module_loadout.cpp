// SniperModule: the training player's AWP or SSG 08 and knife chosen and swapped in. The choices
// are the shared TrainingPlayerLoadoutService's under the module name "SniperTraining", whose
// catalogue admits only the two rifles as primaries; the session state keeps a copy for the
// menus and the replies. The chat's weapon words, the loadout menu and the equipment panel all
// store a choice here and then replace the slot's weapon on the live player.

#include <optional>
#include <string>

#include "i18n/text_placeholders.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "sniper/sniper_keys.h"
#include "sniper/sniper_module.h"
#include "training/loadout/equipment_player_check.h"
#include "training/loadout/training_player_loadout_service.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kSniperLoadoutServiceText =
    "Sniper player loadout service is unavailable.";
constexpr std::string_view kSniperLoadoutSlotText =
    "Sniper loadout selection is not available for this module.";
constexpr std::string_view kSniperEquipmentPlayerText =
    "Sniper equipment requires the active training player.";
constexpr std::string_view kSniperEquipmentLiveText =
    "Sniper equipment requires a live human player.";
constexpr std::string_view kSniperEquipmentReplaceText = "Sniper equipment replacement failed.";
constexpr std::string_view kSniperEquipmentFailedText = "Sniper equipment selection failed.";

}  // namespace

bool SniperModule::SelectEquipment(const players::PlayerRef& player, training::WeaponSlot slot_kind,
                                   std::string_view weapon_class, std::string& error) noexcept {
    gameThread_.Check("SniperTraining");
    // 1.
    error.clear();
    // 2.
    players::PlayerService* const service = bindings_.players;
    training::TrainingPlayerLoadoutService* const loadout = bindings_.loadout;
    if (!state_.active || service == nullptr || loadout == nullptr ||
        !IsTrainingPlayerRequest(player)) {
        runtime::AssignErrorView(error, kSniperEquipmentPlayerText);
        return false;
    }
    try {
        // 3.
        if (!training::CheckLiveEquipmentPlayer(*service, player, error)) {
            runtime::AssignErrorIfEmpty(error, kSniperEquipmentLiveText);
            return false;
        }
        // 4.
        const training::TrainingLoadoutWeapons current = loadout->ResolveForModule(kName);
        const std::string previous = current.ClassOf(slot_kind);
        // 5.
        if (!SetLoadoutChoice(slot_kind, weapon_class, error)) {
            return false;
        }
        // 6.
        if (ReplaceTrainingPlayerSlotWeapon(players::IdentityOf(player), slot_kind, error)) {
            return true;
        }
        // 7. The stored choice goes back to what it was; what he holds is no longer known.
        runtime::AssignErrorIfEmpty(error, kSniperEquipmentReplaceText);
        static_cast<void>(loadout->SetSlot(kName, slot_kind, previous));
        trainingPlayerLoadout_ = training::TrainingEquipmentSnapshot{};
        SyncLoadoutChoice();
        return false;
    } catch (...) {
        // 8.
        runtime::AssignErrorView(error, kSniperEquipmentFailedText);
        return false;
    }
}

bool SniperModule::SwapTrainingPlayerWeapon(const players::PlayerRef& player,
                                            training::WeaponSlot slot_kind,
                                            std::string_view weapon_class,
                                            std::string& error) noexcept {
    return SetLoadoutChoice(slot_kind, weapon_class, error) &&
           ReplaceTrainingPlayerSlotWeapon(players::IdentityOf(player), slot_kind, error);
}

bool SniperModule::SetLoadoutChoice(training::WeaponSlot slot_kind, std::string_view weapon_class,
                                    std::string& error) noexcept {
    // 1.
    error.clear();
    if (bindings_.loadout == nullptr) {
        runtime::AssignErrorView(error, kSniperLoadoutServiceText);
        return false;
    }
    // 2.
    if (bindings_.loadout->SetSlot(kName, slot_kind, weapon_class)) {
        SyncLoadoutChoice();
        return true;
    }
    // 3. The one place that tells the player the primary rule.
    if (slot_kind == training::WeaponSlot::kPrimary) {
        try {
            error = i18n::TranslateOrFallback(bindings_.localizer, ResolveLocale(payload_),
                                              kPrimaryWeaponInvalidText.key,
                                              kPrimaryWeaponInvalidText.fallback);
        } catch (const std::bad_alloc&) {
            runtime::AssignErrorView(error, kPrimaryWeaponInvalidText.fallback);
        }
        return false;
    }
    // 4.
    runtime::AssignErrorView(error, kSniperLoadoutSlotText);
    return false;
}

}  // namespace vorelix::sniper
