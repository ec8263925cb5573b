#include "runtime/number_text.h"

#include <cmath>
#include <cstdio>

namespace vorelix::runtime {

float NormalizeYaw(float yaw) noexcept {
    if (!std::isfinite(yaw)) {
        return yaw;
    }
    // fmod is exact: the same value as subtracting or adding 360 one turn at a time.
    float turned = std::fmod(yaw, 360.0F);
    if (turned > 180.0F) {
        turned -= 360.0F;
    } else if (turned <= -180.0F) {
        turned += 360.0F;
    }
    return turned;
}

std::string FormatFloat2(float value) {
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof(buffer), "%.2f", static_cast<double>(value));
    if (length < 1 || length > 47) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace vorelix::runtime
