// The numbers and vectors of the Nades tools: the view direction of a pitch and yaw, the pose
// numbers read and printed as the console reads and prints them, and the tests and yaw of float
// vectors.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "nades/tools/nades_math.h"

namespace vorelix::nades {
namespace {

// Pitch is positive downwards, so the forward vector is (cos pitch · cos yaw, cos pitch · sin yaw,
// -sin pitch). The last row traces it: for pitch -30 and yaw 60, x is 0.8660 · 0.5 = 0.4330, y is
// 0.8660 · 0.8660 = 0.75, and z is -sin(-30) = 0.5.
TEST(NadesMathTest, AnglesToForwardLooksAlongYawAndDownWithPitch) {
    const struct {
        float pitch;
        float yaw;
        std::array<float, 3> forward;
    } cases[] = {
        {0, 0, {1, 0, 0}},
        {0, 90, {0, 1, 0}},
        {0, 180, {-1, 0, 0}},
        {0, -90, {0, -1, 0}},
        {90, 0, {0, 0, -1}},
        {-90, 45, {0, 0, 1}},
        {45, 0, {0.70710677F, 0, -0.70710677F}},
        {-30, 60, {0.43301270F, 0.75F, 0.5F}},
    };
    for (const auto& c : cases) {
        const std::array<float, 3> forward = AnglesToForward(c.pitch, c.yaw);
        for (std::size_t i = 0; i < 3; ++i) {
            // The tolerance is needed because 90 and 180 degrees have no exact value in radians,
            // so a component expected as 0 may come out as a tiny non-zero number.
            EXPECT_NEAR(forward[i], c.forward[i], 1e-6F) << c.pitch << " " << c.yaw << " #" << i;
        }
    }
}

// Builds a float from its exact bit pattern, because the sign and the payload of a NaN cannot be
// spelled as an ordinary float literal.
float FloatOfBits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

TEST(NadesMathTest, FloatToStringPrintsSixSignificantDigitsLikePercentG) {
    const struct {
        float value;
        std::string_view text;
    } cases[] = {
        {123.456001F, "123.456"},
        {-1543.96875F, "-1543.97"},
        {1234.5678F, "1234.57"},
        {64.0F, "64"},
        {0.5F, "0.5"},
        {100000.0F, "100000"},
        {123456.0F, "123456"},
        {1000000.0F, "1e+06"},
        {1234567.0F, "1.23457e+06"},
        {-1234567.0F, "-1.23457e+06"},
        // The notation follows the exponent after rounding to 6 digits.
        {999999.5F, "1e+06"},
        {0.0001F, "0.0001"},
        {0.00012345678F, "0.000123457"},
        {0.00001F, "1e-05"},
        {1e-38F, "1e-38"},
        {std::numeric_limits<float>::max(), "3.40282e+38"},
        {std::numeric_limits<float>::denorm_min(), "1.4013e-45"},
        {0.0F, "0"},
        {-0.0F, "-0"},
        {1.5e10F, "1.5e+10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToString(c.value), c.text) << c.text;
    }
}

// A float with all exponent bits set is an infinity when its mantissa is zero and a NaN otherwise.
// Bit 22 (0x00400000) marks a quiet NaN: 0x7FBFFFFF has every mantissa bit but that one and so
// prints as snan. Only the exact pattern 0xFFC00000 gets the ind spelling; 0xFFC00001 differs by
// one payload bit and is a plain -nan.
TEST(NadesMathTest, FloatToStringSpellsInfinitiesAndNaNsByTheirBits) {
    const struct {
        std::uint32_t bits;
        std::string_view text;
    } cases[] = {
        {0x7F800000U, "inf"},       {0xFF800000U, "-inf"},
        {0xFFC00000U, "-nan(ind)"},  // the default NaN: sign and quiet bit alone
        {0x7FC00000U, "nan"},        // the same without its sign is an ordinary quiet NaN
        {0xFFC00001U, "-nan"},      {0x7FFFFFFFU, "nan"},
        {0x7F800001U, "nan(snan)"}, {0xFFA00000U, "-nan(snan)"},
        {0x7FBFFFFFU, "nan(snan)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToString(FloatOfBits(c.bits)), c.text) << std::hex << c.bits;
    }
}

// Tokens are split at space, tab, newline, carriage return, vertical tab and form feed. There must
// be exactly three, and each must be used up by its number to the last character.
TEST(NadesMathTest, ParseFloatTripleReadsThreeWholeFiniteTokens) {
    const struct {
        std::string_view text;
        std::array<float, 3> values;
    } accepted[] = {
        {"1 2 3", {1, 2, 3}},
        {"  -1.5e2\t2 3  ", {-150, 2, 3}},
        {"\n.5 5. 1E3\r\v\f", {0.5F, 5, 1000}},
        {"-0 1234.57 3.4028235e38", {-0.0F, 1234.57F, 3.4028235e38F}},
        {"123.456 -1543.97 1e-05", {123.456F, -1543.97F, 1e-05F}},
    };
    for (const auto& c : accepted) {
        // No accepted row expects a 9, so an output that the parser fails to write shows up as a
        // mismatch.
        float x = 9;
        float y = 9;
        float z = 9;
        ASSERT_TRUE(ParseFloatTriple(c.text, x, y, z)) << c.text;
        // x is compared by its bits because == treats -0 and 0 as equal, and the row starting with
        // -0 has to keep its sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(c.values[0]))
            << c.text;
        EXPECT_EQ(y, c.values[1]) << c.text;
        EXPECT_EQ(z, c.values[2]) << c.text;
    }

    // The last text is given an explicit length of 6, since a string_view made from the bare
    // literal would end at the null character and fail merely for having two tokens. With the null
    // kept there are three tokens, and the middle one is not a whole number.
    const std::string_view rejected[] = {
        "",          "   ",      "1 2",     "1 2 3 4",      "1 2 3 x",
        "1 2 inf",   "1 2 -inf", "nan 2 3", "nan(ind) 2 3", "+1 2 3",
        "1,2,3",     "1, 2, 3",
        "1 2 3e39",  // beyond the float range
        "1 2 -1e39",
        "1e-50 2 3",  // too small for a float, and not rounded to zero
        "0x10 2 3",   // no hexadecimal form
        "1 2 3f",    "1e 2 3",   "1 2 -",   "1 2 .",        std::string_view("1 2\0 3", 6),
    };
    for (const std::string_view text : rejected) {
        float x = 0;
        float y = 0;
        float z = 0;
        EXPECT_FALSE(ParseFloatTriple(text, x, y, z)) << "'" << text << "'";
    }
}

// Rounding to six significant digits moves a value by at most half a unit of the sixth digit. That
// is worst relative to a number starting 1.00000, where it is 0.000005 of the value, hence the
// factor 5e-6. For 0 the tolerance is itself 0, so zero must come back exactly.
TEST(NadesMathTest, PrintedNumbersParseBackWithinSixDigits) {
    const float values[] = {1234.5678F, -0.00012345678F, 3.4e38F, 1e-30F, -987654.3F, 0.0F};
    for (const float value : values) {
        const std::string text =
            FloatToString(value) + " " + FloatToString(-value) + " " + FloatToString(value / 3);
        float x = 0;
        float y = 0;
        float z = 0;
        ASSERT_TRUE(ParseFloatTriple(text, x, y, z)) << text;
        EXPECT_NEAR(x, value, std::fabs(value) * 5e-6F) << text;
        EXPECT_NEAR(y, -value, std::fabs(value) * 5e-6F) << text;
        EXPECT_NEAR(z, value / 3, std::fabs(value / 3) * 5e-6F) << text;
    }
}

// Non-zero here means longer than a small cutoff, not merely different from 0: a squared length of
// 0.0003 is refused while 0.0012 and 0.0016 pass. The 3e38 row must pass too, although its square
// is beyond the float range.
TEST(NadesMathTest, FloatVectorTestsNeedFiniteComponentsAndALength) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        NadesFloatVector3 v;
        bool finite;
        bool finiteNonZero;
    } cases[] = {
        {{0.02F, 0.02F, 0.02F}, true, true},   // squared length 0.0012
        {{0.01F, 0.01F, 0.01F}, true, false},  // 0.0003
        {{0, 0, 0}, true, false},
        {{0, 0, -0.04F}, true, true},
        {{1, nan, 0}, false, false},
        {{0, 0, -inf}, false, false},
        {{3e38F, 0, 0}, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFiniteVec3(c.v), c.finite) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_EQ(IsFiniteNonZeroVec3(c.v), c.finiteNonZero)
            << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

// Only x and y give the direction: (3, 4, 7) has horizontal length 5, so the unit vector is (0.6,
// 0.8, 0) and the yaw is atan2(4, 3) = 53.13 degrees. A horizontal part that is too short gives
// the zero vector and yaw 0; the rows put that cutoff between 0.0009 and 0.001024 squared. An
// infinite z is refused as well, even though z takes no part in the result.
TEST(NadesMathTest, HorizontalUnitVectorAndYawOfTheHorizontalPart) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        NadesFloatVector3 v;
        NadesFloatVector3 unit;
        float yaw;
    } cases[] = {
        {{3, 4, 7}, {0.6F, 0.8F, 0}, 53.130100F},
        {{0, 1, 5}, {0, 1, 0}, 90},
        {{-1, 0, 0}, {-1, 0, 0}, 180},
        {{0, -2, 0}, {0, -1, 0}, -90},
        {{1, -1, 0}, {0.70710677F, -0.70710677F, 0}, -45},
        {{0.032F, 0, 0}, {1, 0, 0}, 0},     // squared 0.001024
        {{0.01F, 0.01F, 1}, {0, 0, 0}, 0},  // horizontal part too short
        {{0.03F, 0, 0}, {0, 0, 0}, 0},      // squared 0.0009
        {{nan, 1, 0}, {0, 0, 0}, 0},
        {{1, 1, inf}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        const NadesFloatVector3 unit = HorizontalUnitVector(c.v);
        EXPECT_NEAR(unit.x, c.unit.x, 1e-6F) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_NEAR(unit.y, c.unit.y, 1e-6F) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_EQ(unit.z, 0.0F);
        EXPECT_NEAR(YawDegreesFromVector(c.v), c.yaw, 1e-4F)
            << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

}  // namespace
}  // namespace vorelix::nades
