// The pose texts: the two client commands of a pose, the bot's "setang" and a coordinate.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>

#include "nades/tools/pose_commands.h"

namespace vorelix::nades {
namespace {

TEST(PoseCommandsTest, BothCommandsOrNeither) {
    std::string setpos = "old";
    std::string setang = "old";
    ASSERT_TRUE(FormatPoseClientCommands(-200.0F, 200.5F, 0.0F, 5.0F, 45.0F, 0.0F, setpos, setang));
    EXPECT_EQ(setpos, "setpos -200.000000 200.500000 0.000000");
    EXPECT_EQ(setang, "setang 5.000000 45.000000 0.000000");

    // Three huge coordinates overflow the 127 characters of a client command; a huge angle too.
    const struct { float x, pitch; } refused[] = {{FLT_MAX, 0.0F}, {0.0F, -FLT_MAX}};
    for (const auto& c : refused) {
        setpos = "old";
        setang = "old";
        EXPECT_FALSE(
            FormatPoseClientCommands(c.x, c.x, c.x, c.pitch, c.pitch, c.pitch, setpos, setang));
        EXPECT_TRUE(setpos.empty());
        EXPECT_TRUE(setang.empty());
    }
    // One large value still fits.
    EXPECT_TRUE(FormatPoseClientCommands(FLT_MAX, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, setpos, setang));
}

TEST(PoseCommandsTest, SetangAndCoordinateTexts) {
    EXPECT_EQ(FormatSetangCommand(-10.5F, 90.0F, 0.0F), "setang -10.500000 90.000000 0.000000");
    EXPECT_EQ(FormatSetangCommand(FLT_MAX, FLT_MAX, FLT_MAX).rfind("setang 3402823", 0), 0U);
    EXPECT_EQ(FormatSetangCommand(INFINITY, 0.0F, 0.0F), "setang inf 0.000000 0.000000");
    const struct {
        float value;
        std::string_view text;
    } coordinates[] = {
        {10.0F, "10.000"}, {-0.0004F, "-0.000"}, {38.0625F, "38.062"}, {1234.5678F, "1234.568"}};
    for (const auto& c : coordinates) {
        EXPECT_EQ(FormatCoordinate(c.value), c.text) << c.value;
    }
}

}  // namespace
}  // namespace vorelix::nades
