// Any bytes as each of the three desktop answers of the coordinate capture and the favourites.
// A reader accepts exactly when the bytes are one JSON object whose first member of each
// required name has its type, and every generation it gives is the whole number written, from 0
// to 2^63 - 1; a refusal is one sentence and leaves the defaults. The texts read, and nine
// doubles taken from the bytes, written back into both requests make JSON that reads back the
// same (the doubles within the nine digits kept), or no save request at all when a double has no
// JSON form.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/nades/fuzz_json_members.h"
#include "json/json_value.h"
#include "nades/tools/capture_messages.h"

namespace {

namespace nades = vorelix::nades;
using vorelix::fuzz::Check;
using vorelix::fuzz::FirstMember;
using vorelix::json::JsonType;
using vorelix::json::JsonValue;

// The Expected functions give a second opinion on the bytes, taken straight from the parsed tree,
// and the entry point compares each reader's result with it. Only the first member of a name
// decides: with "enabled" written as 1 and then as true, the result is nullopt, because the first
// one is a number.
std::optional<bool> ExpectedBool(const JsonValue& root, std::string_view key) {
    const JsonValue* value = FirstMember(root, key);
    if (value == nullptr || value->type != JsonType::Boolean) {
        return std::nullopt;
    }
    return value->boolean;
}

// A number that is whole and within [0, 2^63).
std::optional<std::int64_t> ExpectedGeneration(const JsonValue& root, std::string_view key) {
    const JsonValue* value = FirstMember(root, key);
    if (value == nullptr || value->type != JsonType::Number) {
        return std::nullopt;
    }
    const double number = value->number;
    // The range is tested in negated form so that NaN, for which both comparisons are false, is
    // refused too. The bound is 2^63, which a double holds exactly; from there on the cast below
    // would be undefined. 1.5 fails because its floor is 1.
    if (!(number >= 0.0 && number < 9223372036854775808.0) || std::floor(number) != number) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

// The texts are optional in the answers, so a missing member or one of another type gives an empty
// string and has no part in the verdict.
std::string ExpectedText(const JsonValue& root, std::string_view key) {
    const JsonValue* value = FirstMember(root, key);
    if (value == nullptr || value->type != JsonType::String) {
        return {};
    }
    return std::string(std::string_view(value->text));
}

// One error string serves all three readers in turn, so the empty check on success also shows that
// a reader clears what an earlier refusal left in it.
void CheckRefusal(bool ok, bool expected, const std::string& error) {
    Check(ok == expected);
    if (ok) {
        Check(error.empty());
    } else {
        Check(!error.empty() && error.back() == '.');
    }
}

// For payloads that must parse whatever the input was. The save request is parsed in its own
// function instead, because a failure is allowed there in one case.
JsonValue ReadBack(const std::string& payload) {
    JsonValue root;
    std::string error;
    Check(JsonValue::Parse(payload, root, error) && root.type == JsonType::Object);
    return root;
}

// An optional without a value never equals one that holds a text, so a member that is not a string
// fails even when the expected text is empty.
void CheckWrittenText(const JsonValue& root, std::string_view key, std::string_view text) {
    const JsonValue* value = FirstMember(root, key);
    Check(value != nullptr && value->AsString() == std::optional<std::string_view>(text));
}

// A 32-bit handle widens to 64 bits at the call and keeps its sign, so one function serves handles
// and generations.
void CheckWrittenInteger(const JsonValue& root, std::string_view key, std::int64_t number) {
    const JsonValue* value = FirstMember(root, key);
    Check(value != nullptr && value->AsInteger() == std::optional<std::int64_t>(number));
}

// Doubles close to the largest finite one may print as a nine-digit value above it, which no
// JSON reader holds as a double.
bool NearLargestDouble(const std::array<double, 9>& numbers) {
    for (const double number : numbers) {
        if (std::fabs(number) > 1.79769313e308) {
            return true;
        }
    }
    return false;
}

// The source is the answer as its reader left it. After a refusal it holds the defaults, so the
// request is still written and checked, with empty texts and generation 0.
void CheckSaveRequest(const nades::CoordinateSaveResponse& source,
                      const std::array<double, 9>& numbers) {
    // The answer has fewer texts than the request, so some fill several fields. The handle is the
    // low 31 bits of the generation, negated without success: generation 5 gives 5 or -5. The mask
    // keeps the value within int32_t, and since it is never negative, the negation cannot
    // overflow.
    nades::CoordinateSaveRequest request{
        .requestId = source.requestId,
        .captureId = source.captureId,
        .positionId = source.positionId,
        .mapId = source.updatedAt,
        .generation = source.generation,
        .grenadeType = source.updatedAt,
        .releasePosition = {numbers[0], numbers[1], numbers[2]},
        .releaseAngles = {numbers[3], numbers[4], numbers[5]},
        .effectPosition = {numbers[6], numbers[7], numbers[8]},
        .effectKind = source.captureId,
        .projectileHandle =
            static_cast<std::int32_t>(source.generation & 0x7FFFFFFF) * (source.success ? 1 : -1),
        .expectedUpdatedAt = source.updatedAt,
    };
    const std::string payload = nades::WriteCoordinateSaveRequest(request);
    bool finite = true;
    for (const double number : numbers) {
        finite = finite && std::isfinite(number);
    }
    // JSON has no form for NaN or infinity, and a single one among the nine must make the whole
    // payload empty, with no null put in its place.
    if (!finite) {
        Check(payload.empty());
        return;
    }
    Check(!payload.empty());
    JsonValue root;
    std::string error;
    if (!JsonValue::Parse(payload, root, error)) {
        Check(NearLargestDouble(numbers));
        return;
    }
    // An empty expectedUpdatedAt is left out, which makes the difference between 11 and 12
    // members. The exact count also catches a member that none of the checks below name.
    Check(root.members.size() == (request.expectedUpdatedAt.empty() ? 11U : 12U));
    CheckWrittenText(root, "requestId", request.requestId);
    CheckWrittenText(root, "captureId", request.captureId);
    CheckWrittenText(root, "positionId", request.positionId);
    CheckWrittenText(root, "mapId", request.mapId);
    CheckWrittenInteger(root, "generation", request.generation);
    CheckWrittenText(root, "grenadeType", request.grenadeType);
    CheckWrittenText(root, "effectKind", request.effectKind);
    CheckWrittenInteger(root, "projectileHandle", request.projectileHandle);
    // Here first is the index in numbers where a triple begins: the yaw is name 1 of
    // releaseAngles, so it is compared with numbers[3 + 1].
    const struct {
        std::string_view key;
        std::array<std::string_view, 3> names;
        std::size_t first;
    } triples[] = {{"releasePosition", {"x", "y", "z"}, 0},
                   {"releaseAngles", {"pitch", "yaw", "roll"}, 3},
                   {"effectPosition", {"x", "y", "z"}, 6}};
    for (const auto& triple : triples) {
        const JsonValue* object = FirstMember(root, triple.key);
        Check(object != nullptr && object->members.size() == 3);
        for (std::size_t i = 0; i < 3; ++i) {
            const JsonValue* value = FirstMember(*object, triple.names[i]);
            Check(value != nullptr && value->type == JsonType::Number);
            const double written = numbers[triple.first + i];
            // Rounding to nine digits changes a value by at most 5e-9 of its size, so 1e-8 leaves
            // a margin. 123456.789123 printed as 123456.789 is off by about 0.00012 where 0.0012
            // is allowed. Zero has no tolerance and must read back as zero.
            Check(std::fabs(value->number - written) <= std::fabs(written) * 1e-8);
        }
    }
}

// The answer's error text stands in for the position id, which sends one more arbitrary text
// through the writer.
void CheckFavoriteRequest(const nades::FavoriteResponse& source) {
    const nades::FavoriteRequest request{
        .requestId = source.requestId,
        .positionId = source.error,
        .favorite = source.success,
        .mapGeneration = source.mapGeneration,
        .sessionGeneration = source.sessionGeneration,
    };
    const JsonValue root = ReadBack(nades::WriteFavoriteRequest(request));
    Check(root.members.size() == 5);
    CheckWrittenText(root, "requestId", request.requestId);
    CheckWrittenText(root, "positionId", request.positionId);
    // The flag travels as one of two action words, not as a JSON boolean.
    CheckWrittenText(root, "action", request.favorite ? "favorite" : "unfavorite");
    CheckWrittenInteger(root, "mapGeneration", request.mapGeneration);
    CheckWrittenInteger(root, "sessionGeneration", request.sessionGeneration);
}

}  // namespace

// The readers get the raw bytes and the expectations come from the one tree parsed here. The
// readers run first, because the answers they leave are the material for both requests at the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    JsonValue root;
    std::string parse_error;
    // When this is false every expectation below is nullopt, so all three readers have to refuse.
    const bool object =
        JsonValue::Parse(payload, root, parse_error) && root.type == JsonType::Object;
    std::string error;

    // The start values differ from the defaults on purpose: a reader that refused without
    // resetting its output would leave true and 5 here and fail the checks below.
    nades::CoordinateCaptureConfig config{true, 5};
    const bool config_ok = nades::ReadCoordinateCaptureConfig(payload, config, error);
    const std::optional<bool> enabled = object ? ExpectedBool(root, "enabled") : std::nullopt;
    const std::optional<std::int64_t> generation =
        object ? ExpectedGeneration(root, "generation") : std::nullopt;
    CheckRefusal(config_ok, enabled.has_value() && generation.has_value(), error);
    // The optional is read only after config_ok, and CheckRefusal has by then established that an
    // accepted answer has both values.
    Check(config.enabled == (config_ok && *enabled));
    Check(config.generation == (config_ok ? *generation : 0));

    nades::CoordinateSaveResponse save{5, true, "x", "x", "x", "x"};
    const bool save_ok = nades::ReadCoordinateSaveResponse(payload, save, error);
    const std::optional<bool> success = object ? ExpectedBool(root, "success") : std::nullopt;
    CheckRefusal(save_ok, generation.has_value() && success.has_value(), error);
    Check(save.generation == (save_ok ? *generation : 0));
    Check(save.success == (save_ok && *success));
    const auto text = [&](bool ok, std::string_view key) {
        return ok ? ExpectedText(root, key) : std::string();
    };
    Check(save.requestId == text(save_ok, "requestId"));
    Check(save.captureId == text(save_ok, "captureId"));
    Check(save.positionId == text(save_ok, "positionId"));
    Check(save.updatedAt == text(save_ok, "updatedAt"));

    nades::FavoriteResponse favorite{5, 5, true, "x", "x", true, "x"};
    const bool favorite_ok = nades::ReadFavoriteResponse(payload, favorite, error);
    const std::optional<std::int64_t> map_generation =
        object ? ExpectedGeneration(root, "mapGeneration") : std::nullopt;
    const std::optional<std::int64_t> session_generation =
        object ? ExpectedGeneration(root, "sessionGeneration") : std::nullopt;
    CheckRefusal(
        favorite_ok,
        map_generation.has_value() && session_generation.has_value() && success.has_value(), error);
    Check(favorite.mapGeneration == (favorite_ok ? *map_generation : 0));
    Check(favorite.sessionGeneration == (favorite_ok ? *session_generation : 0));
    Check(favorite.success == (favorite_ok && *success));
    Check(favorite.requestId == text(favorite_ok, "requestId"));
    Check(favorite.positionId == text(favorite_ok, "positionId"));
    // This is the answer's own "error" member, apart from the local error that holds the reader's
    // refusal.
    Check(favorite.error == text(favorite_ok, "error"));
    // Unlike success, this flag may be missing or of another type without a refusal; it is then
    // nullopt, as it is after a refusal.
    Check(favorite.bookmarked ==
          (favorite_ok ? ExpectedBool(root, "bookmarked") : std::optional<bool>()));

    // The first 72 bytes as nine doubles for the request's numbers.
    std::array<double, 9> numbers{};
    // The array starts as zeros, so a short input leaves the rest at 0.0: 12 bytes fill numbers[0]
    // and half of numbers[1].
    std::memcpy(numbers.data(), data, size < sizeof numbers ? size : sizeof numbers);
    CheckSaveRequest(save, numbers);
    CheckFavoriteRequest(favorite);
    return 0;
}
