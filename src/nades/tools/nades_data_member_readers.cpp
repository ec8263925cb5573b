#include "nades/tools/nades_data_member_readers_detail.h"

#include <cmath>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "runtime/assign_error.h"

namespace vorelix::nades::detail {
namespace {

using json::JsonType;
using json::JsonValue;

// 2^63 and 2^64 exactly: the first whole numbers that no longer fit.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kMaxUint32 = 4294967295.0;
// The bounds of an interaction's coordinates (exclusive) and view angles (inclusive).
constexpr double kCoordinateLimit = 10000000.0;
constexpr double kViewAngleLimit = 36000.0;

constexpr char kOptionalNumberError[] = "Invalid optional Nades metadata number.";
constexpr char kOptionalFlagError[] = "Invalid optional Nades metadata boolean.";
constexpr char kOptionalIntegerError[] = "Invalid optional Nades metadata integer.";
constexpr char kNoCoordinateObject[] = "Nades interaction requires a coordinate object.";
constexpr char kBadCoordinate[] = "Invalid Nades interaction coordinate.";
constexpr char kNoViewAngles[] = "Nades interaction requires viewAngles.";
constexpr char kBadViewAngle[] = "Invalid Nades interaction view angle.";
constexpr char kReasonsNotBounded[] = "Nades metadata reasons must be a bounded string array.";
constexpr char kBadReason[] = "Invalid Nades metadata reason.";

bool FailMemberType(std::string& error, std::string_view key, std::string_view must) noexcept {
    runtime::AssignErrorJoined(error, "Nades data JSON field '", key, "' must be ", must, ".");
    return false;
}

bool FailMemberRead(std::string& error, std::string_view sentence) noexcept {
    runtime::AssignErrorView(error, sentence);
    return false;
}

// A whole number in [0, limit): checked before any conversion, so that a huge or fractional
// value is refused instead of reaching a conversion whose result is undefined.
bool IsWholeNumberBelow(const JsonValue& value, double limit) noexcept {
    return value.type == JsonType::Number && std::isfinite(value.number) && value.number >= 0 &&
           value.number < limit && std::trunc(value.number) == value.number;
}

// A present, finite number of at most `limit` in magnitude (below it when `exclusive`).
bool ReadBoundedMemberNumber(const JsonValue& object, std::string_view key, double limit,
                             bool exclusive, double& out) noexcept {
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr || value->type != JsonType::Number || !std::isfinite(value->number)) {
        return false;
    }
    const double magnitude = std::fabs(value->number);
    if (exclusive ? magnitude >= limit : magnitude > limit) {
        return false;
    }
    out = value->number;
    return true;
}

}  // namespace

const JsonValue* FindNadesMember(const JsonValue& object, std::string_view key) noexcept {
    const JsonValue* value = object.FindMember(key);
    return value != nullptr && value->type != JsonType::Null ? value : nullptr;
}

bool ReadNadesText(const JsonValue& object, std::string_view key, std::string& out,
                   std::string& error) {
    out.clear();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::String) {
        return FailMemberType(error, key, "a string");
    }
    out.assign(value->text.view());
    return true;
}

bool ReadNadesFlag(const JsonValue& object, std::string_view key, bool& out, std::string& error) {
    out = false;
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Boolean) {
        return FailMemberType(error, key, "a boolean");
    }
    out = value->boolean;
    return true;
}

bool ReadNadesNumber(const JsonValue& object, std::string_view key, double& out,
                     std::string& error) {
    out = 0;
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Number) {
        return FailMemberType(error, key, "a number");
    }
    out = value->number;
    return true;
}

bool ReadNadesCount(const JsonValue& object, std::string_view key, std::uint64_t& out,
                    std::string& error) {
    out = 0;
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (!IsWholeNumberBelow(*value, kTwoTo64)) {
        return FailMemberType(error, key, "a non-negative integer");
    }
    out = static_cast<std::uint64_t>(value->number);
    return true;
}

bool ReadNadesPosition(const JsonValue& object, std::string_view key, NadesVector3& out,
                       std::string& error) {
    out = {};
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailMemberType(error, key, "an object");
    }
    return ReadNadesNumber(*value, "x", out.x, error) &&
           ReadNadesNumber(*value, "y", out.y, error) && ReadNadesNumber(*value, "z", out.z, error);
}

bool ReadNadesAngles(const JsonValue& object, std::string_view key, NadesAngles& out,
                     std::string& error) {
    out = {};
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailMemberType(error, key, "an object");
    }
    return ReadNadesNumber(*value, "pitch", out.pitch, error) &&
           ReadNadesNumber(*value, "yaw", out.yaw, error) &&
           ReadNadesNumber(*value, "roll", out.roll, error);
}

bool ReadOptionalNadesNumber(const JsonValue& object, std::string_view key,
                             std::optional<double>& out, std::string& error) {
    out.reset();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Number || !std::isfinite(value->number)) {
        return FailMemberRead(error, kOptionalNumberError);
    }
    out = value->number;
    return true;
}

bool ReadOptionalNadesFlag(const JsonValue& object, std::string_view key, std::optional<bool>& out,
                           std::string& error) {
    out.reset();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Boolean) {
        return FailMemberRead(error, kOptionalFlagError);
    }
    out = value->boolean;
    return true;
}

bool ReadOptionalNadesInteger(const JsonValue& object, std::string_view key,
                              std::optional<std::int64_t>& out, std::string& error) {
    out.reset();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (!IsWholeNumberBelow(*value, kTwoTo63)) {
        return FailMemberRead(error, kOptionalIntegerError);
    }
    out = static_cast<std::int64_t>(value->number);
    return true;
}

bool ReadOptionalNadesInteger(const JsonValue& object, std::string_view key,
                              std::optional<std::uint64_t>& out, std::string& error) {
    std::optional<std::int64_t> read;
    if (!ReadOptionalNadesInteger(object, key, read, error)) {
        out.reset();
        return false;
    }
    out.reset();
    if (read) {
        out = static_cast<std::uint64_t>(*read);
    }
    return true;
}

bool ReadOptionalNadesUint32(const JsonValue& object, std::string_view key,
                             std::optional<std::uint32_t>& out, std::string& error) {
    out.reset();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (!IsWholeNumberBelow(*value, kMaxUint32 + 1.0)) {
        return FailMemberRead(error, kOptionalIntegerError);
    }
    out = static_cast<std::uint32_t>(value->number);
    return true;
}

bool ReadRequiredNadesCoordinate(const JsonValue& object, std::string_view key, NadesVector3& out,
                                 std::string& error) {
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr || value->type != JsonType::Object) {
        return FailMemberRead(error, kNoCoordinateObject);
    }
    if (!ReadBoundedMemberNumber(*value, "x", kCoordinateLimit, true, out.x) ||
        !ReadBoundedMemberNumber(*value, "y", kCoordinateLimit, true, out.y) ||
        !ReadBoundedMemberNumber(*value, "z", kCoordinateLimit, true, out.z)) {
        return FailMemberRead(error, kBadCoordinate);
    }
    return true;
}

bool ReadRequiredNadesViewAngles(const JsonValue& object, std::string_view key, NadesAngles& out,
                                 std::string& error) {
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr || value->type != JsonType::Object) {
        return FailMemberRead(error, kNoViewAngles);
    }
    if (!ReadBoundedMemberNumber(*value, "pitch", kViewAngleLimit, false, out.pitch) ||
        !ReadBoundedMemberNumber(*value, "yaw", kViewAngleLimit, false, out.yaw) ||
        !ReadBoundedMemberNumber(*value, "roll", kViewAngleLimit, false, out.roll)) {
        return FailMemberRead(error, kBadViewAngle);
    }
    return true;
}

bool ReadNadesReasons(const JsonValue& object, std::string_view key, std::vector<std::string>& out,
                      std::string& error) {
    out.clear();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Array || value->items.size() > kMaxNadesReasons) {
        return FailMemberRead(error, kReasonsNotBounded);
    }
    out.reserve(value->items.size());
    for (const JsonValue& reason : value->items) {
        if (reason.type != JsonType::String || reason.text.size() > kMaxNadesReasonBytes) {
            return FailMemberRead(error, kBadReason);
        }
        out.emplace_back(reason.text.view());
    }
    return true;
}

}  // namespace vorelix::nades::detail
