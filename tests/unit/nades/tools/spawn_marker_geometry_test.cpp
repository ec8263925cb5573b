// The spawn markers' geometry: a local offset turned by the spawn point's visual yaw around its
// visual origin, and where a label's anchor sits for one and two digits and for other texts.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "nades/tools/spawn_marker_set.h"

namespace vorelix::nades {
namespace {

NadesSpawnPoint SpawnAt(std::array<float, 3> visual_origin, float visual_yaw) {
    NadesSpawnPoint point;
    point.origin = {-1.0F, -2.0F, -3.0F};  // never what the markers stand on
    point.visualOrigin = visual_origin;
    point.visualYaw = visual_yaw;
    return point;
}

TEST(SpawnMarkerGeometryTest, OffsetsTurnWithTheVisualYawAroundTheVisualOrigin) {
    struct Case {
        const char* what;
        float yaw;
        float forward;
        float left;
        float height;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {"no turn", 0.0F, 24.3F, -24.3F, 6.0F, {124.3F, 175.7F, 36.0F}},
        {"a quarter turn left: forward is +y", 90.0F, 10.0F, 0.0F, 0.0F, {100.0F, 210.0F, 30.0F}},
        {"a quarter turn left: left is -x", 90.0F, 0.0F, 10.0F, 6.0F, {90.0F, 200.0F, 36.0F}},
        {"a half turn", 180.0F, 7.0F, 1.0F, -6.0F, {93.0F, 199.0F, 24.0F}},
        {"a negative yaw", -90.0F, 10.0F, 0.0F, 0.0F, {100.0F, 190.0F, 30.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::array<float, 3> at =
            RotateSpawnOffset(SpawnAt({100.0F, 200.0F, 30.0F}, c.yaw), c.forward, c.left, c.height);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(at[i], c.expected[i], 1e-4F) << i;
        }
    }
}

TEST(SpawnMarkerGeometryTest, LabelOffsetsCentreOneAndTwoDigitsAndLeaveOtherTexts) {
    // The across offset of the digits is exactly the single-precision 6.5279994 - 7.
    EXPECT_EQ(-0.4720006F, 6.5279994F - 7.0F);
    const std::array<float, 2> ones = {7.0F, -0.4720006F};
    const std::array<float, 2> digits = {1.0F, -0.4720006F};
    const std::array<float, 2> other = {0.0F, 6.5279994F};
    struct Case {
        std::string label;
        std::array<float, 2> expected;
    };
    const Case cases[] = {
        {"1", ones},    {"11", ones},   {" 11\t", ones},   {"\n1\r", ones},
        {"2", digits},  {"9", digits},  {"10", digits},    {"12", digits},
        {"19", digits}, {"20", digits}, {"  20 ", digits}, {"21", other},
        {"0", other},   {"01", other},  {"111", other},    {"", other},
        {"   ", other}, {"A", other},   {"1 1", other},    {std::string("1\0", 2), ones},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.label + "\"");
        EXPECT_EQ(SpawnLabelOffset(c.label), c.expected);
    }
}

}  // namespace
}  // namespace vorelix::nades
