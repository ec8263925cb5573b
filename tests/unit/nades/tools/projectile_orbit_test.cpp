// The follow camera's numbers: the two orbit profiles, the angle wrap (huge and non-finite
// angles included), the flight direction from a velocity or the eyes, and the orbit's camera
// position, height limits and look-at angles.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

#include "nades/tools/nades_math.h"
#include "nades/tools/projectile_orbit.h"

namespace vorelix::nades {
namespace {

// Checks the follow camera's arithmetic on plain numbers, from the choice of a profile to the
// finished pose. A class name selects one of two shared profiles; InputFor copies a profile into
// an orbit around a fixed target, and ComputeProjectileOrbit turns that and the view angles into a
// position, a direction and look-at angles. Angles go in and come out in degrees, while the
// expected values pass through radians. Infinite and NaN inputs recur in the tests, because they
// must end in an empty result or a fixed default and not spread into the pose.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Pi / 180, applied before each sine, cosine and tangent of an expected value: 58 degrees is about
// 1.0123 radians.
constexpr float kRadiansPerDegree = 0.017453292F;

// The class name is compared as a whole and without trimming, so one trailing blank already
// selects the projectile profile.
TEST(ProjectileOrbitTest, ProfilesBySmokeClassIgnoringCase) {
    const struct {
        std::string_view designer;
        bool smoke;
    } cases[] = {
        {"smokegrenade_projectile", true},   {"SmokeGrenade_Projectile", true},
        {"flashbang_projectile", false},     {"hegrenade_projectile", false},
        {"molotov_projectile", false},       {"decoy_projectile", false},
        {"smokegrenade_projectile ", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSmokeProjectileClass(c.designer), c.smoke) << c.designer;
        // Compares addresses: the function hands out a reference to one of the two constants, not
        // a copy, so each constant needs a single address in the whole program.
        EXPECT_EQ(&OrbitProfileFor(c.designer),
                  c.smoke ? &kSmokeOrbitProfile : &kProjectileOrbitProfile)
            << c.designer;
    }
    EXPECT_EQ(kSmokeOrbitProfile.orbitMilliseconds, 7000);
    EXPECT_EQ(kProjectileOrbitProfile.orbitMilliseconds, 4400);
    const struct {
        const ProjectileOrbitProfile& profile;
        // In the order in which got is filled below; a change to one order needs the same change
        // to the other.
        std::array<float, 7> values;  // radius, heights, look-at, pitches
    } rows[] = {
        {kSmokeOrbitProfile, {240, 260, 430, 60, 58, 42, 72}},
        {kProjectileOrbitProfile, {150, 75, 165, 18, 34, 24, 48}},
    };
    for (const auto& row : rows) {
        const ProjectileOrbitProfile& p = row.profile;
        const std::array<float, 7> got = {p.radius,       p.minimumHeight, p.maximumHeight,
                                          p.lookAtHeight, p.basePitch,     p.minimumPitch,
                                          p.maximumPitch};
        // Exact comparison works, as these whole numbers have exact float values.
        EXPECT_EQ(got, row.values) << p.orbitMilliseconds;
    }
}

// Both ends of the range are kept, with the sign of the input: 540 gives 180 and -540 gives -180.
// Other angles lose whole turns, as in 3610 - 10 * 360 = 10.
TEST(ProjectileOrbitTest, WrapTakesWholeTurnsAndRefusesNonFiniteAngles) {
    const struct {
        float angle;
        std::optional<float> wrapped;
    } cases[] = {
        {0.0F, 0.0F},         {180.0F, 180.0F}, {-180.0F, -180.0F},   {190.0F, -170.0F},
        {-190.0F, 170.0F},    {359.5F, -0.5F},  {540.0F, 180.0F},     {-540.0F, -180.0F},
        {720.0F, 0.0F},       {3610.0F, 10.0F}, {kInf, std::nullopt}, {-kInf, std::nullopt},
        {kNaN, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<float> wrapped = NormalizeAngle180(c.angle);
        // Fatal on a mismatch, so that below either both optionals hold a value or neither does.
        ASSERT_EQ(wrapped.has_value(), c.wrapped.has_value()) << c.angle;
        if (wrapped) {
            EXPECT_FLOAT_EQ(*wrapped, *c.wrapped) << c.angle;
        }
    }
    // A huge finite angle answers at once, inside the range: no turn-by-turn loop.
    for (const float huge : {1e30F, -1e30F, std::numeric_limits<float>::max(), 16777217.0F}) {
        // Near 1e30 neighbouring floats lie about 7.6e22 apart, so taking off 360 would leave the
        // value unchanged and a loop of single turns would never end.
        const std::optional<float> wrapped = NormalizeAngle180(huge);
        ASSERT_TRUE(wrapped.has_value()) << huge;
        EXPECT_GE(*wrapped, -180.0F) << huge;
        EXPECT_LE(*wrapped, 180.0F) << huge;
    }
}

// Only the horizontal part sets the direction: (-300, 400) has length 500 and gives (-0.6, 0.8).
// An empty result and a (0, 0) direction are different answers: a speed below 20 or a NaN x gives
// the empty one, while an infinite x or a NaN z gives zeros.
TEST(ProjectileOrbitTest, FlightDirectionFromVelocityOrEyes) {
    const struct {
        std::array<float, 3> velocity;
        std::optional<std::array<float, 2>> direction;
    } cases[] = {
        {{600, 0, 100}, std::array<float, 2>{1, 0}},
        {{-300, 400, 0}, std::array<float, 2>{-0.6F, 0.8F}},
        {{20, 0, -500}, std::array<float, 2>{1, 0}},  // exactly 20 units a second
        {{19.9F, 0, 900}, std::nullopt},              // slower: the eyes decide
        {{0, 0, 0}, std::nullopt},
        {{kNaN, 600, 0}, std::nullopt},
        {{kInf, 0, 0}, std::array<float, 2>{0, 0}},
        {{600, 0, kNaN}, std::array<float, 2>{0, 0}},
    };
    for (const auto& c : cases) {
        const auto direction = FlightDirectionFromVelocity(c.velocity);
        ASSERT_EQ(direction.has_value(), c.direction.has_value()) << c.velocity[0];
        if (direction) {
            EXPECT_NEAR((*direction)[0], (*c.direction)[0], 1e-6F) << c.velocity[0];
            EXPECT_NEAR((*direction)[1], (*c.direction)[1], 1e-6F) << c.velocity[0];
        }
    }

    const struct {
        // Only the yaw steers, so a pitch of 10 does not shorten the (0, 1) of yaw 90. Missing
        // eyes give the default (1, 0), and so does a non-finite pitch or roll, although neither
        // enters the direction.
        std::optional<std::array<float, 3>> eyes;
        std::array<float, 2> direction;
    } eyes[] = {
        {std::array<float, 3>{10, 90, 0}, {0, 1}},
        {std::array<float, 3>{0, 180, 0}, {-1, 0}},
        {std::array<float, 3>{0, -45, 0}, {0.70710677F, -0.70710677F}},
        {std::nullopt, {1, 0}},
        {std::array<float, 3>{kNaN, 90, 0}, {1, 0}},
        {std::array<float, 3>{0, 90, kInf}, {1, 0}},
    };
    for (const auto& e : eyes) {
        const std::array<float, 2> direction = FlightDirectionFromEyes(e.eyes);
        EXPECT_NEAR(direction[0], e.direction[0], 1e-6F);
        EXPECT_NEAR(direction[1], e.direction[1], 1e-6F);
    }

    EXPECT_FLOAT_EQ(FollowYawDegrees({0, 1}), 90.0F);
    EXPECT_FLOAT_EQ(FollowYawDegrees({-1, 0}), 180.0F);
    EXPECT_FLOAT_EQ(FollowYawDegrees({0.6F, -0.8F}), std::atan2(-0.8F, 0.6F) * 57.295776F);
    EXPECT_EQ(FollowYawDegrees({0, 0}), 0.0F);
    // This direction is only about 0.014 long, so the yaw is 0 and not the 45 degrees its
    // components would give. The zeros that a non-finite velocity yields also end at yaw 0.
    EXPECT_EQ(FollowYawDegrees({0.01F, 0.01F}), 0.0F);
}

// Copies the profile's numbers into the orbit, because ComputeProjectileOrbit receives only the
// input. The target is non-zero on each axis, so an offset left out would show in the position.
ProjectileOrbitInput InputFor(const ProjectileOrbitProfile& profile,
                              const std::array<float, 3>& view, float base_yaw) {
    ProjectileOrbitInput input;
    input.target = {100, -200, 50};
    input.viewAngles = view;
    // Turns are measured from here: a view of (5, 30, 0) means no movement, and a view yaw of 120
    // means a turn of 90.
    input.orbit.startViewAngles = {5, 30, 0};
    input.orbit.baseYaw = base_yaw;
    input.orbit.basePitch = profile.basePitch;
    input.orbit.radius = profile.radius;
    input.orbit.minimumHeight = profile.minimumHeight;
    input.orbit.maximumHeight = profile.maximumHeight;
    input.orbit.lookAtHeight = profile.lookAtHeight;
    input.orbit.minimumPitch = profile.minimumPitch;
    input.orbit.maximumPitch = profile.maximumPitch;
    return input;
}

// The view's movement since the start shifts the base angles. The pitch is limited first, and the
// height that follows from it is limited again. A turn from 30 to 250 degrees is 220, listed here
// as the equal angle -140.
TEST(ProjectileOrbitTest, OrbitCirclesTheTargetWithinThePitchAndHeightLimits) {
    const struct {
        const char* name;
        const ProjectileOrbitProfile& profile;
        std::array<float, 3> view;  // start (5, 30, 0)
        float baseYaw;
        float pitch;  // the orbit pitch after its limits
        float yaw;    // base yaw plus the turn
        // Height above the target: tan(pitch) * radius, held within the profile's heights. Smoke
        // at 58 degrees gives 384.1, which fits; at 72 degrees 738.6 becomes 430, and at 42
        // degrees 216.1 becomes 260. With the other profile 48 degrees gives 166.6, cut to 165,
        // and 24 degrees gives 66.8, raised to 75.
        float height;
    } cases[] = {
        {"smoke unmoved",
         kSmokeOrbitProfile,
         {5, 30, 0},
         0,
         58,
         0,
         std::tan(58 * kRadiansPerDegree) * 240},
        {"smoke turned",
         kSmokeOrbitProfile,
         {5, 120, 0},
         45,
         58,
         135,
         std::tan(58 * kRadiansPerDegree) * 240},
        {"smoke straight down", kSmokeOrbitProfile, {89, 30, 0}, 0, 72, 0, 430},
        {"smoke straight up", kSmokeOrbitProfile, {-89, 30, 0}, 0, 42, 0, 260},
        {"projectile unmoved",
         kProjectileOrbitProfile,
         {5, 30, 0},
         -90,
         34,
         -90,
         std::tan(34 * kRadiansPerDegree) * 150},
        {"projectile down", kProjectileOrbitProfile, {80, 30, 0}, 0, 48, 0, 165},
        {"projectile up", kProjectileOrbitProfile, {-80, 30, 0}, 0, 24, 0, 75},
        {"turn past half a circle",
         kProjectileOrbitProfile,
         {5, 250, 0},
         0,
         34,
         -140,
         std::tan(34 * kRadiansPerDegree) * 150},
    };
    for (const auto& c : cases) {
        const ProjectileOrbitInput input = InputFor(c.profile, c.view, c.baseYaw);
        const std::optional<ProjectileOrbitPose> pose = ComputeProjectileOrbit(input);
        ASSERT_TRUE(pose.has_value()) << c.name;
        const float yaw = c.yaw * kRadiansPerDegree;
        // The direction is level, has length 1 and points from the camera to the target, which is
        // why the position below subtracts it.
        EXPECT_NEAR(pose->direction[0], std::cos(yaw), 1e-5F) << c.name;
        EXPECT_NEAR(pose->direction[1], std::sin(yaw), 1e-5F) << c.name;
        EXPECT_EQ(pose->direction[2], 0.0F) << c.name;
        // The camera stands one radius behind the target. For "smoke turned", at yaw 135, that is
        // x = 100 + 169.7 = 269.7 and y = -200 - 169.7 = -369.7.
        EXPECT_NEAR(pose->position[0], 100 - c.profile.radius * std::cos(yaw), 1e-3F) << c.name;
        EXPECT_NEAR(pose->position[1], -200 - c.profile.radius * std::sin(yaw), 1e-3F) << c.name;
        EXPECT_NEAR(pose->position[2], 50 + c.height, 1e-3F) << c.name;
        // No tolerance here, unlike the checks above: a clamped height may touch its limit but not
        // pass it.
        EXPECT_GE(pose->position[2] - 50, c.profile.minimumHeight) << c.name;
        EXPECT_LE(pose->position[2] - 50, c.profile.maximumHeight) << c.name;
        // It looks down at the look-at height above the target, towards the target.
        const float expected_pitch =
            -std::atan2(c.profile.lookAtHeight - c.height, c.profile.radius) * 57.2957763671875F;
        // For the unmoved smoke the camera is 384.1 - 60 = 324.1 above the point it looks at and
        // 240 away from it, so the pitch is about 53.5 degrees. Positive means down.
        EXPECT_NEAR(pose->angles[0], expected_pitch, 1e-3F) << c.name;
        EXPECT_NEAR(pose->angles[1], std::atan2(std::sin(yaw), std::cos(yaw)) * 57.2957763671875F,
                    1e-3F)
            << c.name;
        EXPECT_EQ(pose->angles[2], 0.0F) << c.name;
        // Holds in each row because both minimum heights lie above the look-at heights, 260 over
        // 60 and 75 over 18.
        EXPECT_GT(pose->angles[0], 0.0F) << c.name;
    }
}

TEST(ProjectileOrbitTest, OrbitAnswersHugeAnglesAtOnceAndRefusesNonFiniteTurns) {
    ProjectileOrbitInput input = InputFor(kSmokeOrbitProfile, {1e30F, -1e30F, 0}, 0);
    // The turn from the start angles is still a finite float here, so a pose has to come back,
    // with its height inside the usual limits.
    const std::optional<ProjectileOrbitPose> huge = ComputeProjectileOrbit(input);
    ASSERT_TRUE(huge.has_value());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(huge->position[i])) << i;
        EXPECT_TRUE(std::isfinite(huge->angles[i])) << i;
    }
    EXPECT_GE(huge->position[2] - 50, kSmokeOrbitProfile.minimumHeight);
    EXPECT_LE(huge->position[2] - 50, kSmokeOrbitProfile.maximumHeight);

    const std::array<float, 3> refused[] = {
        {kNaN, 0, 0}, {0, kInf, 0}, {-kInf, 0, 0}, {3e38F, -3e38F, 0}};
    for (const auto& view : refused) {
        input = InputFor(kSmokeOrbitProfile, view, 0);
        // Set after InputFor, which puts the start back to (5, 30, 0). With this start the last
        // row is refused although its angles are finite: 3e38 - (-3e38) = 6e38 exceeds the largest
        // float, about 3.4e38, so the turn becomes infinite. The other rows bring a NaN or an
        // infinity of their own.
        input.orbit.startViewAngles = {-3e38F, 3e38F, 0};
        EXPECT_FALSE(ComputeProjectileOrbit(input).has_value()) << view[0] << " " << view[1];
    }
}

}  // namespace
}  // namespace vorelix::nades
