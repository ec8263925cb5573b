#include "dev/kit/editor_draft.h"

namespace vorelix::dev {

EditorSceneType ParseSceneType(std::string_view) noexcept {
    return EditorSceneType::kNone;
}
std::string_view SceneTypeName(EditorSceneType) noexcept {
    return {};
}
std::string_view SceneTypeModuleName(EditorSceneType) noexcept {
    return {};
}
std::string_view DraftSprayDatasetName(const DraftState&) noexcept {
    return {};
}
bool IsDraftSprayStaticMode(const DraftState&) noexcept {
    return false;
}
std::string_view SprayDatasetNameOfMode(std::uint8_t) noexcept {
    return {};
}
bool SprayGroupLimitAllows(const DraftState&) noexcept {
    return true;
}
bool SprayGroupsComplete(const DraftState&) noexcept {
    return true;
}
const DraftSprayBot* FindDraftBot(const DraftState&, std::string_view) noexcept {
    return nullptr;
}
DraftSprayBot* FindDraftBot(DraftState&, std::string_view) noexcept {
    return nullptr;
}
const DraftSniperPath* FindDraftPath(const DraftState&, std::string_view) noexcept {
    return nullptr;
}
DraftSniperPath* FindDraftPath(DraftState&, std::string_view) noexcept {
    return nullptr;
}
std::string NextFreePathId(const DraftState&) {
    return {};
}
std::string NextFreeBotId(const DraftState&) {
    return {};
}
std::optional<std::uint64_t> ParseEditorNumber(std::string_view) noexcept {
    return {};
}
std::optional<std::size_t> FindTargetNumber(const std::vector<std::uint64_t>&,
                                            std::string_view) noexcept {
    return {};
}
std::string DraftFingerprint(const DraftState&) {
    return {};
}

}  // namespace vorelix::dev
