#include "runtime/world_position.h"

#include <cmath>

namespace vorelix::runtime {
namespace {

// A NaN fails the comparison, an infinity exceeds the limit.
bool IsFiniteWorldComponent(float value) noexcept {
    return std::fabs(value) <= kWorldPositionLimit;
}

}  // namespace

bool IsFiniteWorldPosition(float x, float y, float z) noexcept {
    return IsFiniteWorldComponent(x) && IsFiniteWorldComponent(y) && IsFiniteWorldComponent(z);
}

bool IsFiniteVec3(float x, float y, float z) noexcept {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

}  // namespace vorelix::runtime
