#pragma once
// Numbers and vectors of the Nades tools. Vectors are three 32-bit floats x, y, z in game units
// (angles: pitch, yaw, roll in degrees). Pure functions; any thread; nothing throws.

#include <array>

namespace vorelix::nades {

// The unit view direction of a pitch and a yaw in degrees: (cos p cos y, cos p sin y, -sin p),
// with the angles turned into radians by the factor 0.017453292. A positive pitch looks down.
std::array<float, 3> AnglesToForward(float pitch, float yaw) noexcept;

}  // namespace vorelix::nades
