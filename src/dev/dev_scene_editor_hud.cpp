// DevSceneEditorModule: the HUD panel and its menu (being built: the menu answers that it is not
// built yet; renders, folds and closes only keep the state).

#include <string>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {

bool DevSceneEditorModule::OpenEditorHud(std::string& error) {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool DevSceneEditorModule::OpenMenu(const players::PlayerRef&, std::string& error) {
    return OpenEditorHud(error);
}

void DevSceneEditorModule::CloseEditorHud() noexcept {
    hud_.hudOpen = false;
}

void DevSceneEditorModule::SetHudFolded() noexcept {
    hud_.hudOpen = false;
}

bool DevSceneEditorModule::SetHudText(std::string_view, std::string_view, std::string& error) {
    error.clear();
    return false;
}

bool DevSceneEditorModule::SetHudFlag(std::string_view, std::string_view, bool,
                                      std::string& error) {
    error.clear();
    return false;
}

std::string DevSceneEditorModule::SyncBadgeText(std::string_view) const {
    return {};
}

std::optional<players::PlayerRef> DevSceneEditorModule::HudPlayer() const noexcept {
    if (trySession_.has_value()) {
        return players::RefOf(trySession_->player);
    }
    return owner_;
}

void DevSceneEditorModule::RenderMenu() noexcept {}

void DevSceneEditorModule::RenderCompactStatus() noexcept {}

EditorMenuView DevSceneEditorModule::MenuView() const {
    return {};
}

bool DevSceneEditorModule::HoldsUnsavedWork() const {
    return false;
}

}  // namespace vorelix::dev
