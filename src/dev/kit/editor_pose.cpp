/*
 * Turns captured vectors, ids and place names into the strings the editor works with. A pose text
 * becomes a Prefire target when a crouch suffix is appended, and PrefireTargetPose undoes that
 * step. The marker keys built here are taken apart again by PreviewLabelText, so both sides must
 * agree on prefixes, colons and tags. A place name goes through a snake-case filter and then
 * ParseSceneReference, with a fixed fallback name when either refuses it. No state is kept between
 * calls.
 */
#include "dev/kit/editor_pose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dev/kit/editor_command.h"

namespace vorelix::dev {
namespace {

constexpr std::string_view kEditorPoseCrouchSuffix = ";true";
constexpr std::string_view kEditorPoseStandSuffix = ";false";
// A suggested name longer than this is no place name worth keeping.
constexpr std::size_t kEditorPoseMaxPlaceName = 57;
constexpr std::string_view kEditorPoseDefaultName = "scene";

bool IsEditorPoseBounded(float value) noexcept {
    return std::isfinite(value) && std::fabs(value) <= kMaxCaptureMagnitude;
}

constexpr bool IsEditorPoseUpper(char c) noexcept {
    return c >= 'A' && c <= 'Z';
}
constexpr bool IsEditorPoseLowerOrDigit(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The place name in lower-case snake form; empty when it is no usable name.
std::string EditorPoseSnakeName(std::string_view place) {
    std::string out;
    for (std::size_t i = 0; i < place.size(); ++i) {
        const char c = place[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            return {};
        }
        if (IsEditorPoseUpper(c)) {
            if (i > 0 && !out.empty() && out.back() != '_') {
                const char previous = place[i - 1];
                // A capital starts a word after a lower-case letter or digit, or when it ends a
                // run of capitals. In "CTSpawn" the S follows a capital and precedes "p", so it
                // gets an underscore; the T precedes another capital and stays joined to the C.
                const bool wordStart = IsEditorPoseLowerOrDigit(previous) ||
                                       (IsEditorPoseUpper(previous) && i + 1 < place.size() &&
                                        place[i + 1] >= 'a' && place[i + 1] <= 'z');
                if (wordStart) {
                    out += '_';
                }
            }
            out += static_cast<char>(c - 'A' + 'a');
        } else if (IsEditorPoseLowerOrDigit(c)) {
            out += c;
        } else if (!out.empty() && out.back() != '_') {
            // A run of other characters gives one underscore, and none at the start: "Long - A"
            // becomes "long_a".
            out += '_';
        }
        // Checked before the trailing underscore is dropped, so 57 letters followed by a space are
        // refused too.
        if (out.size() > kEditorPoseMaxPlaceName) {
            return {};
        }
    }
    if (!out.empty() && out.back() == '_') {
        out.pop_back();
    }
    // Compared after the conversion, so "UNKNOWN" and "None" match as well.
    for (const std::string_view placeholder : {"unknown", "unnamed", "none", "empty"}) {
        if (out == placeholder) {
            return {};
        }
    }
    return out;
}

}  // namespace

bool IsFiniteBoundedVector(const ScenePoint& vector) noexcept {
    return IsEditorPoseBounded(vector.x) && IsEditorPoseBounded(vector.y) &&
           IsEditorPoseBounded(vector.z);
}

std::string FormatPoseText(const ScenePoint& origin, const ScenePoint& angles) {
    char buffer[192];
    const float eyeZ = origin.z + kPoseEyeHeight;
    const int written =
        std::snprintf(buffer, sizeof(buffer), "setpos %.6f %.6f %.6f;setang %.6f %.6f %.6f",
                      static_cast<double>(origin.x), static_cast<double>(origin.y),
                      static_cast<double>(eyeZ), static_cast<double>(angles.x),
                      static_cast<double>(angles.y), static_cast<double>(angles.z));
    if (written < 0) {
        return {};
    }
    // snprintf returns the length it needed, which may exceed the buffer; the clamp keeps the copy
    // inside it. Vectors within the capture bounds need at most 115 characters and are not cut.
    const auto length = std::min(static_cast<std::size_t>(written), sizeof(buffer) - 1);
    return std::string(buffer, length);
}

std::string PrefireTargetText(std::string_view pose, bool crouching) {
    std::string text(pose);
    text += crouching ? kEditorPoseCrouchSuffix : kEditorPoseStandSuffix;
    return text;
}

std::string_view PrefireTargetPose(std::string_view target) noexcept {
    for (const std::string_view suffix : {kEditorPoseCrouchSuffix, kEditorPoseStandSuffix}) {
        if (target.ends_with(suffix)) {
            target.remove_suffix(suffix.size());
            // One suffix at most is removed: without the break, "p;false;true" would lose both.
            break;
        }
    }
    return target;
}

std::string PrefireMarkerKey(std::size_t position) {
    return "prefire:" + std::to_string(position);
}

std::string SprayMarkerKey(std::string_view groupId, bool hide) {
    std::string key = "spray:";
    key += groupId;
    key += hide ? ":hide" : ":peek";
    return key;
}

std::string SniperMarkerKey(std::string_view pathId, std::size_t pointIndex) {
    return SniperMarkerPrefix(pathId) + std::to_string(pointIndex);
}

std::string SniperMarkerPrefix(std::string_view pathId) {
    std::string prefix = "sniper:";
    prefix += pathId;
    // The closing colon keeps path "1" from also matching the keys of path "12".
    prefix += ':';
    return prefix;
}

std::string SuggestedNameFromPlace(std::optional<std::string_view> placeName) {
    const std::string snake = placeName ? EditorPoseSnakeName(*placeName) : std::string();
    std::string fileName;
    std::string displayName;
    if (snake.empty() || !ParseSceneReference(snake, fileName, displayName)) {
        return std::string(kEditorPoseDefaultName);
    }
    return fileName;
}

}  // namespace vorelix::dev
