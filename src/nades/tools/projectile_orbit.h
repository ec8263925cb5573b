#pragma once
// The follow camera's numbers: the flight direction it starts from and the orbit that circles
// the point where a followed projectile ended. The orbit keeps the viewer's mouse movement since
// the orbit began as turns around the target (yaw) and up and down its circle (pitch, within the
// profile's limits); the camera always looks at the point the profile's look-at height above
// the target. Every sum and product is taken in 32-bit floats, angles in degrees turned into
// radians by the factor 0.017453292. Pure functions and constant tables; any thread; nothing
// throws.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorelix::nades {

// How long the orbit lasts (added to the post-end deadline) and its shape: the camera's distance
// from the target along the ground, its height above the target, the height it looks at, and
// its pitch (degrees, positive looking down) at the start and at the limits.
struct ProjectileOrbitProfile {
    std::int64_t orbitMilliseconds = 0;
    float radius = 0.0F;
    float minimumHeight = 0.0F;
    float maximumHeight = 0.0F;
    float lookAtHeight = 0.0F;
    float basePitch = 0.0F;
    float minimumPitch = 0.0F;
    float maximumPitch = 0.0F;
};

inline constexpr ProjectileOrbitProfile kSmokeOrbitProfile{7000,  240.0F, 260.0F, 430.0F,
                                                           60.0F, 58.0F,  42.0F,  72.0F};
inline constexpr ProjectileOrbitProfile kProjectileOrbitProfile{4400,  150.0F, 75.0F, 165.0F,
                                                                18.0F, 34.0F,  24.0F, 48.0F};

// A smoke grenade's projectile: "smokegrenade_projectile", ASCII letters compared without case.
bool IsSmokeProjectileClass(std::string_view designer_name) noexcept;
// The smoke profile for a smoke grenade's projectile, the projectile profile for any other.
const ProjectileOrbitProfile& OrbitProfileFor(std::string_view designer_name) noexcept;

// The horizontal flight direction of a projectile's velocity when it moves at least 20 units a
// second along the ground: (vx, vy) over its length, or (0, 0) when a component is not finite.
// None when it moves slower (a NaN component included): the caller then takes the viewer's yaw.
std::optional<std::array<float, 2>> FlightDirectionFromVelocity(
    const std::array<float, 3>& velocity) noexcept;
// The direction of the viewer's eye yaw, (cos yaw, sin yaw); (1, 0) when the angles are unread
// (none) or not all finite.
std::array<float, 2> FlightDirectionFromEyes(
    const std::optional<std::array<float, 3>>& eye_angles) noexcept;
// The yaw in degrees that looks along `direction`: atan2(dy, dx) times 57.295776; 0 for a
// direction whose squared length is at most 0.001.
float FollowYawDegrees(const std::array<float, 2>& direction) noexcept;

// The orbit as the follow set it up: the viewer's view angles when it began and its shape (the
// base yaw from the follow's direction, the base pitch and limits of its profile).
struct ProjectileOrbitShape {
    std::array<float, 3> startViewAngles{};
    float baseYaw = 0.0F;
    float basePitch = 0.0F;
    float radius = 0.0F;
    float minimumHeight = 0.0F;
    float maximumHeight = 0.0F;
    float lookAtHeight = 0.0F;
    float minimumPitch = 0.0F;
    float maximumPitch = 0.0F;
};

// One orbit step: the target, the viewer's view angles now, and the orbit.
struct ProjectileOrbitInput {
    std::array<float, 3> target{};
    std::array<float, 3> viewAngles{};
    ProjectileOrbitShape orbit;
};

// Where the orbit camera stands and how it looks (pitch, yaw, roll 0), and the orbit's
// horizontal direction (cos yaw, sin yaw, 0).
struct ProjectileOrbitPose {
    std::array<float, 3> position{};
    std::array<float, 3> angles{};
    std::array<float, 3> direction{};
};

// None when an angle difference is not finite (NormalizeAngle180 refuses it).
std::optional<ProjectileOrbitPose> ComputeProjectileOrbit(
    const ProjectileOrbitInput& input) noexcept;

}  // namespace vorelix::nades
