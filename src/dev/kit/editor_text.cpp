#include "dev/kit/editor_text.h"

namespace vorelix::dev {

std::string StripColorTags(std::string_view text) {
    return std::string(text);
}
std::string FormatEditorFallback(std::string_view fallback, std::span<const std::string_view>) {
    return std::string(fallback);
}
std::vector<EditorText> EditorHelpLines(EditorSceneType) {
    return {};
}

}  // namespace vorelix::dev
