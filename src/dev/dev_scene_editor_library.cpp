// DevSceneEditorModule: the requests to the desktop app's scene library (being built: every
// request answers that it is not built yet).

#include <string>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {

bool DevSceneEditorModule::RequestAuthoring(std::string_view, std::string_view,
                                            std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

void DevSceneEditorModule::RequestSyncStatus() noexcept {}

void DevSceneEditorModule::SendPreviewRelease(std::string_view) noexcept {}

void DevSceneEditorModule::ReleaseActivePreview() noexcept {
    library_.activePreviewId.clear();
}

void DevSceneEditorModule::ResetLibraryState(bool) noexcept {}

}  // namespace vorelix::dev
