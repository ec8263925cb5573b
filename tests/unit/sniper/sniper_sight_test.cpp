// The geometry of the target's sight: the 5120 unit distance (exactly that far sees, a unit more
// does not, nothing that is not finite does), the 70 degree half cone around the view (70
// degrees off is inside, 71 is not; above and below through the pitch), the cone skipped for a
// target at the start, and a target or view that is not finite outside.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sniper/sniper_sight.h"

namespace vorelix::sniper {
namespace {

constexpr float kSightTestNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kSightTestInf = std::numeric_limits<float>::infinity();

TEST(SniperSightTest, DistanceUpTo5120UnitsInThreeDimensions) {
    const struct {
        players::PlayerVector a;
        players::PlayerVector b;
        bool within;
    } cases[] = {
        {{0, 0, 0}, {5120, 0, 0}, true},
        {{0, 0, 0}, {5121, 0, 0}, false},
        {{100, 200, 0}, {100, 200, -5120}, true},
        // 3072, 4096 and 0 make 5120 apart; one more in z is farther.
        {{0, 0, 0}, {3072, 4096, 0}, true},
        {{0, 0, 0}, {3072, 4096, 1}, false},
        {{0, 0, 0}, {0, 0, 0}, true},
        {{0, 0, 0}, {kSightTestNan, 0, 0}, false},
        {{kSightTestInf, 0, 0}, {0, 0, 0}, false},
        {{0, 0, -kSightTestInf}, {0, 0, kSightTestInf}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWithinSightDistance(c.a, c.b), c.within)
            << c.a[0] << "," << c.a[1] << "," << c.a[2] << " to " << c.b[0] << "," << c.b[1] << ","
            << c.b[2];
        EXPECT_EQ(IsWithinSightDistance(c.b, c.a), c.within);
    }
}

TEST(SniperSightTest, TheConeReaches70DegreesOffTheView) {
    const players::PlayerVector start{10, 20, 64};
    const struct {
        players::PlayerVector target;
        players::PlayerVector angles;  // pitch, yaw, roll
        SightConeResult result;
    } cases[] = {
        // The target straight along +x; the view turned away by the yaw.
        {{1010, 20, 64}, {0, 0, 0}, SightConeResult::kInside},
        {{1010, 20, 64}, {0, 70, 0}, SightConeResult::kInside},
        {{1010, 20, 64}, {0, -70, 0}, SightConeResult::kInside},
        {{1010, 20, 64}, {0, 71, 0}, SightConeResult::kOutside},
        {{1010, 20, 64}, {0, -71, 0}, SightConeResult::kOutside},
        {{1010, 20, 64}, {0, 180, 0}, SightConeResult::kOutside},
        // Looking down by 70 degrees (positive pitch) still sees a target level with the eye.
        {{1010, 20, 64}, {70, 0, 0}, SightConeResult::kInside},
        {{1010, 20, 64}, {71, 0, 0}, SightConeResult::kOutside},
        // A target below the eye, looked at.
        {{10, 20, -936}, {90, 0, 0}, SightConeResult::kInside},
        // The target at the start: no direction to test.
        {{10, 20, 64}, {0, 180, 0}, SightConeResult::kSkipped},
        {{10.0005f, 20, 64}, {0, 180, 0}, SightConeResult::kSkipped},
        // Nothing that is not finite is inside.
        {{kSightTestNan, 20, 64}, {0, 0, 0}, SightConeResult::kOutside},
        {{kSightTestInf, 20, 64}, {0, 0, 0}, SightConeResult::kOutside},
        {{1010, 20, 64}, {0, kSightTestNan, 0}, SightConeResult::kOutside},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TestSightCone(start, c.target, c.angles), c.result)
            << "target " << c.target[0] << "," << c.target[1] << "," << c.target[2] << " angles "
            << c.angles[0] << "," << c.angles[1];
    }
}

TEST(SniperSightTest, ViewDirectionAndRaisedPoints) {
    const players::PlayerVector ahead = SightViewDirection({0, 90, 0});
    EXPECT_NEAR(ahead[0], 0.0f, 1e-6f);
    EXPECT_NEAR(ahead[1], 1.0f, 1e-6f);
    EXPECT_NEAR(ahead[2], 0.0f, 1e-6f);
    // A positive pitch looks down.
    EXPECT_NEAR(SightViewDirection({90, 0, 0})[2], -1.0f, 1e-6f);
    EXPECT_EQ(RaisedBy({1, 2, 3}, kSightEyeFallbackHeight), (players::PlayerVector{1, 2, 67}));
    EXPECT_EQ(RaisedBy({1, 2, 3}, kSightChestHeight), (players::PlayerVector{1, 2, 51}));
}

}  // namespace
}  // namespace vorelix::sniper
