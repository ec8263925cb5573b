// The menu's frame (being built): the render flags, the compact status and the frame itself.

#include "dev/kit/editor_menu_model.h"

namespace vorelix::dev {

EditorMenuFlags ComputeEditorMenuFlags(const EditorMenuView&) {
    return {};
}

bool BuildEditorMenu(const EditorMenuView& view, EditorMenuFrame& frame, std::string& error) {
    error.clear();
    frame = EditorMenuFrame{};
    frame.menuPage = view.menuPage;
    return true;
}

std::string EditorCompactStatus(const EditorMenuView&, std::string_view compactBase) {
    return std::string(compactBase);
}

}  // namespace vorelix::dev
