// DevSceneEditorModule: the operations of the editor's later work, so that the core runs whole
// before they come: the HUD and the scene library succeed doing nothing; the author's equipment
// is refused.

#include <string>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {
namespace {

bool RefuseNotBuilt(std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace

bool DevSceneEditorModule::OpenMenu(const players::PlayerRef&, std::string& error) {
    return RefuseNotBuilt(error);
}

void DevSceneEditorModule::RenderMenu() noexcept {}

void DevSceneEditorModule::RenderCompactStatus() noexcept {}

void DevSceneEditorModule::CancelPendingClick() noexcept {}

void DevSceneEditorModule::CloseEditorHud() noexcept {
    hud_.hudOpen = false;
}

void DevSceneEditorModule::SetHudFolded() noexcept {
    hud_.hudOpen = false;
}

void DevSceneEditorModule::ReleaseActivePreview() noexcept {
    library_.activePreviewId.clear();
}

void DevSceneEditorModule::ResetLibraryState(bool) noexcept {}

bool DevSceneEditorModule::HandleHotkeyAction(std::string_view) noexcept {
    return false;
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
    return RefuseNotBuilt(error);
}

bool DevSceneEditorModule::CheckEquipmentOwner(const players::PlayerRef&,
                                               std::string& error) noexcept {
    return RefuseNotBuilt(error);
}

bool DevSceneEditorModule::ApplyEquipmentSelection(const players::PlayerRef&, training::WeaponSlot,
                                                   std::string_view, std::string& error) noexcept {
    return RefuseNotBuilt(error);
}

}  // namespace vorelix::dev
