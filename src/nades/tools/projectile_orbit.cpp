/*
 * Works out a camera's heading and its place on a circle around a target, in float trigonometry. A
 * heading comes from the velocity or from the eye yaw, and FollowYawDegrees turns such a direction
 * into degrees. ComputeProjectileOrbit then adds the viewer's turn since the start to the base
 * angles and derives position and look angles. Nothing is kept between calls, so the caller holds
 * the start angles and the shape.
 */
#include "nades/tools/projectile_orbit.h"

#include <algorithm>
#include <cmath>

#include "nades/tools/nades_math.h"
#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

constexpr float kRadiansPerDegree = 0.017453292F;
constexpr float kOrbitDegreesPerRadian = 57.2957763671875F;
// Both degree factors round to the same float, 57.2957763671875.
constexpr float kFollowDegreesPerRadian = 57.295776F;
// 20 units a second along the ground.
constexpr float kMinFlightSquaredSpeed = 400.0F;
constexpr float kMinSquaredLength = 0.001F;

}  // namespace

bool IsSmokeProjectileClass(std::string_view designer_name) noexcept {
    return runtime::EqualsIgnoreCase(designer_name, "smokegrenade_projectile");
}

const ProjectileOrbitProfile& OrbitProfileFor(std::string_view designer_name) noexcept {
    return IsSmokeProjectileClass(designer_name) ? kSmokeOrbitProfile : kProjectileOrbitProfile;
}

std::optional<std::array<float, 2>> FlightDirectionFromVelocity(
    const std::array<float, 3>& velocity) noexcept {
    const float vx = velocity[0];
    const float vy = velocity[1];
    const float squared = vx * vx + vy * vy;
    // The negated test also catches NaN, which fails every ordered comparison. A velocity of (12,
    // 16) gives 400 and passes; (12, 15) gives 369 and does not.
    if (!(squared >= kMinFlightSquaredSpeed)) {
        return std::nullopt;
    }
    // Finite components can still overflow when squared: a vx of 1e20 makes the sum infinite. The
    // vertical speed plays no part in the direction, yet a non-finite one also gives the zero
    // vector, which FollowYawDegrees maps to 0.
    if (!std::isfinite(vx) || !std::isfinite(vy) || !std::isfinite(velocity[2]) ||
        !std::isfinite(squared) || squared <= kMinSquaredLength) {
        return std::array<float, 2>{0.0F, 0.0F};
    }
    const float length = std::sqrt(squared);
    return std::array<float, 2>{vx / length, vy / length};
}

std::array<float, 2> FlightDirectionFromEyes(
    const std::optional<std::array<float, 3>>& eye_angles) noexcept {
    if (!eye_angles.has_value() || !std::isfinite((*eye_angles)[0]) ||
        !std::isfinite((*eye_angles)[1]) || !std::isfinite((*eye_angles)[2])) {
        return {1.0F, 0.0F};
    }
    const float yaw = (*eye_angles)[1] * kRadiansPerDegree;
    return {std::cos(yaw), std::sin(yaw)};
}

float FollowYawDegrees(const std::array<float, 2>& direction) noexcept {
    if (!(direction[0] * direction[0] + direction[1] * direction[1] > kMinSquaredLength)) {
        return 0.0F;
    }
    return std::atan2(direction[1], direction[0]) * kFollowDegreesPerRadian;
}

std::optional<ProjectileOrbitPose> ComputeProjectileOrbit(
    const ProjectileOrbitInput& input) noexcept {
    // Normalizing keeps a step across the 180 degree seam small: from 179 to -179 the raw
    // difference is -358, the same turn as 2.
    const std::optional<float> pitch_turn =
        NormalizeAngle180(input.viewAngles[0] - input.orbit.startViewAngles[0]);
    const std::optional<float> yaw_turn =
        NormalizeAngle180(input.viewAngles[1] - input.orbit.startViewAngles[1]);
    if (!pitch_turn.has_value() || !yaw_turn.has_value()) {
        return std::nullopt;
    }
    // std::clamp would assert on limits given the wrong way round; these keep the minimum.
    const float pitch =
        std::max(input.orbit.minimumPitch,
                 std::min(*pitch_turn + input.orbit.basePitch, input.orbit.maximumPitch));
    // With the smoke profile's values, the base pitch of 58 gives tan(58) * 240, about 384, which
    // is inside the limits. At pitch 42 the product is about 216 and is raised to 260; at 72 it is
    // about 739 and is cut to 430.
    const float height = std::max(input.orbit.minimumHeight,
                                  std::min(std::tan(pitch * kRadiansPerDegree) * input.orbit.radius,
                                           input.orbit.maximumHeight));
    // The sum is not wrapped again: cos and sin take any turn.
    const float yaw = (*yaw_turn + input.orbit.baseYaw) * kRadiansPerDegree;
    const float cos_yaw = std::cos(yaw);
    const float sin_yaw = std::sin(yaw);

    ProjectileOrbitPose pose;
    pose.direction = {cos_yaw, sin_yaw, 0.0F};
    // The camera stands one radius back from the target against the direction, so facing along the
    // direction faces the target.
    pose.position = {input.target[0] - input.orbit.radius * cos_yaw,
                     input.target[1] - input.orbit.radius * sin_yaw, input.target[2] + height};
    const float dx = input.target[0] - pose.position[0];
    const float dy = input.target[1] - pose.position[1];
    // The target's own z cancels out here. For the smoke profile at its base pitch this is 60 -
    // 384 = -324, and the negated atan2 below makes it a downward pitch of about 53.5 degrees.
    const float dz = input.orbit.lookAtHeight - height;
    pose.angles = {-std::atan2(dz, std::sqrt(dx * dx + dy * dy)) * kOrbitDegreesPerRadian,
                   std::atan2(dy, dx) * kOrbitDegreesPerRadian, 0.0F};
    return pose;
}

}  // namespace vorelix::nades
