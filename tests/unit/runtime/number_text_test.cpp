/*
 * Pins exact results for the yaw wrap and the two-decimal float printer. Both tables compare
 * without a tolerance, so each expected value is one the function must reproduce exactly.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vorelix::runtime {
namespace {

TEST(NumberTextTest, NormalizeYawBringsAnglesIntoTheHalfOpenTurn) {
    const struct {
        float yaw;
        float expected;
    } cases[] = {
        {540.0F, 180.0F},
        {-180.0F, 180.0F},
        {181.0F, -179.0F},
        {180.0F, 180.0F},
        {-179.5F, -179.5F},
        {0.0F, 0.0F},
        {360.0F, 0.0F},
        {-540.0F, 180.0F},
        {720.25F, 0.25F},
        {-900.0F, 180.0F},
        {359.75F, -0.25F},
        {-181.0F, 179.0F},
        // Far beyond one turn: a loop of subtractions would never end here.
        {1.0e30F, std::fmod(1.0e30F, 360.0F) > 180.0F ? std::fmod(1.0e30F, 360.0F) - 360.0F
                                                      : std::fmod(1.0e30F, 360.0F)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeYaw(c.yaw), c.expected) << c.yaw;
        // The range is checked apart from the value because its ends differ: -180 is out and 180
        // is in, so 540, -180 and -900 all give 180.
        EXPECT_GT(NormalizeYaw(c.yaw), -180.0F) << c.yaw;
        EXPECT_LE(NormalizeYaw(c.yaw), 180.0F) << c.yaw;
    }
    const float infinity = std::numeric_limits<float>::infinity();
    // Infinity comes back unchanged instead of being wrapped. NaN needs isnan, since it compares
    // unequal even to itself.
    EXPECT_EQ(NormalizeYaw(infinity), infinity);
    EXPECT_TRUE(std::isnan(NormalizeYaw(std::numeric_limits<float>::quiet_NaN())));
}

// The lowest float sets the longest text: a sign, 39 digits, the point and two decimals, 43
// characters in all.
TEST(NumberTextTest, FormatFloat2PrintsTwoDecimals) {
    const struct {
        float value;
        std::string expected;
    } cases[] = {
        {0.0F, "0.00"},
        {1.005F, "1.00"},  // the float just below 1.005
        {-2.5F, "-2.50"},
        {123456.789F, "123456.79"},
        {std::numeric_limits<float>::lowest(), "-340282346638528859811704183484516925440.00"},
        {std::numeric_limits<float>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFloat2(c.value), c.expected) << c.value;
    }
}

}  // namespace
}  // namespace vorelix::runtime
