// DevSceneEditorModule: the desktop app's scene library answers (being built: answers are
// dropped).

#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

void DevSceneEditorModule::HandleAuthoringResponse(std::string_view) noexcept {}

bool DevSceneEditorModule::HandleSyncStatusResponse(std::string_view) noexcept {
    return false;
}

}  // namespace vorelix::dev
