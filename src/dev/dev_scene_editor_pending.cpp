// DevSceneEditorModule: the operations of the editor's later work, so that the core runs whole
// before they come: the scene library's requests are refused and its resets do nothing, every
// hotkey is unbound, the author's equipment is refused.

#include <string>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {
namespace {

// Each operation that reports through an error string refuses through RefuseNotBuilt, which writes
// one fixed text and returns false, so a caller sees an ordinary failure with a reason. The
// operations without an error argument answer with an empty string, false or nothing. Two of them
// still touch state: ReleaseActivePreview forgets the active preview id, and BuildEquipmentState
// empties its outputs before it refuses.
bool RefuseNotBuilt(std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace

bool DevSceneEditorModule::RequestAuthoring(std::string_view, std::string_view,
                                            std::string& error) {
    return RefuseNotBuilt(error);
}

std::string DevSceneEditorModule::FormatKeyName(std::string_view, bool) const {
    return {};
}

std::string DevSceneEditorModule::HotkeyLabel(std::uint8_t) const {
    return {};
}

// Forgets only the id in the library state; no entity or line is removed here.
void DevSceneEditorModule::ReleaseActivePreview() noexcept {
    library_.activePreviewId.clear();
}

void DevSceneEditorModule::ResetLibraryState(bool) noexcept {}

// There is no error argument, so false is the whole answer and the action name is not looked at.
bool DevSceneEditorModule::HandleHotkeyAction(std::string_view) noexcept {
    return false;
}

bool DevSceneEditorModule::BuildEquipmentState(training::TrainingLoadoutWeapons& selection,
                                               std::vector<training::WeaponCatalogRow>& primary,
                                               std::vector<training::WeaponCatalogRow>& secondary,
                                               std::vector<training::WeaponCatalogRow>& knife,
                                               std::string& error) noexcept {
    // The outputs are emptied before the refusal, so a caller that reuses them cannot show rows or
    // a selection left from an earlier call.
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
