/*
 * Reads single members of a parsed JSON object into typed fields, checking type and range on the
 * way. Each reader looks its member up through FindNadesMember, so a null member counts as missing
 * throughout. The plain and optional readers first clear their output, then accept a missing
 * member and fail on a malformed one; the required coordinate and angle readers refuse a missing
 * one too. Faults go to the caller's JsonFieldReader, which gets the key or array index to place
 * them, and the reader returns the result of that fail call. No state is kept here between calls.
 */
#include "nades/tools/nades_data_member_readers_detail.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_field_reader.h"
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

// These sentences do not name the member; the key handed to FailAt locates it. The integer
// sentence is shared by the signed, unsigned and 32-bit optional readers.
constexpr char kOptionalNumberError[] = "Invalid optional Nades metadata number.";
constexpr char kOptionalFlagError[] = "Invalid optional Nades metadata boolean.";
constexpr char kOptionalIntegerError[] = "Invalid optional Nades metadata integer.";
constexpr char kNoCoordinateObject[] = "Nades interaction requires a coordinate object.";
constexpr char kBadCoordinate[] = "Invalid Nades interaction coordinate.";
constexpr char kNoViewAngles[] = "Nades interaction requires viewAngles.";
constexpr char kBadViewAngle[] = "Invalid Nades interaction view angle.";
constexpr char kReasonsNotBounded[] = "Nades metadata reasons must be a bounded string array.";
constexpr char kBadReason[] = "Invalid Nades metadata reason.";

// Builds the sentence from pieces around the key: key "x" with must "a number" gives "Nades data
// JSON field 'x' must be a number." The result is returned straight on by the readers as their own
// failure.
bool FailMemberType(json::JsonFieldReader& reader, std::string_view key,
                    std::string_view must) noexcept {
    return reader.FailJoinedAt(key, "Nades data JSON field '", key, "' must be ", must, ".");
}

// A whole number in [0, limit): checked before any conversion, so that a huge or fractional
// value is refused instead of reaching a conversion whose result is undefined.
bool IsWholeNumberBelow(const JsonValue& value, double limit) noexcept {
    // The order matters: the type is tested before the number is looked at, and infinities and NaN
    // are gone before the range and fraction tests. The limit itself is excluded: with 4294967296,
    // 4294967295 passes, while 4294967296, 1.5 and -1 are refused.
    return value.type == JsonType::Number && std::isfinite(value.number) && value.number >= 0 &&
           value.number < limit && std::trunc(value.number) == value.number;
}

// A present, finite number of at most `limit` in magnitude (below it when `exclusive`).
bool ReadBoundedMemberNumber(const JsonValue& object, std::string_view key, double limit,
                             bool exclusive, double& out) noexcept {
    // Missing, null, of another type, not finite and out of range all give the same false, so the
    // caller reports one sentence for all of them. `out` is written only on success.
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr || value->type != JsonType::Number || !std::isfinite(value->number)) {
        return false;
    }
    const double magnitude = std::fabs(value->number);
    // With the coordinate limit (exclusive) 9999999.5 passes and 10000000 is refused; with the
    // angle limit (inclusive) both 36000 and -36000 pass.
    if (exclusive ? magnitude >= limit : magnitude > limit) {
        return false;
    }
    out = value->number;
    return true;
}

}  // namespace

// The one place where null is folded into missing. Callers need to test only for nullptr, and a
// null member therefore never reaches their type checks.
const JsonValue* FindNadesMember(const JsonValue& object, std::string_view key) noexcept {
    const JsonValue* value = object.FindMember(key);
    return value != nullptr && value->type != JsonType::Null ? value : nullptr;
}

// A missing member and an empty string both leave `out` empty and succeed; a caller that must tell
// them apart cannot do so from this result.
bool ReadNadesText(const JsonValue& object, std::string_view key, std::string& out,
                   json::JsonFieldReader& reader) {
    out.clear();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::String) {
        return FailMemberType(reader, key, "a string");
    }
    out.assign(value->text.view());
    return true;
}

// Missing reads as false, the same as an explicit false; ReadOptionalNadesFlag keeps the two
// apart.
bool ReadNadesFlag(const JsonValue& object, std::string_view key, bool& out,
                   json::JsonFieldReader& reader) {
    out = false;
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Boolean) {
        return FailMemberType(reader, key, "a boolean");
    }
    out = value->boolean;
    return true;
}

bool ReadNadesNumber(const JsonValue& object, std::string_view key, double& out,
                     json::JsonFieldReader& reader) {
    out = 0;
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Number) {
        return FailMemberType(reader, key, "a number");
    }
    out = value->number;
    return true;
}

// The upper limit is 2^64, exclusive, because the largest 64-bit value has no exact double: it
// would round up to 2^64, and a "not above" test against it would let 2^64 through to the cast.
bool ReadNadesCount(const JsonValue& object, std::string_view key, std::uint64_t& out,
                    json::JsonFieldReader& reader) {
    out = 0;
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (!IsWholeNumberBelow(*value, kTwoTo64)) {
        return FailMemberType(reader, key, "a non-negative integer");
    }
    out = static_cast<std::uint64_t>(value->number);
    return true;
}

// A missing object gives the zero vector, and so does a missing axis for that axis alone: {"x": 5}
// reads as (5, 0, 0).
bool ReadNadesPosition(const JsonValue& object, std::string_view key, NadesVector3& out,
                       json::JsonFieldReader& reader) {
    out = {};
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailMemberType(reader, key, "an object");
    }
    // Taken only after the object check, so a wrong type is reported at the key itself and a bad
    // axis below it, as in "nearPosition.x". Kept in a local so that it spans the three reads.
    const json::JsonFieldReader::Step step = reader.Member(key);
    return ReadNadesNumber(*value, "x", out.x, reader) &&
           ReadNadesNumber(*value, "y", out.y, reader) &&
           ReadNadesNumber(*value, "z", out.z, reader);
}

// Works as ReadNadesPosition does, with pitch, yaw and roll: absent parts stay zero, and the first
// bad one ends the read.
bool ReadNadesAngles(const JsonValue& object, std::string_view key, NadesAngles& out,
                     json::JsonFieldReader& reader) {
    out = {};
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Object) {
        return FailMemberType(reader, key, "an object");
    }
    const json::JsonFieldReader::Step step = reader.Member(key);
    return ReadNadesNumber(*value, "pitch", out.pitch, reader) &&
           ReadNadesNumber(*value, "yaw", out.yaw, reader) &&
           ReadNadesNumber(*value, "roll", out.roll, reader);
}

// Absence stays visible as an empty optional, so an explicit 0 differs from a missing member.
bool ReadOptionalNadesNumber(const JsonValue& object, std::string_view key,
                             std::optional<double>& out, json::JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Number || !std::isfinite(value->number)) {
        return reader.FailAt(key, kOptionalNumberError);
    }
    out = value->number;
    return true;
}

bool ReadOptionalNadesFlag(const JsonValue& object, std::string_view key, std::optional<bool>& out,
                           json::JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->type != JsonType::Boolean) {
        return reader.FailAt(key, kOptionalFlagError);
    }
    out = value->boolean;
    return true;
}

bool ReadOptionalNadesInteger(const JsonValue& object, std::string_view key,
                              std::optional<std::int64_t>& out, json::JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    // 2^63 is the first double too large for the signed type; the next lower double, 2^63 - 1024,
    // still converts. Negative values are refused although the type could hold them.
    if (!IsWholeNumberBelow(*value, kTwoTo63)) {
        return reader.FailAt(key, kOptionalIntegerError);
    }
    out = static_cast<std::int64_t>(value->number);
    return true;
}

// Goes through the signed overload, chosen by the type of `read`, so its range also ends below
// 2^63, whereas ReadNadesCount accepts values up to 2^64.
bool ReadOptionalNadesInteger(const JsonValue& object, std::string_view key,
                              std::optional<std::uint64_t>& out, json::JsonFieldReader& reader) {
    std::optional<std::int64_t> read;
    if (!ReadOptionalNadesInteger(object, key, read, reader)) {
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
                             std::optional<std::uint32_t>& out, json::JsonFieldReader& reader) {
    out.reset();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    // The sum is exactly 4294967296 in a double, so 4294967295 is the largest value accepted.
    if (!IsWholeNumberBelow(*value, kMaxUint32 + 1.0)) {
        return reader.FailAt(key, kOptionalIntegerError);
    }
    out = static_cast<std::uint32_t>(value->number);
    return true;
}

// `out` is not reset here: the axes are stored one by one, so a bad "y" leaves the new "x" beside
// the old "y" and "z". Use it only after success.
bool ReadRequiredNadesCoordinate(const JsonValue& object, std::string_view key, NadesVector3& out,
                                 json::JsonFieldReader& reader) {
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr || value->type != JsonType::Object) {
        return reader.FailAt(key, kNoCoordinateObject);
    }
    const json::JsonFieldReader::Step step = reader.Member(key);
    // Each axis name is paired with the address of its field, so one loop checks and stores all
    // three; the first bad axis in this order is the one reported.
    for (const auto& [axis, target] : {std::pair<std::string_view, double*>{"x", &out.x},
                                       std::pair<std::string_view, double*>{"y", &out.y},
                                       std::pair<std::string_view, double*>{"z", &out.z}}) {
        if (!ReadBoundedMemberNumber(*value, axis, kCoordinateLimit, true, *target)) {
            return reader.FailAt(axis, kBadCoordinate);
        }
    }
    return true;
}

// Follows the same scheme as ReadRequiredNadesCoordinate, including the partly written output
// after a failure, but with the inclusive angle limit.
bool ReadRequiredNadesViewAngles(const JsonValue& object, std::string_view key, NadesAngles& out,
                                 json::JsonFieldReader& reader) {
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr || value->type != JsonType::Object) {
        return reader.FailAt(key, kNoViewAngles);
    }
    const json::JsonFieldReader::Step step = reader.Member(key);
    for (const auto& [axis, target] : {std::pair<std::string_view, double*>{"pitch", &out.pitch},
                                       std::pair<std::string_view, double*>{"yaw", &out.yaw},
                                       std::pair<std::string_view, double*>{"roll", &out.roll}}) {
        if (!ReadBoundedMemberNumber(*value, axis, kViewAngleLimit, false, *target)) {
            return reader.FailAt(axis, kBadViewAngle);
        }
    }
    return true;
}

bool ReadNadesReasons(const JsonValue& object, std::string_view key, std::vector<std::string>& out,
                      json::JsonFieldReader& reader) {
    out.clear();
    const JsonValue* value = FindNadesMember(object, key);
    if (value == nullptr) {
        return true;
    }
    // The count is checked before the reserve below, so the size of the answer's array cannot
    // drive the allocation beyond kMaxNadesReasons entries.
    if (value->type != JsonType::Array || value->items.size() > kMaxNadesReasons) {
        return reader.FailAt(key, kReasonsNotBounded);
    }
    out.reserve(value->items.size());
    const json::JsonFieldReader::Step step = reader.Member(key);
    std::size_t index = 0;
    for (const JsonValue& reason : value->items) {
        if (reason.type != JsonType::String || reason.text.size() > kMaxNadesReasonBytes) {
            // The item step is taken only on a fault, to add the index to the path: a bad third
            // entry is reported at [2] below the key. Entries before it remain in `out`.
            const json::JsonFieldReader::Step item = reader.Item(index);
            return reader.Fail(kBadReason);
        }
        out.emplace_back(reason.text.view());
        ++index;
    }
    return true;
}

}  // namespace vorelix::nades::detail
