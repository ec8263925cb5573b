#pragma once
// The scene editor's poses: the pose text of a capture, the bounds a captured vector must keep,
// the marker keys of captured items, the Prefire target's crouch suffix, and the suggested scene
// name made from the game's place name. Pure; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dev/kit/editor_draft.h"

namespace vorelix::dev {

// Every captured coordinate and angle is finite and at most this in magnitude.
inline constexpr float kMaxCaptureMagnitude = 10'000'000.0F;
// A pose text is stored with the eye height above the origin.
inline constexpr float kPoseEyeHeight = 64.0F;

// x, y and z finite, each at most kMaxCaptureMagnitude in magnitude (as 32-bit floats).
bool IsFiniteBoundedVector(const ScenePoint& vector) noexcept;

// "setpos %.6f %.6f %.6f;setang %.6f %.6f %.6f": the origin with z raised by 64 (in single
// precision), then pitch, yaw and roll. The caller keeps both vectors within the bounds above.
std::string FormatPoseText(const ScenePoint& origin, const ScenePoint& angles);

// A Prefire target's text: the pose text and ";true" (crouching) or ";false".
std::string PrefireTargetText(std::string_view pose, bool crouching);
// The pose text of a Prefire target, its trailing ";true" or ";false" removed.
std::string_view PrefireTargetPose(std::string_view target) noexcept;

// The marker keys of captured items.
inline constexpr std::string_view kPlayerMarkerKey = "player";
std::string PrefireMarkerKey(std::size_t position);
std::string SprayMarkerKey(std::string_view groupId, bool hide);
std::string SniperMarkerKey(std::string_view pathId, std::size_t pointIndex);
// "sniper:" + path id + ":", the head of every key of the path's points.
std::string SniperMarkerPrefix(std::string_view pathId);

// The place-name field's size: 17 bytes of text and a NUL.
inline constexpr std::size_t kPlaceNameFieldSize = 18;
// The scene name a ".mark player" suggests: the place name (the bytes before the field's NUL;
// none when the field could not be read or holds no NUL) in lower-case snake form ("CTSpawn"
// ct_spawn, "BombsiteA" bombsite_a, "Long A" long_a), as a scene reference's file name; "scene"
// for an empty, non-ASCII, over-long, placeholder ("unknown", "unnamed", "none", "empty") or
// refused name.
std::string SuggestedNameFromPlace(std::optional<std::string_view> placeName);

}  // namespace vorelix::dev
