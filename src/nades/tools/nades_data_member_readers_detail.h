#pragma once
// The member readers of the lineup data reader (nades_data_codec.h). Each takes an object, a
// member key, the output and the field reader standing at the object. It looks up the first
// member of that key (a value that is not an object has no members), sets the output to its
// default when the member is missing or null, and otherwise checks the value and stores it. A
// refusal records the reader's sentence at the member's field path ("origin.x", "reasons[2]")
// and returns false; the output is then not to be used.
//
// Integers are checked finite, whole and in range before they are converted. The "required"
// readers of the interaction refuse a missing member as well. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nades/analysis/nades_vector3.h"

namespace vorelix::json {
class JsonFieldReader;
struct JsonValue;
}  // namespace vorelix::json

namespace vorelix::nades::detail {

// The longest reason and the most reasons an interaction holds.
inline constexpr std::size_t kMaxNadesReasonBytes = 256;
inline constexpr std::size_t kMaxNadesReasons = 128;

// The member `key` of `object`; null when it is missing or null.
const json::JsonValue* FindNadesMember(const json::JsonValue& object,
                                       std::string_view key) noexcept;

// A string, copied as it stands; default empty.
bool ReadNadesText(const json::JsonValue& object, std::string_view key, std::string& out,
                   json::JsonFieldReader& reader);
// A bool; default false.
bool ReadNadesFlag(const json::JsonValue& object, std::string_view key, bool& out,
                   json::JsonFieldReader& reader);
// A number; default 0.
bool ReadNadesNumber(const json::JsonValue& object, std::string_view key, double& out,
                     json::JsonFieldReader& reader);
// A whole number from 0 to below 2^64; default 0.
bool ReadNadesCount(const json::JsonValue& object, std::string_view key, std::uint64_t& out,
                    json::JsonFieldReader& reader);
// An object whose "x", "y" and "z" are read as numbers; default all 0.
bool ReadNadesPosition(const json::JsonValue& object, std::string_view key, NadesVector3& out,
                       json::JsonFieldReader& reader);
// An object whose "pitch", "yaw" and "roll" are read as numbers; default all 0.
bool ReadNadesAngles(const json::JsonValue& object, std::string_view key, NadesAngles& out,
                     json::JsonFieldReader& reader);

// The optional readers: absent by default.
// A finite number.
bool ReadOptionalNadesNumber(const json::JsonValue& object, std::string_view key,
                             std::optional<double>& out, json::JsonFieldReader& reader);
// A bool.
bool ReadOptionalNadesFlag(const json::JsonValue& object, std::string_view key,
                           std::optional<bool>& out, json::JsonFieldReader& reader);
// A whole number from 0 to below 2^63.
bool ReadOptionalNadesInteger(const json::JsonValue& object, std::string_view key,
                              std::optional<std::int64_t>& out, json::JsonFieldReader& reader);
// The same range, kept unsigned.
bool ReadOptionalNadesInteger(const json::JsonValue& object, std::string_view key,
                              std::optional<std::uint64_t>& out, json::JsonFieldReader& reader);
// A whole number from 0 to 4294967295.
bool ReadOptionalNadesUint32(const json::JsonValue& object, std::string_view key,
                             std::optional<std::uint32_t>& out, json::JsonFieldReader& reader);

// An object whose "x", "y" and "z" are all finite numbers below 10000000 in magnitude.
bool ReadRequiredNadesCoordinate(const json::JsonValue& object, std::string_view key,
                                 NadesVector3& out, json::JsonFieldReader& reader);
// An object whose "pitch", "yaw" and "roll" are all finite numbers of at most 36000 in magnitude.
bool ReadRequiredNadesViewAngles(const json::JsonValue& object, std::string_view key,
                                 NadesAngles& out, json::JsonFieldReader& reader);

// An array of at most kMaxNadesReasons strings of at most kMaxNadesReasonBytes each, in order;
// default empty.
bool ReadNadesReasons(const json::JsonValue& object, std::string_view key,
                      std::vector<std::string>& out, json::JsonFieldReader& reader);

}  // namespace vorelix::nades::detail
