// The numbers and vectors of the Nades tools.

#include <gtest/gtest.h>

#include <array>

#include "nades/tools/nades_math.h"

namespace vorelix::nades {
namespace {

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
            EXPECT_NEAR(forward[i], c.forward[i], 1e-6F) << c.pitch << " " << c.yaw << " #" << i;
        }
    }
}

}  // namespace
}  // namespace vorelix::nades
