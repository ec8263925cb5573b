// DevSceneEditorModule: the author's equipment (being built: refused, not built yet).

#include <string>
#include <vector>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {
namespace {

bool EditorEquipmentNotBuilt(std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace

bool DevSceneEditorModule::CheckEquipmentAvailable(std::string& error) const {
    return EditorEquipmentNotBuilt(error);
}

bool DevSceneEditorModule::BuildEquipmentState(training::TrainingLoadoutWeapons& selection,
                                               std::vector<training::WeaponCatalogRow>& primary,
                                               std::vector<training::WeaponCatalogRow>& secondary,
                                               std::vector<training::WeaponCatalogRow>& knife,
                                               std::string& error) noexcept {
    selection.primary.clear();
    selection.secondary.reset();
    selection.knife.clear();
    primary.clear();
    secondary.clear();
    knife.clear();
    return EditorEquipmentNotBuilt(error);
}

bool DevSceneEditorModule::CheckEquipmentOwner(const players::PlayerRef&,
                                               std::string& error) noexcept {
    return EditorEquipmentNotBuilt(error);
}

bool DevSceneEditorModule::ApplyEquipmentSelection(const players::PlayerRef&, training::WeaponSlot,
                                                   std::string_view, std::string& error) noexcept {
    return EditorEquipmentNotBuilt(error);
}

}  // namespace vorelix::dev
