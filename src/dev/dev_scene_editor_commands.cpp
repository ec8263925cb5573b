// DevSceneEditorModule: the chat handler, the command language's entry and the executor.

#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

commands::ChatDecision DevSceneEditorModule::HandleChatCommand(
    const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}
bool DevSceneEditorModule::ParseEditorAction(const EditorCommandTokens&, const players::PlayerRef&,
                                             std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecuteEditorAction(const EditorAction&, const players::PlayerRef&,
                                               std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecuteCommand(const EditorCommandTokens&, const players::PlayerRef&,
                                          std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecuteEdit(const EditorCommandTokens&, const players::PlayerRef&,
                                       std::string&) {
    return false;
}
bool DevSceneEditorModule::CheckCheats(std::string&) const {
    return false;
}
bool DevSceneEditorModule::ExecuteBotModel(const EditorCommandTokens&, const players::PlayerRef&,
                                           std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecutePlace(const EditorCommandTokens&, const players::PlayerRef&,
                                        std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecuteSave(const EditorCommandTokens&, const players::PlayerRef&,
                                       std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecuteList(const EditorCommandTokens&, const players::PlayerRef&,
                                       std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecuteLoad(const EditorCommandTokens&, const players::PlayerRef&,
                                       std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecuteTry(const EditorCommandTokens&, const players::PlayerRef&,
                                      std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecutePrefireSettings(const EditorCommandTokens&,
                                                  const players::PlayerRef&, std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecutePath(const EditorCommandTokens&, const players::PlayerRef&,
                                       std::string&) {
    return false;
}
bool DevSceneEditorModule::ExecuteReplayRef(const EditorCommandTokens&, const players::PlayerRef&,
                                            std::string&) {
    return false;
}
void DevSceneEditorModule::ExecuteEditStatus(const players::PlayerRef&) {}
void DevSceneEditorModule::SyncRecordingRefresh() noexcept {}

}  // namespace vorelix::dev
