// The menu's capture tab and scene sections (being built).

#include "dev/kit/editor_menu_model.h"

namespace vorelix::dev {

void BuildCapturePane(const EditorMenuView&, const EditorMenuFlags&, EditorMenuPane&,
                      EditorActionGroup&, EditorMenuFrame&) {}

std::string CaptureNameLines(const EditorMenuView&) {
    return {};
}

std::string SprayDatasetLine(const EditorMenuView&) {
    return {};
}

void PushSceneSections(const EditorMenuView&, const EditorMenuFlags&, const EditorMenuPane&,
                       EditorMenuFrame&) {}

}  // namespace vorelix::dev
