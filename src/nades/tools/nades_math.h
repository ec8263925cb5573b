#pragma once
// Numbers and vectors of the Nades tools. Vectors are three 32-bit floats x, y, z in game units
// (angles: pitch, yaw, roll in degrees); finite excludes infinities and NaNs, and every vector
// sum and product is taken in 32-bit floats. Pure functions; any thread. The number texts are
// those of a console pose ("setpos X Y Z", "setang P Y R"). Nothing throws but the allocation of
// a returned text (std::bad_alloc).

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/world_position.h"

namespace vorelix::nades {

// A world vector in 32-bit floats, zero by default.
struct NadesFloatVector3 {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;

    bool operator==(const NadesFloatVector3&) const = default;
};

// The unit view direction of a pitch and a yaw in degrees: (cos p cos y, cos p sin y, -sin p),
// with the angles turned into radians by the factor 0.017453292. A positive pitch looks down.
std::array<float, 3> AnglesToForward(float pitch, float yaw) noexcept;

// Three numbers separated and surrounded by white space (space, tab, line feed, vertical tab,
// form feed, carriage return). Each is one whole token in the general form: an optional '-',
// digits with an optional fraction and exponent; no '+', no hexadecimal, and nothing that is not
// a finite float (no "inf", "nan" or value out of the float range). Only white space may follow
// the third. False on anything else, and then x, y and z hold no meaningful value.
bool ParseFloatTriple(std::string_view text, float& x, float& y, float& z) noexcept;

// `value` as "%g" prints it, with 6 significant digits and '.' as the decimal mark in every
// locale: 123.456, -1543.97, 100000, 1e+06, 1.23457e+06, 1e-05. A '-' comes first whenever the
// sign bit is set, so negative zero prints "-0". Infinity prints "inf"; a NaN prints "nan(ind)"
// when it is the default NaN (sign set, only the quiet bit in its mantissa, hence "-nan(ind)"),
// "nan" for every other quiet NaN and "nan(snan)" for a signalling one.
std::string FloatToString(float value);

// x, y and z are all finite; the runtime's test, also for a vector.
using runtime::IsFiniteVec3;
inline bool IsFiniteVec3(const NadesFloatVector3& v) noexcept {
    return runtime::IsFiniteVec3(v.x, v.y, v.z);
}

// Finite, with x*x + y*y + z*z above 0.001.
bool IsFiniteNonZeroVec3(const NadesFloatVector3& v) noexcept;

// (x/len, y/len, 0) with len = sqrt(x*x + y*y); the zero vector when any component is not
// finite or x*x + y*y is at most 0.001.
NadesFloatVector3 HorizontalUnitVector(const NadesFloatVector3& v) noexcept;

// The yaw in degrees, -180 to 180, of the horizontal part of `v`: atan2 of HorizontalUnitVector's
// y and x times 57.2957763671875; 0 when that horizontal vector is too short (squared length at
// most 0.001).
float YawDegreesFromVector(const NadesFloatVector3& v) noexcept;

// `angle` brought into [-180, 180] by whole turns; 180 and -180 stay as they are. Exact for
// every finite float (the remainder by 360, so that a huge angle ends too); none for an infinite
// or NaN angle, which no number of turns brings into range.
std::optional<float> NormalizeAngle180(float angle) noexcept;

}  // namespace vorelix::nades
