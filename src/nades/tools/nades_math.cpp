#include "nades/tools/nades_math.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "runtime/text_trim.h"

namespace vorelix::nades {
namespace {

constexpr float kMinVectorSquaredLength = 0.001F;
// The 32-bit float nearest to 180/pi.
constexpr float kDegreesPerRadian = 57.2957763671875F;

constexpr std::uint32_t kFloatSignBit = 0x80000000U;
constexpr std::uint32_t kFloatExponentBits = 0x7F800000U;
constexpr std::uint32_t kFloatMantissaBits = 0x007FFFFFU;
constexpr std::uint32_t kFloatQuietBit = 0x00400000U;
// The NaN x86 arithmetic makes of an invalid operation: negative, quiet, no payload.
constexpr std::uint32_t kFloatDefaultNaN = kFloatSignBit | kFloatExponentBits | kFloatQuietBit;

// Reads the next token of `text` from `at` as a finite float; `at` ends after the token.
bool ParseTripleComponent(std::string_view text, std::size_t& at, float& out) noexcept {
    while (at < text.size() && runtime::IsTrimmedSpace(text[at])) {
        ++at;
    }
    const std::size_t begin = at;
    while (at < text.size() && !runtime::IsTrimmedSpace(text[at])) {
        ++at;
    }
    if (at == begin) {
        return false;
    }
    const char* const first = text.data() + begin;
    const char* const last = text.data() + at;
    const std::from_chars_result parsed =
        std::from_chars(first, last, out, std::chars_format::general);
    return parsed.ec == std::errc() && parsed.ptr == last && std::isfinite(out);
}

}  // namespace

std::array<float, 3> AnglesToForward(float pitch, float yaw) noexcept {
    constexpr float kRadiansPerDegree = 0.017453292F;
    const float p = pitch * kRadiansPerDegree;
    const float y = yaw * kRadiansPerDegree;
    const float cos_pitch = std::cos(p);
    return {cos_pitch * std::cos(y), cos_pitch * std::sin(y), -std::sin(p)};
}

bool ParseFloatTriple(std::string_view text, float& x, float& y, float& z) noexcept {
    std::size_t at = 0;
    if (!ParseTripleComponent(text, at, x) || !ParseTripleComponent(text, at, y) ||
        !ParseTripleComponent(text, at, z)) {
        return false;
    }
    return runtime::TrimWhitespace(text.substr(at)).empty();
}

std::string FloatToString(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    std::string text = (bits & kFloatSignBit) != 0 ? "-" : "";
    if ((bits & kFloatExponentBits) == kFloatExponentBits) {
        if ((bits & kFloatMantissaBits) == 0) {
            text += "inf";
        } else if ((bits & kFloatQuietBit) == 0) {
            text += "nan(snan)";
        } else {
            text += bits == kFloatDefaultNaN ? "nan(ind)" : "nan";
        }
        return text;
    }
    // "%g" with precision 6, whatever the C library's locale: std::to_chars prints as printf does
    // in the "C" locale. 13 characters suffice ("1.17549e-38"); the buffer leaves room.
    char digits[32];
    const std::to_chars_result printed =
        std::to_chars(digits, digits + sizeof(digits), std::fabs(static_cast<double>(value)),
                      std::chars_format::general, 6);
    text.append(digits, printed.ptr);
    return text;
}

bool IsFiniteNonZeroVec3(const NadesFloatVector3& v) noexcept {
    return IsFiniteVec3(v) && v.x * v.x + v.y * v.y + v.z * v.z > kMinVectorSquaredLength;
}

NadesFloatVector3 HorizontalUnitVector(const NadesFloatVector3& v) noexcept {
    if (!IsFiniteVec3(v)) {
        return {};
    }
    const float squared = v.x * v.x + v.y * v.y;
    if (!(squared > kMinVectorSquaredLength)) {
        return {};
    }
    const float length = std::sqrt(squared);
    return {v.x / length, v.y / length, 0.0F};
}

float YawDegreesFromVector(const NadesFloatVector3& v) noexcept {
    const NadesFloatVector3 h = HorizontalUnitVector(v);
    if (!(h.x * h.x + h.y * h.y > kMinVectorSquaredLength)) {
        return 0.0F;
    }
    return std::atan2(h.y, h.x) * kDegreesPerRadian;
}

std::optional<float> NormalizeAngle180(float angle) noexcept {
    if (!std::isfinite(angle)) {
        return std::nullopt;
    }
    // fmod is exact: the same value as taking 360 away or adding it one turn at a time.
    float turned = std::fmod(angle, 360.0F);
    if (turned > 180.0F) {
        turned -= 360.0F;
    } else if (turned < -180.0F) {
        turned += 360.0F;
    }
    return turned;
}

}  // namespace vorelix::nades
