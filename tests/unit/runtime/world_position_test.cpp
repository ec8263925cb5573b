/*
 * Checks two filters for coordinates: one accepts any finite vector, the other also requires each
 * component to lie within kWorldPositionLimit on either side of zero. One table serves both, so
 * the rows where the answers differ show finite values that are merely too large.
 */
#include "runtime/world_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorelix::runtime {
namespace {

struct WorldPositionCase {
    const char* what;
    float x;
    float y;
    float z;
    bool expected;
    bool finiteVec3;  // IsFiniteVec3: finite, whatever the magnitude
};

// Bad values are placed in x, y and z in turn, so a check that skipped one component would be
// caught.
TEST(WorldPositionTest, AcceptsFiniteComponentsUpToTheLimitInEveryPlace) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The next float after the limit, so the rows sit on the limit and one step beyond it.
    const float above = std::nextafter(kWorldPositionLimit, kInf);
    const WorldPositionCase cases[] = {
        {"origin", 0.0F, 0.0F, 0.0F, true, true},
        {"ordinary", -1234.5F, 88.25F, 64.0F, true, true},
        {"limits included", kWorldPositionLimit, -kWorldPositionLimit, kWorldPositionLimit, true,
         true},
        {"negative zero and a subnormal", -0.0F, std::numeric_limits<float>::denorm_min(), 1.0F,
         true, true},
        {"x just above", above, 0.0F, 0.0F, false, true},
        {"y just below the negative limit", 0.0F, -above, 0.0F, false, true},
        {"z just above", 0.0F, 0.0F, above, false, true},
        {"NaN x", kNan, 0.0F, 0.0F, false, false},
        {"NaN y", 0.0F, kNan, 0.0F, false, false},
        {"NaN z", 0.0F, 0.0F, kNan, false, false},
        {"infinite x", kInf, 0.0F, 0.0F, false, false},
        {"negative infinite y", 0.0F, -kInf, 0.0F, false, false},
        {"infinite z", 0.0F, 0.0F, kInf, false, false},
        {"largest float", std::numeric_limits<float>::max(), 0.0F, 0.0F, false, true},
        {"lowest float in z", 0.0F, 0.0F, std::numeric_limits<float>::lowest(), false, true},
    };
    for (const WorldPositionCase& c : cases) {
        // NaN fails every ordered comparison, so a filter that only rejected values above the
        // limit would let it through.
        EXPECT_EQ(IsFiniteWorldPosition(c.x, c.y, c.z), c.expected) << c.what;
        EXPECT_EQ(IsFiniteVec3(c.x, c.y, c.z), c.finiteVec3) << c.what;
    }
}

}  // namespace
}  // namespace vorelix::runtime
