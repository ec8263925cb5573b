#include "nades/tools/nades_math.h"

#include <cmath>

namespace vorelix::nades {

std::array<float, 3> AnglesToForward(float pitch, float yaw) noexcept {
    constexpr float kRadiansPerDegree = 0.017453292F;
    const float p = pitch * kRadiansPerDegree;
    const float y = yaw * kRadiansPerDegree;
    const float cos_pitch = std::cos(p);
    return {cos_pitch * std::cos(y), cos_pitch * std::sin(y), -std::sin(p)};
}

}  // namespace vorelix::nades
