// The scene editor's poses: the capture bounds, the pose text, the Prefire crouch suffix, the
// marker keys and the scene name suggested from the game's place name.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "dev/kit/editor_command.h"
#include "dev/kit/editor_pose.h"

namespace vorelix::dev {
namespace {

// The limit is inclusive: ten million itself passes on either sign, and the next float beyond it
// fails. The failing values move from x to y to z, so a check that skipped an axis would be
// caught.
TEST(EditorKitPoseTest, CaptureBounds) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(IsFiniteBoundedVector({0, 0, 0}));
    EXPECT_TRUE(IsFiniteBoundedVector({10'000'000.0F, -10'000'000.0F, 1.5F}));
    // Floats of this size are one apart, so `nextafter` gives 10000001, the smallest x that has to
    // be refused.
    EXPECT_FALSE(IsFiniteBoundedVector({std::nextafter(10'000'000.0F, kInf), 0, 0}));
    EXPECT_FALSE(IsFiniteBoundedVector({0, -std::nextafter(10'000'000.0F, kInf), 0}));
    // A NaN compares false with any bound, so a check written as "larger than the limit" would let
    // it through. It has to be refused explicitly or by asking whether the value is inside.
    EXPECT_FALSE(IsFiniteBoundedVector({0, 0, nan}));
    EXPECT_FALSE(IsFiniteBoundedVector({0, -kInf, 0}));
}

TEST(EditorKitPoseTest, PoseTextFormat) {
    // The z of 100 comes out as 164 because the text holds the eye position, 64 above the captured
    // origin. The yaw prints as 179.998993 because 179.999 has no exact float and six decimals
    // show the stored value.
    EXPECT_EQ(FormatPoseText({1.5F, -2.25F, 100.0F}, {-10.0F, 179.999F, 0.0F}),
              "setpos 1.500000 -2.250000 164.000000;setang -10.000000 179.998993 0.000000");
    // The eye height is added in single precision: 16777216 + 64 is exact, 0.1 + 64 rounds.
    EXPECT_EQ(FormatPoseText({0, 0, 0.1F}, {0, 0, 0}),
              "setpos 0.000000 0.000000 64.099998;setang 0.000000 0.000000 0.000000");
    // 9999936 + 64 is exactly 10000000. With values at the capture limit the numbers must still
    // print in plain decimals without an exponent, and the text must not be cut.
    EXPECT_EQ(FormatPoseText({-10'000'000.0F, 10'000'000.0F, 9'999'936.0F},
                             {-10'000'000.0F, 10'000'000.0F, -10'000'000.0F}),
              "setpos -10000000.000000 10000000.000000 10000000.000000;setang -10000000.000000 "
              "10000000.000000 -10000000.000000");
}

TEST(EditorKitPoseTest, PrefireTargetSuffix) {
    EXPECT_EQ(PrefireTargetText("setpos 1", true), "setpos 1;true");
    EXPECT_EQ(PrefireTargetText("setpos 1", false), "setpos 1;false");
    EXPECT_EQ(PrefireTargetPose("setpos 1;true"), "setpos 1");
    EXPECT_EQ(PrefireTargetPose("setpos 1;false"), "setpos 1");
    EXPECT_EQ(PrefireTargetPose("setpos 1"), "setpos 1");
    // The suffix is matched with its letter case, so "TRUE" stays part of the pose.
    EXPECT_EQ(PrefireTargetPose("setpos 1;TRUE"), "setpos 1;TRUE");
    EXPECT_EQ(PrefireTargetPose("a;false;true"), "a;false");  // one suffix only
}

TEST(EditorKitPoseTest, MarkerKeys) {
    EXPECT_EQ(kPlayerMarkerKey, "player");
    EXPECT_EQ(PrefireMarkerKey(0), "prefire:0");
    EXPECT_EQ(PrefireMarkerKey(63), "prefire:63");
    EXPECT_EQ(SprayMarkerKey("bot1", true), "spray:bot1:hide");
    EXPECT_EQ(SprayMarkerKey("bot1", false), "spray:bot1:peek");
    EXPECT_EQ(SniperMarkerKey("path2", 1), "sniper:path2:1");
    EXPECT_EQ(SniperMarkerPrefix("path2"), "sniper:path2:");
    // `rfind` with position 0 can match only at the start, so this is a starts-with test. A key
    // must begin with its path's prefix, or a search by prefix would miss that path's markers.
    EXPECT_EQ(SniperMarkerKey("p", 0).rfind(SniperMarkerPrefix("p"), 0), 0U);
}

TEST(EditorKitPoseTest, SuggestedNameFromPlace) {
    // A run of capitals stays together until the one that starts a word, so "CTSpawn" splits
    // before "S". A capital after a digit starts a word, but a digit does not. Other ASCII
    // characters collapse into one "_", dropped at both ends, while a byte outside ASCII rejects
    // the whole name.
    const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
        {"CTSpawn", "ct_spawn"},
        {"TSpawn", "t_spawn"},
        {"BombsiteA", "bombsite_a"},
        {"Long A", "long_a"},
        {"LongA", "long_a"},
        {"MidDoors2", "mid_doors2"},
        {"Tunnel2B", "tunnel2_b"},
        {"Short-Stairs", "short_stairs"},
        {"  Lower  Tunnel  ", "lower_tunnel"},
        {"A_B", "a_b"},
        {"ABC", "abc"},
        {"unknown", "scene"},
        {"UNKNOWN", "scene"},
        {"Unnamed", "scene"},
        {"None", "scene"},
        {"EMPTY ", "scene"},
        {"Con", "scene"},  // a device name is no file name
        {"Com1", "scene"},
        {"Com0", "com0"},
        {"Caf\xc3\xa9", "scene"},
        {"\x80", "scene"},
        {"", "scene"},
        {"___", "scene"},
        {std::nullopt, "scene"},
        {std::string_view("A\0B", 3), "a_b"},
    };
    for (const auto& [place, expected] : cases) {
        SCOPED_TRACE(std::string(place.value_or("(none)")));
        EXPECT_EQ(SuggestedNameFromPlace(place), expected);
    }
    // 57 characters of output are kept, one more gives "scene".
    EXPECT_EQ(SuggestedNameFromPlace(std::string(57, 'a')), std::string(57, 'a'));
    // An overlong name is replaced as a whole, not cut to fit.
    EXPECT_EQ(SuggestedNameFromPlace(std::string(58, 'a')), "scene");
    // The limit holds while the name is written, before the trailing "_" is dropped.
    EXPECT_EQ(SuggestedNameFromPlace(std::string(57, 'a') + " "), "scene");
    // 56 letters and the separator make 57 characters, which still fits. The separator is dropped
    // afterwards and 56 letters remain.
    EXPECT_EQ(SuggestedNameFromPlace(std::string(56, 'a') + " "), std::string(56, 'a'));
}

}  // namespace
}  // namespace vorelix::dev
