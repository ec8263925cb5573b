// DevSceneEditorModule: the desktop app's hotkeys (being built: the key assignment is refused,
// every key is unbound and no key press is the editor's).

#include <string>

#include "dev/dev_scene_editor_module.h"

namespace vorelix::dev {

bool DevSceneEditorModule::ApplyHotkeyBindings(std::string_view, std::string& error) {
    error = "scene editor unavailable";
    return false;
}

std::string DevSceneEditorModule::FormatKeyName(std::string_view, bool) const {
    return {};
}

std::string DevSceneEditorModule::HotkeyLabel(const EditorAction&) const {
    return {};
}

bool DevSceneEditorModule::HandleHotkeyAction(std::string_view) noexcept {
    return false;
}

}  // namespace vorelix::dev
