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
};

TEST(WorldPositionTest, AcceptsFiniteComponentsUpToTheLimitInEveryPlace) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float above = std::nextafter(kWorldPositionLimit, kInf);
    const WorldPositionCase cases[] = {
        {"origin", 0.0F, 0.0F, 0.0F, true},
        {"ordinary", -1234.5F, 88.25F, 64.0F, true},
        {"limits included", kWorldPositionLimit, -kWorldPositionLimit, kWorldPositionLimit, true},
        {"negative zero and a subnormal", -0.0F, std::numeric_limits<float>::denorm_min(), 1.0F,
         true},
        {"x just above", above, 0.0F, 0.0F, false},
        {"y just below the negative limit", 0.0F, -above, 0.0F, false},
        {"z just above", 0.0F, 0.0F, above, false},
        {"NaN x", kNan, 0.0F, 0.0F, false},
        {"NaN y", 0.0F, kNan, 0.0F, false},
        {"NaN z", 0.0F, 0.0F, kNan, false},
        {"infinite x", kInf, 0.0F, 0.0F, false},
        {"negative infinite y", 0.0F, -kInf, 0.0F, false},
        {"infinite z", 0.0F, 0.0F, kInf, false},
        {"largest float", std::numeric_limits<float>::max(), 0.0F, 0.0F, false},
    };
    for (const WorldPositionCase& c : cases) {
        EXPECT_EQ(IsFiniteWorldPosition(c.x, c.y, c.z), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vorelix::runtime
