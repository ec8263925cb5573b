/*
 * Exercises the reading of a pose line, a setpos half and a setang half joined by a semicolon,
 * into a position, a lowered position, angles and the trimmed source text. Two tests send whole
 * lines through ParseTrainingPose; the other three call ParsePoseNumbers directly to pin down the
 * number grammar, the rounding and the separators. Both whole-line tests start from FilledPose, so
 * a field left unwritten shows up as a mismatch.
 */
#include "content/scenario/training_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vorelix::training {
namespace {

using Triple = std::array<float, 3>;

constexpr std::string_view kEmpty = "Training pose is empty.";
constexpr std::string_view kForm = "Training pose must be 'setpos x y z;setang pitch yaw roll'.";
constexpr std::string_view kKeywords = "Training pose must contain setpos followed by setang.";
constexpr std::string_view kCoordinates = "Training pose setpos contains invalid coordinates.";
constexpr std::string_view kAngles = "Training pose setang contains invalid angles.";

// A pose the parser must overwrite, so that a failure visibly empties it.
TrainingPose FilledPose() {
    // The -55 is 9 - 64, the same drop in z that the parse test expects for loweredPosition.
    return TrainingPose{{9, 9, 9}, {9, 9, -55}, {9, 9, 9}, "stale"};
}

TEST(TrainingPoseTest, ReadsPositionLoweredPositionAnglesAndTrimmedText) {
    // Only the outer white space is trimmed; letter case and inner spacing stay in the kept text.
    // The sign of -0 is not verified, because -0.0F compares equal to 0.
    const struct {
        std::string_view text;
        Triple position;
        Triple angles;
        std::string_view kept;
    } cases[] = {
        {"setpos 1 2 3;setang 4 5 6", {1, 2, 3}, {4, 5, 6}, "setpos 1 2 3;setang 4 5 6"},
        {"\r\n setpos 1 2 3 ; setang 4 5 6\t\n",
         {1, 2, 3},
         {4, 5, 6},
         "setpos 1 2 3 ; setang 4 5 6"},
        {"SETPOS -1.5 .25 7.;SetAng 0 -90 180",
         {-1.5F, 0.25F, 7},
         {0, -90, 180},
         "SETPOS -1.5 .25 7.;SetAng 0 -90 180"},
        // No space after the keyword: the keyword is the first six characters.
        {"setpos1 2 3;setang4 5 6", {1, 2, 3}, {4, 5, 6}, "setpos1 2 3;setang4 5 6"},
        {"setpos 1\t2\t3;setang\t4 5\r6", {1, 2, 3}, {4, 5, 6}, "setpos 1\t2\t3;setang\t4 5\r6"},
        {"setpos 1e3 -2E-1 3e+2;setang -0 0.0 1e-45",
         {1000, -0.2F, 300},
         {-0.0F, 0, 1e-45F},
         "setpos 1e3 -2E-1 3e+2;setang -0 0.0 1e-45"},
        {"setpos 3.4028235e38 -3.4028235e38 0;setang 0 0 0",
         {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(), 0},
         {0, 0, 0},
         "setpos 3.4028235e38 -3.4028235e38 0;setang 0 0 0"},
    };
    for (const auto& c : cases) {
        TrainingPose pose = FilledPose();
        std::string error = "stale";
        ASSERT_TRUE(ParseTrainingPose(c.text, pose, error)) << c.text << ": " << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(pose.position, c.position) << c.text;
        // Only the third coordinate drops by 64: z = 3 gives -61. The outer parentheses keep the
        // macro from splitting the braced list at its commas.
        EXPECT_EQ(pose.loweredPosition, (Triple{c.position[0], c.position[1], c.position[2] - 64}))
            << c.text;
        EXPECT_EQ(pose.angles, c.angles) << c.text;
        EXPECT_EQ(pose.text, c.kept);
    }
}

TEST(TrainingPoseTest, RefusesEachFaultWithItsSentenceAndLeavesThePoseEmpty) {
    // Checks run from the outside in: semicolon count, keywords, then numbers. Since a keyword is
    // just the first six characters, "setposition 1 2 3" passes that step and fails as
    // coordinates, because "ition" is left in front of the numbers. "setp" is too short to match
    // and fails at the keyword step.
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"", kEmpty},
        {" \t\r\n ", kEmpty},
        {"setpos 1 2 3 setang 4 5 6", kForm},
        {"setpos 1 2 3;setang 4 5 6;", kForm},
        {";setpos 1 2 3;setang 4 5 6", kForm},
        {"setang 4 5 6;setpos 1 2 3", kKeywords},
        {"setp;setang 1 2 3", kKeywords},
        {"setpos 1 2 3;", kKeywords},
        {"teleport 1 2 3;setang 4 5 6", kKeywords},
        // Vertical tab and form feed are not white space: the half then starts with them.
        {"\vsetpos 1 2 3;setang 4 5 6", kKeywords},
        {"setpos 1 2 3;\fsetang 4 5 6", kKeywords},
        {"setposition 1 2 3;setang 4 5 6", kCoordinates},
        {"setpos 1 2;setang 4 5 6", kCoordinates},
        {"setpos 1 2 3 4;setang 4 5 6", kCoordinates},
        {"setpos;setang 4 5 6", kCoordinates},
        {"setpos 1 2\v3;setang 4 5 6", kCoordinates},
        {"setpos 1 2 3;setang 4 5", kAngles},
        {"setpos 1 2 3;setang 4 5 6 7", kAngles},
        {"setpos 1 2 3;setang 4 5 six", kAngles},
    };
    for (const auto& c : cases) {
        TrainingPose pose = FilledPose();
        std::string error;
        EXPECT_FALSE(ParseTrainingPose(c.text, pose, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // Nothing partial may remain: with "setang 4 5" the position half is good, yet the whole
        // pose must equal a default one.
        EXPECT_EQ(pose, TrainingPose{}) << c.text;
    }
}

TEST(TrainingPoseTest, PoseNumbersFollowTheDecimalGrammarAndTheFloatRange) {
    // Zero is fine when written as zero, but a nonzero number that rounds to zero, such as 1e-50,
    // is refused.
    const struct {
        std::string_view number;
        bool accepted;
    } cases[] = {
        {"0", true},
        {"-0", true},
        {"12.5", true},
        {".5", true},
        {"5.", true},
        {"1e5", true},
        {"1E+5", true},
        {"1e-5", true},
        {"000123", true},
        {"1e-40", true},  // subnormal, still a float
        {"+1", false},
        {"--1", false},
        {"-", false},
        {".", false},
        {"-.", false},
        {"e5", false},
        {"1e", false},
        {"1e+", false},
        {"1e5.0", false},
        {"1.2.3", false},
        {"1,5", false},
        {"0x10", false},
        {"0x1p3", false},
        {"inf", false},
        {"-infinity", false},
        {"nan", false},
        {"NaN", false},
        {"1e39", false},          // beyond the float range
        {"3.4028236e38", false},  // rounds past the largest float
        {"-1e39", false},
        {"1e-50", false},  // underflows to zero
        {"-1e-50", false},
        {"1e99999999999", false},  // an exponent beyond any int
    };
    for (const auto& c : cases) {
        // The number under test comes last, so a bad one is met after two good zeros; a parser
        // writing as it goes would leave 0, 0, 7 in out instead of 7, 7, 7.
        const std::string text = std::string("0 0 ") + std::string(c.number);
        Triple out{7, 7, 7};
        EXPECT_EQ(ParsePoseNumbers(text, out), c.accepted) << c.number;
        if (!c.accepted) {
            EXPECT_EQ(out, (Triple{7, 7, 7})) << "written on failure: " << c.number;
        }
    }
}

TEST(TrainingPoseTest, PoseNumbersAreRoundedOnceToTheNearestFloat) {
    // Just above the midpoint of 1 and the next float: rounding through a double first lands
    // exactly on the midpoint and then ties down to 1.
    Triple out{};
    // The midpoint is 1 + 2^-24, about 1.00000005960464477539; the text lies just over it and must
    // round up. 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218.
    ASSERT_TRUE(ParsePoseNumbers("1.00000005960464477626 0.1 16777217", out));
    EXPECT_EQ(out[0], std::nextafter(1.0F, 2.0F));
    EXPECT_EQ(out[1], 0.1F);
    EXPECT_EQ(out[2], 16777216.0F);  // a tie, to even
}

TEST(TrainingPoseTest, PoseNumbersNeedExactlyThreeAmongSpacesTabsAndLineBreaks) {
    // Vertical tab and form feed are refused as separators, which rules out std::isspace, since
    // that accepts both. A leftover token after the third number also fails the call.
    const struct {
        std::string_view text;
        bool accepted;
    } cases[] = {
        {"1 2 3", true},   {"  1\t2\r\n3 \t", true}, {"1 2", false},     {"1 2 3 4", false},
        {"", false},       {"   ", false},           {"1 2 3 x", false}, {"1\v2 3", false},
        {"1\f2 3", false}, {"1 2 3\v", false},
    };
    for (const auto& c : cases) {
        Triple out{};
        EXPECT_EQ(ParsePoseNumbers(c.text, out), c.accepted) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace vorelix::training
