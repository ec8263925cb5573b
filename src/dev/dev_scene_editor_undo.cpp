// DevSceneEditorModule: the undo history.

#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

bool DevSceneEditorModule::PushUndoSnapshot(std::string&) {
    return false;
}
bool DevSceneEditorModule::Undo(const players::PlayerRef&, std::string&) {
    return false;
}

}  // namespace vorelix::dev
