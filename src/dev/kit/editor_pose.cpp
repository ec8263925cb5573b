#include "dev/kit/editor_pose.h"

namespace vorelix::dev {

bool IsFiniteBoundedVector(const ScenePoint&) noexcept {
    return false;
}
std::string FormatPoseText(const ScenePoint&, const ScenePoint&) {
    return {};
}
std::string PrefireTargetText(std::string_view pose, bool) {
    return std::string(pose);
}
std::string_view PrefireTargetPose(std::string_view target) noexcept {
    return target;
}
std::string PrefireMarkerKey(std::size_t) {
    return {};
}
std::string SprayMarkerKey(std::string_view, bool) {
    return {};
}
std::string SniperMarkerKey(std::string_view, std::size_t) {
    return {};
}
std::string SniperMarkerPrefix(std::string_view) {
    return {};
}
std::string SuggestedNameFromPlace(std::optional<std::string_view>) {
    return "scene";
}

}  // namespace vorelix::dev
