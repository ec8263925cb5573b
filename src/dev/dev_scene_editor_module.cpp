#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

// A shell holds nothing to reset.
void DevSceneEditorModule::Shutdown() noexcept {}

}  // namespace vorelix::dev
