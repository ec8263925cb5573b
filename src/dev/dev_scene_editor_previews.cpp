// DevSceneEditorModule: the draft in the world (being built: every operation succeeds doing
// nothing).

#include <string>

#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

void DevSceneEditorModule::RebuildAllMarkers() noexcept {}

void DevSceneEditorModule::ClearAllPreviews() noexcept {}

bool DevSceneEditorModule::PreviewStaticModel(std::string_view, std::string_view, std::string_view,
                                              bool, const std::optional<ScenePoint>&,
                                              std::string& error) {
    error.clear();
    return true;
}

bool DevSceneEditorModule::PreviewSprayRelation(std::size_t, std::string& error) {
    error.clear();
    return true;
}

std::string_view DevSceneEditorModule::PreviewBotModel() const noexcept {
    return {};
}

std::string_view DevSceneEditorModule::PreviewPlayerModel() const noexcept {
    return {};
}

void DevSceneEditorModule::LoadReplayForPreview(std::string_view, std::string_view, std::string&) {}

void DevSceneEditorModule::ReplayStartPose(std::string_view, const training::BotReplayFrame&,
                                           std::string&) {}

}  // namespace vorelix::dev
