// DevSceneEditorModule: the boundary (Sniper) and guide line (Prefire) shot point by point.

#include <string>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {

bool DevSceneEditorModule::HandleGeometryCommand(const EditorCommandTokens&,
                                                 const players::PlayerRef&, std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool DevSceneEditorModule::PreviewBoundary(std::string& error) {
    error.clear();
    return true;
}

void DevSceneEditorModule::ClearBoundaryPreview() noexcept {}

void DevSceneEditorModule::OnBulletImpact(const events::PositionEvent&, void*) noexcept {}

void DevSceneEditorModule::OnWeaponFire(const events::WeaponFireEvent&, void*) noexcept {}

}  // namespace vorelix::dev
