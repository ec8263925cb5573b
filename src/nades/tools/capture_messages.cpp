/*
 * Converts between JSON text and the structs for coordinate capture, coordinate saves and
 * bookmarks. Each reader clears its output, parses the payload to an object, checks the required
 * members in a fixed order and stops at the first one that fails, with the reason kept in the
 * field reader and handed out as a status. The output is filled only after these checks pass. The
 * overloads with an error string wrap the status readers. The writers append member by member to
 * one string, and the save request comes back empty when a coordinate is not finite.
 */
#include "nades/tools/capture_messages.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <utility>

#include "json/json_field_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "nades/tools/capture_utilities.h"

namespace vorelix::nades {
namespace {

using json::JsonFieldReader;
using json::JsonType;
using json::JsonValue;

// Parses `payload` into `root`; false with the reason, at the root, when it is not one JSON
// object.
bool ParseMessageObject(std::string_view payload, std::string_view what, JsonValue& root,
                        JsonFieldReader& reader) {
    // The empty path given to the field reader places both failures at the root, since no member
    // has been looked at yet.
    std::string parse_error;
    if (!JsonValue::Parse(payload, root, parse_error)) {
        return reader.FailJoinedAt({}, what, " is not valid JSON: ", parse_error);
    }
    // Text such as [] or 5 is valid JSON and gets past the parser, but has no members to look up.
    if (root.type != JsonType::Object) {
        return reader.FailJoinedAt({}, what, " is not a JSON object.");
    }
    return true;
}

std::optional<bool> MessageBoolMember(const JsonValue& root, std::string_view key) noexcept {
    const JsonValue* value = root.FindMember(key);
    // A missing member and one of another type, such as 1 or "true", give the same empty result.
    // Nothing is converted, so the caller's refusal covers both cases.
    if (value == nullptr || value->type != JsonType::Boolean) {
        return std::nullopt;
    }
    return value->boolean;
}

// A whole number from 0 to 2^63 - 1; anything else is absent.
std::optional<std::int64_t> MessageGenerationMember(const JsonValue& root,
                                                    std::string_view key) noexcept {
    const JsonValue* value = root.FindMember(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> number = value->AsInteger();
    // The presence test must come before the dereference. Zero is a valid generation; -1 is
    // refused here.
    if (!number.has_value() || *number < 0) {
        return std::nullopt;
    }
    return number;
}

bool RefuseMessageBool(std::string_view what, std::string_view key, JsonFieldReader& reader) {
    // The key serves as the failure's location and as part of its sentence, for example: The
    // bookmark response has no bool "success".
    return reader.FailJoinedAt(key, what, " has no bool \"", key, "\".");
}

bool RefuseMessageGeneration(std::string_view what, std::string_view key, JsonFieldReader& reader) {
    // The upper limit in the sentence is the largest std::int64_t, the type the generation is
    // stored in; the two must change together.
    return reader.FailJoinedAt(key, what, " has no \"", key,
                               "\" that is a whole number from 0 to 9223372036854775807.");
}

// The sentence of `status` in `error` (emptied on success); true on success.
bool TakeMessageSentence(const runtime::Status& status, std::string& error) {
    // The text is copied because the overloads pass a temporary status that is gone once their
    // return statement ends.
    error.assign(status.Message());
    return status.IsOk();
}

// Writes no comma. Callers place the separators themselves, which keeps the first member and an
// optional last one free of stray commas.
void AppendMessageKey(std::string_view key, std::string& out) {
    json::AppendQuotedJsonString(key, out);
    out.push_back(':');
}

void AppendMessageText(std::string_view key, std::string_view text, std::string& out) {
    AppendMessageKey(key, out);
    json::AppendQuotedJsonString(text, out);
}

void AppendMessageInteger(std::string_view key, std::int64_t value, std::string& out) {
    AppendMessageKey(key, out);
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and its error code needs no test. to_chars writes no terminating null, hence the
    // append up to result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// "%.9g" of `value`: to_chars with a precision prints as printf does in the C locale.
bool AppendMessageDouble(double value, std::string& out) {
    // JSON has no notation for infinity or NaN, while to_chars would write them as words and spoil
    // the whole message.
    if (!std::isfinite(value)) {
        return false;
    }
    // Nine significant digits are enough to restore a float exactly, though not every double:
    // 1234.56789012 is written as 1234.56789. The longest form, such as -1.23456789e-308, has 16
    // characters and fits.
    char digits[32];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 9);
    if (result.ec != std::errc{}) {
        return false;
    }
    out.append(digits, result.ptr);
    return true;
}

// {"K0":V0,"K1":V1,"K2":V2} under `key`; false when a value is not finite.
bool AppendMessageTriple(std::string_view key, const std::array<std::string_view, 3>& names,
                         const std::array<double, 3>& values, std::string& out) {
    // With the names x, y, z and the values 1, 2.5, -3 this appends
    // "releasePosition":{"x":1,"y":2.5,"z":-3}. Names and values are paired by index. On false the
    // key, the brace and any earlier values are already in the string, so the caller must discard
    // it.
    AppendMessageKey(key, out);
    out.push_back('{');
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        AppendMessageKey(names[i], out);
        if (!AppendMessageDouble(values[i], out)) {
            return false;
        }
    }
    out.push_back('}');
    return true;
}

constexpr std::string_view kCaptureConfigWhat = "The coordinate capture config";
constexpr std::string_view kCaptureSaveWhat = "The coordinate save response";
constexpr std::string_view kBookmarkResponseWhat = "The bookmark response";

}  // namespace

runtime::Status ReadCoordinateCaptureConfig(std::string_view payload,
                                            CoordinateCaptureConfig& out) {
    // Cleared before parsing, so a refused payload leaves the default config behind and not the
    // values of an earlier message.
    out = {};
    JsonFieldReader reader;
    JsonValue root;
    if (!ParseMessageObject(payload, kCaptureConfigWhat, root, reader)) {
        return reader.TakeStatus();
    }
    const std::optional<bool> enabled = MessageBoolMember(root, "enabled");
    if (!enabled.has_value()) {
        // The returned bool is not needed: the reader holds the reason, and TakeStatus carries it
        // out.
        RefuseMessageBool(kCaptureConfigWhat, "enabled", reader);
        return reader.TakeStatus();
    }
    const std::optional<std::int64_t> generation = MessageGenerationMember(root, "generation");
    if (!generation.has_value()) {
        RefuseMessageGeneration(kCaptureConfigWhat, "generation", reader);
        return reader.TakeStatus();
    }
    // Written only once both members have been read, so a config with a valid "enabled" but a bad
    // generation does not switch anything on.
    out.enabled = *enabled;
    out.generation = *generation;
    return {};
}

bool ReadCoordinateCaptureConfig(std::string_view payload, CoordinateCaptureConfig& out,
                                 std::string& error) {
    // The call with two arguments selects the status reader above, so both forms accept and refuse
    // the same payloads.
    return TakeMessageSentence(ReadCoordinateCaptureConfig(payload, out), error);
}

runtime::Status ReadCoordinateSaveResponse(std::string_view payload, CoordinateSaveResponse& out) {
    out = {};
    JsonFieldReader reader;
    JsonValue root;
    if (!ParseMessageObject(payload, kCaptureSaveWhat, root, reader)) {
        return reader.TakeStatus();
    }
    // The generation is checked before "success", so a response lacking both is refused for its
    // generation.
    const std::optional<std::int64_t> generation = MessageGenerationMember(root, "generation");
    if (!generation.has_value()) {
        RefuseMessageGeneration(kCaptureSaveWhat, "generation", reader);
        return reader.TakeStatus();
    }
    const std::optional<bool> success = MessageBoolMember(root, "success");
    if (!success.has_value()) {
        RefuseMessageBool(kCaptureSaveWhat, "success", reader);
        return reader.TakeStatus();
    }
    // Built aside and moved over at the end: if copying one of the strings throws, the caller's
    // struct is still in its cleared state.
    CoordinateSaveResponse response;
    response.generation = *generation;
    // A response that reports success as false is still read successfully. The returned status
    // speaks for the payload, this field for the save.
    response.success = *success;
    // The four text members cannot cause a refusal. A caller that depends on an id has to check
    // for an empty one itself.
    response.requestId = JsonStringMemberOrEmpty(root, "requestId");
    response.captureId = JsonStringMemberOrEmpty(root, "captureId");
    response.positionId = JsonStringMemberOrEmpty(root, "positionId");
    response.updatedAt = JsonStringMemberOrEmpty(root, "updatedAt");
    out = std::move(response);
    return {};
}

bool ReadCoordinateSaveResponse(std::string_view payload, CoordinateSaveResponse& out,
                                std::string& error) {
    return TakeMessageSentence(ReadCoordinateSaveResponse(payload, out), error);
}

runtime::Status ReadFavoriteResponse(std::string_view payload, FavoriteResponse& out) {
    out = {};
    JsonFieldReader reader;
    JsonValue root;
    if (!ParseMessageObject(payload, kBookmarkResponseWhat, root, reader)) {
        return reader.TakeStatus();
    }
    // Both generations are required, each with its own refusal, so the sentence names the one that
    // is missing or out of range.
    const std::optional<std::int64_t> map_generation =
        MessageGenerationMember(root, "mapGeneration");
    if (!map_generation.has_value()) {
        RefuseMessageGeneration(kBookmarkResponseWhat, "mapGeneration", reader);
        return reader.TakeStatus();
    }
    const std::optional<std::int64_t> session_generation =
        MessageGenerationMember(root, "sessionGeneration");
    if (!session_generation.has_value()) {
        RefuseMessageGeneration(kBookmarkResponseWhat, "sessionGeneration", reader);
        return reader.TakeStatus();
    }
    const std::optional<bool> success = MessageBoolMember(root, "success");
    if (!success.has_value()) {
        RefuseMessageBool(kBookmarkResponseWhat, "success", reader);
        return reader.TakeStatus();
    }
    FavoriteResponse response;
    response.mapGeneration = *map_generation;
    response.sessionGeneration = *session_generation;
    response.success = *success;
    response.requestId = JsonStringMemberOrEmpty(root, "requestId");
    response.positionId = JsonStringMemberOrEmpty(root, "positionId");
    // Stays optional: a missing or non-boolean member gives no value, which a caller can tell
    // apart from an explicit false.
    response.bookmarked = MessageBoolMember(root, "bookmarked");
    response.error = JsonStringMemberOrEmpty(root, "error");
    out = std::move(response);
    return {};
}

bool ReadFavoriteResponse(std::string_view payload, FavoriteResponse& out, std::string& error) {
    return TakeMessageSentence(ReadFavoriteResponse(payload, out), error);
}

std::string WriteCoordinateSaveRequest(const CoordinateSaveRequest& request) {
    std::string out;
    // Only a starting capacity to save reallocations; longer ids or texts let the string grow.
    out.reserve(512);
    out.push_back('{');
    AppendMessageText("requestId", request.requestId, out);
    out.push_back(',');
    AppendMessageText("captureId", request.captureId, out);
    out.push_back(',');
    AppendMessageText("positionId", request.positionId, out);
    out.push_back(',');
    AppendMessageText("mapId", request.mapId, out);
    out.push_back(',');
    AppendMessageInteger("generation", request.generation, out);
    out.push_back(',');
    AppendMessageText("grenadeType", request.grenadeType, out);
    out.push_back(',');
    // A half-written object must not leave this function, so a non-finite coordinate gives an
    // empty string. A finished message has at least its braces, so an empty result always means
    // failure.
    if (!AppendMessageTriple("releasePosition", {"x", "y", "z"}, request.releasePosition, out)) {
        return {};
    }
    out.push_back(',');
    // The names fix the meaning of the array: element 0 goes out as pitch, 1 as yaw and 2 as roll.
    if (!AppendMessageTriple("releaseAngles", {"pitch", "yaw", "roll"}, request.releaseAngles,
                             out)) {
        return {};
    }
    out.push_back(',');
    if (!AppendMessageTriple("effectPosition", {"x", "y", "z"}, request.effectPosition, out)) {
        return {};
    }
    out.push_back(',');
    AppendMessageText("effectKind", request.effectKind, out);
    out.push_back(',');
    AppendMessageInteger("projectileHandle", request.projectileHandle, out);
    // Left out entirely when empty, so the receiver sees no member instead of an empty text. Its
    // comma is written inside the branch, or the object would end in a trailing comma.
    if (!request.expectedUpdatedAt.empty()) {
        out.push_back(',');
        AppendMessageText("expectedUpdatedAt", request.expectedUpdatedAt, out);
    }
    out.push_back('}');
    return out;
}

// Has no floating-point members and so no failure case of its own: the result is a complete
// object, unlike the save request, which may be empty.
std::string WriteFavoriteRequest(const FavoriteRequest& request) {
    std::string out;
    out.reserve(160);
    out.push_back('{');
    AppendMessageText("requestId", request.requestId, out);
    out.push_back(',');
    AppendMessageText("positionId", request.positionId, out);
    out.push_back(',');
    // The flag travels as a word: true is sent as "favorite" and false as "unfavorite".
    AppendMessageText("action", request.favorite ? "favorite" : "unfavorite", out);
    out.push_back(',');
    // The two generations use the same keys that ReadFavoriteResponse requires in the answer, so a
    // rename has to be made in both functions.
    AppendMessageInteger("mapGeneration", request.mapGeneration, out);
    out.push_back(',');
    AppendMessageInteger("sessionGeneration", request.sessionGeneration, out);
    out.push_back('}');
    return out;
}

}  // namespace vorelix::nades
