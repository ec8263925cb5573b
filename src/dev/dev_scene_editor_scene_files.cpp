// DevSceneEditorModule: the map's local scenes listed, loaded into the draft, tried in their
// training module and deleted.

#include <string>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {

bool DevSceneEditorModule::ListScenes(const players::PlayerRef&, std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool DevSceneEditorModule::LoadScene(std::string_view, const players::PlayerRef&,
                                     std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool DevSceneEditorModule::TryScene(std::string_view, std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool DevSceneEditorModule::SwitchToTrainingModule(std::string_view, std::string_view,
                                                  const std::filesystem::path&,
                                                  std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool DevSceneEditorModule::DeleteDraft(std::string_view, std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool DevSceneEditorModule::RefreshDraftList(std::string& error) {
    error.clear();
    return true;
}

}  // namespace vorelix::dev
