// DevSceneEditorModule: captures and edits of the draft.

#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

bool DevSceneEditorModule::CapturePoseCommand(const players::PlayerRef&, std::string&,
                                              std::string&) {
    return false;
}
bool DevSceneEditorModule::HandleMark(const EditorCommandTokens&, const players::PlayerRef&,
                                      std::string&) {
    return false;
}
bool DevSceneEditorModule::InsertPrefireTarget(const EditorCommandTokens&,
                                               const players::PlayerRef&, std::string&) {
    return false;
}
bool DevSceneEditorModule::MovePrefireTarget(const EditorCommandTokens&, std::string&) {
    return false;
}
bool DevSceneEditorModule::MoveSprayGroup(const EditorCommandTokens&, std::string&) {
    return false;
}
bool DevSceneEditorModule::DeleteSprayGroup(const EditorCommandTokens&, const players::PlayerRef&,
                                            std::string&) {
    return false;
}
bool DevSceneEditorModule::DeleteSniperPath(const EditorCommandTokens&, const players::PlayerRef&,
                                            std::string&) {
    return false;
}
bool DevSceneEditorModule::TeleportToPrefireTarget(const EditorCommandTokens&,
                                                   const players::PlayerRef&, std::string&) {
    return false;
}

}  // namespace vorelix::dev
