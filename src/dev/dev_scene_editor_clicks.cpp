// DevSceneEditorModule: the HUD's clicks and what their bindings do (being built: clicks are
// dropped).

#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

void DevSceneEditorModule::HandleEditorMenuClick(const ui::CustomHudClick&) noexcept {}

void DevSceneEditorModule::ExecuteMenuBinding(const MenuBinding&, const players::PlayerRef&) {}

void DevSceneEditorModule::CancelPendingClick() noexcept {}

}  // namespace vorelix::dev
