#include "dev/kit/editor_scene_file.h"

#include "json/json_value.h"

namespace vorelix::dev {

bool IsUuidV4Text(std::string_view) noexcept {
    return false;
}
std::string FormatUuidV4(const std::array<std::uint8_t, 16>&) {
    return {};
}
bool IsOfficialSceneIdText(std::string_view) noexcept {
    return false;
}
bool IsSceneFileNameText(std::string_view) noexcept {
    return false;
}
bool JsonObjectHasOnlyKeys(const json::JsonValue&, std::span<const std::string_view>) noexcept {
    return false;
}
bool JsonObjectHasOnlyKeys(const json::JsonValue&,
                           std::initializer_list<std::string_view>) noexcept {
    return false;
}
bool IsPolygonBoundaryJson(const json::JsonValue&) noexcept {
    return false;
}
bool ReadDraftIdentity(std::string_view, bool, std::string_view, std::string&, std::string&) {
    return false;
}
bool SerializeDraft(const DraftState&, std::string_view, std::string_view, std::string_view,
                    const EditorTextSource&, std::string& text, std::string& error) {
    text.clear();
    error = "Not built yet.";
    return false;
}

}  // namespace vorelix::dev
