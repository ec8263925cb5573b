// DevSceneEditorModule: the author's equipment. The plug-in's equipment panel asks the editor,
// as it asks every training module, whether the player may open it, what it offers and whether
// a pick is taken. The editor keeps the author's weapons out of the way of its own work: no
// change while a capture, a recording, a replay awaiting its save or a scene library request
// runs, only on the editor's map and only for the draft's owner. The weapons are not part of the
// draft: the choice is the shared loadout service's under "DevSceneEditor", whose catalogue has
// no filter.

#include <new>
#include <string>
#include <vector>

#include "dev/dev_scene_editor_module.h"
#include "engine/server/engine_service.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "training/loadout/equipment_player_check.h"

namespace vorelix::dev {
namespace {

constexpr std::string_view kEditorEquipmentUnavailableText =
    "Editor equipment requires the active scene editor on the current map.";
constexpr std::string_view kEditorEquipmentOwnerText =
    "Editor equipment requires the current editor owner.";
constexpr std::string_view kEditorEquipmentLiveText =
    "Editor equipment requires a live human player.";
constexpr std::string_view kEditorEquipmentNotInCatalogText =
    "Editor equipment selection is not in the weapon catalog.";
constexpr std::string_view kEditorEquipmentAllocationText =
    "Editor equipment catalog allocation failed.";
constexpr std::string_view kEditorEquipmentContextText =
    "Editor equipment context validation failed.";
constexpr std::string_view kEditorEquipmentFailedText = "Editor equipment selection failed.";

}  // namespace

bool DevSceneEditorModule::CheckEquipmentAvailable(std::string& error) const {
    error.clear();
    const bool usable = enabled_ && active_ && !trySession_.has_value() &&
                        services_.players != nullptr && services_.loadout != nullptr &&
                        services_.engine != nullptr && OnGameThread() && !currentMap_.empty() &&
                        services_.engine->GetMapName() == currentMap_ &&
                        (work_.draft.map.empty() || work_.draft.map == currentMap_);
    if (!usable) {
        runtime::AssignErrorView(error, kEditorEquipmentUnavailableText);
        return false;
    }
    // The editor's own work would lose its player's weapons or its request in the middle.
    if (recording_.recording.has_value() || recording_.pendingReplay.has_value() ||
        geometry_.geometryCapture != kNoGeometryCapture || !library_.pendingRequestId.empty()) {
        error = Localize(kFinishBeforeEquipmentText);
        return false;
    }
    return true;
}

bool DevSceneEditorModule::BuildEquipmentState(training::TrainingLoadoutWeapons& selection,
                                               std::vector<training::WeaponCatalogRow>& primary,
                                               std::vector<training::WeaponCatalogRow>& secondary,
                                               std::vector<training::WeaponCatalogRow>& knife,
                                               std::string& error) noexcept {
    training::ClearEquipmentState(selection, primary, secondary, knife);
    try {
        if (!CheckEquipmentAvailable(error)) {
            return false;
        }
        if (!training::WeaponCatalog::ListChoices(kName, training::WeaponSlot::kPrimary, primary,
                                                  error) ||
            !training::WeaponCatalog::ListChoices(kName, training::WeaponSlot::kSecondary,
                                                  secondary, error) ||
            !training::WeaponCatalog::ListChoices(kName, training::WeaponSlot::kKnife, knife,
                                                  error)) {
            primary.clear();
            secondary.clear();
            knife.clear();
            return false;
        }
        selection = services_.loadout->ResolveForModule(kName);
        return true;
    } catch (...) {
        training::ClearEquipmentState(selection, primary, secondary, knife);
        runtime::AssignErrorView(error, kEditorEquipmentAllocationText);
        return false;
    }
}

bool DevSceneEditorModule::CheckEquipmentOwner(const players::PlayerRef& player,
                                               std::string& error) noexcept {
    try {
        if (!CheckEquipmentAvailable(error)) {
            return false;
        }
        // With no owner yet the panel's player may claim the draft (the module set does).
        if (owner_.has_value() && !(*owner_ == player)) {
            runtime::AssignErrorView(error, kEditorEquipmentOwnerText);
            return false;
        }
        if (!training::CheckLiveEquipmentPlayer(*services_.players, player, error)) {
            runtime::AssignErrorIfEmpty(error, kEditorEquipmentLiveText);
            return false;
        }
        return true;
    } catch (...) {
        runtime::AssignErrorView(error, kEditorEquipmentContextText);
        return false;
    }
}

bool DevSceneEditorModule::ApplyEquipmentSelection(const players::PlayerRef& player,
                                                   training::WeaponSlot slot_kind,
                                                   std::string_view weapon_class,
                                                   std::string& error) noexcept {
    if (!CheckEquipmentOwner(player, error)) {
        return false;
    }
    if (!owner_.has_value()) {
        runtime::AssignErrorView(error, kEditorEquipmentOwnerText);
        return false;
    }
    try {
        // The pick is tried on a copy of the stored choices: only a replacement that put the
        // weapon into his hands stores it, so a refused or failed one keeps the choice he had.
        training::TrainingPlayerLoadoutService choices = *services_.loadout;
        if (!choices.SetSlot(kName, slot_kind, weapon_class)) {
            runtime::AssignErrorView(error, kEditorEquipmentNotInCatalogText);
            return false;
        }
        training::TrainingPlayerLoadout replaced;
        if (!choices.ReplaceSlotWeapon(*services_.players, players::IdentityOf(player), kName,
                                       slot_kind, nullptr, replaced, error)) {
            runtime::AssignErrorIfEmpty(error, kEditorEquipmentFailedText);
            return false;
        }
        *services_.loadout = std::move(choices);
        return true;
    } catch (...) {
        runtime::AssignErrorView(error, kEditorEquipmentFailedText);
        return false;
    }
}

}  // namespace vorelix::dev
