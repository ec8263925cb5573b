#pragma once
// The geometry of the Sniper target's sight of the player: how far it sees, its view cone, the
// points its sight lines run between, and the entities those lines pass through.
//
// Pure, any thread; nothing throws.

#include <array>
#include <cstdint>
#include <string_view>

#include "players/player_view.h"

namespace vorelix::sniper {

// The farthest the target sees, in units, three-dimensional.
inline constexpr double kSightDistance = 5120.0;
// An eye that cannot be read is taken this far above the position.
inline constexpr float kSightEyeFallbackHeight = 64.0f;
// The second sight line aims this far above the player's position.
inline constexpr float kSightChestHeight = 48.0f;
// The cone's half angle is 70 degrees: its cosine is the smallest dot product of the view
// direction and the unit direction to the target.
inline constexpr float kSightConeCosine = 0.34202015f;
// At or under this squared distance the direction to the target means nothing: no cone test.
inline constexpr double kSightDegenerateDistanceSquared = 1e-6;
// Degrees to radians, as the view direction is computed.
inline constexpr float kSightDegreesToRadians = 0.017453292f;
// The designer names a sight line passes through.
inline constexpr std::array<std::string_view, 3> kSightIgnoredDesigners = {
    "func_buyzone", "trigger_multiple", "entity_blocker"};

// Whether b lies within kSightDistance of a (exactly that far counts), compared squared in
// double precision; false when any component is not finite.
bool IsWithinSightDistance(const players::PlayerVector& a, const players::PlayerVector& b) noexcept;

enum class SightConeResult : std::uint8_t {
    kInside = 0,
    kSkipped = 1,  // start and target (nearly) at the same point
    kOutside = 2,  // outside the cone, or not finite
};

// The view direction of `angles` (pitch, yaw in degrees; roll unused):
// (cos p cos y, cos p sin y, -sin p).
players::PlayerVector SightViewDirection(const players::PlayerVector& angles) noexcept;

// Whether `target` lies in the cone around the view of `angles` from `start`. A target exactly
// 70 degrees off the view is inside.
SightConeResult TestSightCone(const players::PlayerVector& start,
                              const players::PlayerVector& target,
                              const players::PlayerVector& angles) noexcept;

// The yaw in degrees (radians times 57.29578) that looks from `from` towards `to` on the
// horizontal plane: how the target is turned to face the player.
float YawTowards(const players::PlayerVector& from, const players::PlayerVector& to) noexcept;

// `point` raised by `height` in z.
inline players::PlayerVector RaisedBy(const players::PlayerVector& point, float height) noexcept {
    return {point[0], point[1], point[2] + height};
}

}  // namespace vorelix::sniper
