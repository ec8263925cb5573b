// DevSceneEditorModule: saving the draft as the local scene file its training module reads.

#include <string>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {

bool DevSceneEditorModule::SaveScene(std::string_view, std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool DevSceneEditorModule::CheckReplayReference(std::string_view, std::string& error) {
    error.clear();
    return true;
}

}  // namespace vorelix::dev
