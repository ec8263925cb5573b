// The menu's panes other than the capture tab (being built).

#include "dev/kit/editor_menu_model.h"

namespace vorelix::dev {

void BuildTryPane(const EditorMenuView&, EditorMenuPane&, EditorActionGroup&) {}

void BuildPreviewChoicePane(const EditorMenuView&, EditorMenuPane&, EditorActionGroup&) {}

void BuildDatasetChooserPane(const EditorMenuView&, EditorMenuPane&, EditorActionGroup&) {}

void BuildModulePane(const EditorMenuView&, EditorMenuPane&, EditorActionGroup&) {}

void BuildLibraryPane(const EditorMenuView&, const EditorMenuFlags&, EditorMenuPane&,
                      EditorActionGroup&) {}

}  // namespace vorelix::dev
