// DevSceneEditorModule: movement recording (being built: ".record" answers that it is not built
// yet).

#include <string>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {

bool DevSceneEditorModule::HandleRecordCommand(const EditorCommandTokens&,
                                               const players::PlayerRef&, std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool DevSceneEditorModule::SaveRecordedReplay(bool, const players::PlayerRef&, std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

void DevSceneEditorModule::RunDeferredReplaySave(const players::PlayerRef&, std::int64_t) {}

bool DevSceneEditorModule::WantsUserCmdSnapshot(std::uint64_t) {
    return false;
}

void DevSceneEditorModule::ObserveUserCmdSnapshot(std::uint64_t, const movement::UserCmdSnapshot&) {
}

}  // namespace vorelix::dev
