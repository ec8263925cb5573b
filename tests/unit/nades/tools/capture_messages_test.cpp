// The desktop messages of the coordinate capture and the favourites: the three readers over
// valid answers, wrong types, missing and repeated members, out-of-range generations and
// non-objects, and the two request writers' exact text.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "nades/tools/capture_messages.h"

namespace vorelix::nades {
namespace {

using namespace std::string_view_literals;

// A refusal is one sentence.
void ExpectSentence(const std::string& error, std::string_view payload) {
    // `payload` only labels the output. The emptiness is tested again below because EXPECT does
    // not stop the function and back() on an empty string is undefined.
    EXPECT_FALSE(error.empty()) << payload;
    if (!error.empty()) {
        EXPECT_EQ(error.back(), '.') << payload << ": " << error;
    }
}

// Payloads none of the readers accepts, whatever they name.
constexpr std::string_view kNotObjects[] = {
    "",     " ", "{",      "{}x",  "[]", "[{\"enabled\":true,\"generation\":1}]",
    "null", "7", "\"{}\"", "true",
};

// Covers both outcomes in one table: a case with a config must be read to exactly that, and a case
// with nullopt must be refused.
TEST(CaptureMessagesTest, CaptureConfigReader) {
    // The value counts, not its spelling, so 7.0, 1e3 and -0 are whole numbers here. Doubles just
    // below 2^63 lie 1024 apart, so the largest accepted number is 2^63 - 1024 =
    // 9223372036854774784, and 9223372036854775807 rounds up to 2^63, which no longer fits.
    const struct {
        std::string_view payload;
        std::optional<CoordinateCaptureConfig> config;
    } cases[] = {
        {R"({"enabled":true,"generation":7})", CoordinateCaptureConfig{true, 7}},
        {R"( {"generation":0, "enabled":false, "extra":[1,{"a":2}]} )",
         CoordinateCaptureConfig{false, 0}},
        {R"({"enabled":true,"generation":7.0})", CoordinateCaptureConfig{true, 7}},
        {R"({"enabled":true,"generation":1e3})", CoordinateCaptureConfig{true, 1000}},
        {R"({"enabled":true,"generation":-0})", CoordinateCaptureConfig{true, 0}},
        // The largest double below 2^63 still fits.
        {R"({"enabled":true,"generation":9223372036854774784})",
         CoordinateCaptureConfig{true, 9223372036854774784}},
        // The first occurrence counts, also when a later one would be valid or different.
        {R"({"enabled":true,"generation":7,"enabled":false,"generation":8})",
         CoordinateCaptureConfig{true, 7}},
        {R"({"enabled":"yes","enabled":true,"generation":7})", std::nullopt},
        {R"({"enabled":true,"generation":-1,"generation":7})", std::nullopt},
        // Keys are compared byte for byte.
        {R"({"Enabled":true,"generation":7})", std::nullopt},
        {R"({"enabled":true,"Generation":7})", std::nullopt},
        // Missing members and wrong types.
        {R"({"generation":7})", std::nullopt},
        {R"({"enabled":true})", std::nullopt},
        {R"({"enabled":1,"generation":7})", std::nullopt},
        {R"({"enabled":null,"generation":7})", std::nullopt},
        {R"({"enabled":true,"generation":"7"})", std::nullopt},
        {R"({"enabled":true,"generation":null})", std::nullopt},
        {R"({"enabled":true,"generation":true})", std::nullopt},
        {R"({"enabled":true,"generation":[7]})", std::nullopt},
        // Out of range: fractions, negatives, 2^63 (what 9223372036854775807 reads as) and more.
        {R"({"enabled":true,"generation":1.5})", std::nullopt},
        {R"({"enabled":true,"generation":-1})", std::nullopt},
        {R"({"enabled":true,"generation":9223372036854775807})", std::nullopt},
        {R"({"enabled":true,"generation":9223372036854775808})", std::nullopt},
        {R"({"enabled":true,"generation":18446744073709551616})", std::nullopt},
        {R"({"enabled":true,"generation":1e300})", std::nullopt},
        {R"({"enabled":true,"generation":-9223372036854775808})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts with values that look valid. A refusal must set them back to false and 0, or a
        // caller could go on with the generation of an earlier message; success must clear the old
        // error.
        CoordinateCaptureConfig config{true, 99};
        std::string error = "stale";
        const bool ok = ReadCoordinateCaptureConfig(c.payload, config, error);
        EXPECT_EQ(ok, c.config.has_value()) << c.payload << ": " << error;
        if (c.config.has_value()) {
            EXPECT_TRUE(error.empty()) << c.payload;
            EXPECT_EQ(config.enabled, c.config->enabled) << c.payload;
            EXPECT_EQ(config.generation, c.config->generation) << c.payload;
        } else {
            ExpectSentence(error, c.payload);
            EXPECT_FALSE(config.enabled) << c.payload;
            EXPECT_EQ(config.generation, 0) << c.payload;
        }
    }
}

TEST(CaptureMessagesTest, SaveResponseReader) {
    // Only generation and success decide whether the message is accepted. A text that is missing
    // or has another type becomes empty, and so does one whose first occurrence has another type
    // although a later one would fit ("captureId":7, then "late").
    const struct {
        std::string_view payload;
        std::optional<CoordinateSaveResponse> response;
    } cases[] = {
        {R"({"requestId":"coord-ab-1-save","captureId":"coord-ab-1",)"
         R"("positionId":"0f8fad5b-d9cb-469f-a165-70867728950e","generation":7,)"
         R"("success":true,"updatedAt":"2026-12-17T03:00:00.000Z"})",
         CoordinateSaveResponse{7, true, "coord-ab-1-save", "coord-ab-1",
                                "0f8fad5b-d9cb-469f-a165-70867728950e",
                                "2026-12-17T03:00:00.000Z"}},
        // A failure carries a message the module does not read; the texts read as empty when
        // missing or of another type.
        {R"({"generation":0,"success":false,"message":"Lineup is locked"})",
         CoordinateSaveResponse{0, false, "", "", "", ""}},
        {R"({"generation":3,"success":true,"requestId":5,"captureId":null,)"
         R"("positionId":["x"],"updatedAt":{"t":"T"}})",
         CoordinateSaveResponse{3, true, "", "", "", ""}},
        // Escapes are decoded; the first of repeated members counts.
        {R"({"generation":4,"generation":5,"success":false,"success":true,)"
         R"("requestId":"a\"b","requestId":"other","updatedAt":"\u0054"})",
         CoordinateSaveResponse{4, false, "a\"b", "", "", "T"}},
        {R"({"generation":4,"success":true,"captureId":7,"captureId":"late"})",
         CoordinateSaveResponse{4, true, "", "", "", ""}},
        // Required members.
        {R"({"success":true,"requestId":"r"})", std::nullopt},
        {R"({"generation":1})", std::nullopt},
        {R"({"generation":1,"success":"true"})", std::nullopt},
        {R"({"generation":1,"success":1})", std::nullopt},
        {R"({"generation":"1","success":true})", std::nullopt},
        {R"({"generation":1.25,"success":true})", std::nullopt},
        {R"({"generation":-3,"success":true})", std::nullopt},
        {R"({"generation":1e19,"success":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Every member starts with something other than its default, so one that the reader
        // forgets to set shows in the comparison.
        CoordinateSaveResponse response{9, true, "stale", "stale", "stale", "stale"};
        std::string error = "stale";
        const bool ok = ReadCoordinateSaveResponse(c.payload, response, error);
        EXPECT_EQ(ok, c.response.has_value()) << c.payload << ": " << error;
        // A refused message must equal a default one, so the same comparisons serve both outcomes.
        // With {"generation":1} the generation itself is fine, but success is missing and the 1
        // must not stay behind.
        const CoordinateSaveResponse expected = c.response.value_or(CoordinateSaveResponse{});
        if (ok) {
            EXPECT_TRUE(error.empty()) << c.payload;
        } else {
            ExpectSentence(error, c.payload);
        }
        EXPECT_EQ(response.generation, expected.generation) << c.payload;
        EXPECT_EQ(response.success, expected.success) << c.payload;
        EXPECT_EQ(response.requestId, expected.requestId) << c.payload;
        EXPECT_EQ(response.captureId, expected.captureId) << c.payload;
        EXPECT_EQ(response.positionId, expected.positionId) << c.payload;
        EXPECT_EQ(response.updatedAt, expected.updatedAt) << c.payload;
    }
}

TEST(CaptureMessagesTest, FavoriteResponseReader) {
    // bookmarked has three states: true, false and absent. 1 and "true" are not bools and read as
    // absent, not as false, so a caller can tell "not bookmarked" from "not said".
    const struct {
        std::string_view payload;
        std::optional<FavoriteResponse> response;
    } cases[] = {
        {R"({"requestId":"pro-fav-00ff-1","positionId":"p","mapGeneration":2,)"
         R"("sessionGeneration":3,"success":true,"bookmarked":true})",
         FavoriteResponse{2, 3, true, "pro-fav-00ff-1", "p", true, ""}},
        {R"({"mapGeneration":2,"sessionGeneration":3,"success":true,"bookmarked":false})",
         FavoriteResponse{2, 3, true, "", "", false, ""}},
        // bookmarked of another type is absent; the first occurrence counts.
        {R"({"mapGeneration":0,"sessionGeneration":0,"success":true,"bookmarked":"true"})",
         FavoriteResponse{0, 0, true, "", "", std::nullopt, ""}},
        {R"({"mapGeneration":0,"sessionGeneration":0,"success":true,"bookmarked":1,)"
         R"("bookmarked":true})",
         FavoriteResponse{0, 0, true, "", "", std::nullopt, ""}},
        {R"({"mapGeneration":5,"sessionGeneration":6,"success":false,)"
         R"("error":"unauthorized","error":"other","requestId":1})",
         FavoriteResponse{5, 6, false, "", "", std::nullopt, "unauthorized"}},
        {R"({"mapGeneration":5,"mapGeneration":-1,"sessionGeneration":6,"success":false,)"
         R"("error":["bookmark_context_expired"]})",
         FavoriteResponse{5, 6, false, "", "", std::nullopt, ""}},
        // Both generations and success are required and range-checked.
        {R"({"sessionGeneration":6,"success":true})", std::nullopt},
        {R"({"mapGeneration":5,"success":true})", std::nullopt},
        {R"({"mapGeneration":5,"sessionGeneration":6})", std::nullopt},
        {R"({"mapGeneration":5,"sessionGeneration":6,"success":null})", std::nullopt},
        {R"({"mapGeneration":-1,"sessionGeneration":6,"success":true})", std::nullopt},
        {R"({"mapGeneration":5,"sessionGeneration":0.5,"success":true})", std::nullopt},
        {R"({"mapGeneration":5,"sessionGeneration":9223372036854775808,"success":true})",
         std::nullopt},
        {R"({"mapGeneration":"5","sessionGeneration":6,"success":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        // bookmarked starts as true, so a reader that merely skips a missing member would leave it
        // true and fail the cases that expect it absent.
        FavoriteResponse response{9, 9, true, "stale", "stale", true, "stale"};
        std::string error = "stale";
        const bool ok = ReadFavoriteResponse(c.payload, response, error);
        EXPECT_EQ(ok, c.response.has_value()) << c.payload << ": " << error;
        // A refusal is compared with a default message here too, for instance when mapGeneration
        // is valid but sessionGeneration is 0.5.
        const FavoriteResponse expected = c.response.value_or(FavoriteResponse{});
        if (ok) {
            EXPECT_TRUE(error.empty()) << c.payload;
        } else {
            ExpectSentence(error, c.payload);
        }
        EXPECT_EQ(response.mapGeneration, expected.mapGeneration) << c.payload;
        EXPECT_EQ(response.sessionGeneration, expected.sessionGeneration) << c.payload;
        EXPECT_EQ(response.success, expected.success) << c.payload;
        EXPECT_EQ(response.requestId, expected.requestId) << c.payload;
        EXPECT_EQ(response.positionId, expected.positionId) << c.payload;
        // Compares the optionals themselves, so absent and false are different results.
        EXPECT_EQ(response.bookmarked, expected.bookmarked) << c.payload;
        EXPECT_EQ(response.error, expected.error) << c.payload;
    }
}

// The status of reading one payload into a fresh message of its kind.
template <typename Message, runtime::Status (*Read)(std::string_view, Message&)>
runtime::Status CaptureReadStatus(std::string_view payload) {
    // The message is thrown away, as the callers look at the status alone.
    Message out;
    return Read(payload, out);
}
// Each reader name is called both with an error string, returning bool, and without one, returning
// a Status; the type of the template parameter picks the second form. The wrapper hides the
// message type, so all three readers fit one plain function pointer in the table below.
constexpr auto ReadCaptureConfigStatus =
    &CaptureReadStatus<CoordinateCaptureConfig, &ReadCoordinateCaptureConfig>;
constexpr auto ReadSaveResponseStatus =
    &CaptureReadStatus<CoordinateSaveResponse, &ReadCoordinateSaveResponse>;
constexpr auto ReadFavoriteStatus = &CaptureReadStatus<FavoriteResponse, &ReadFavoriteResponse>;

// Apart from the array, each payload spoils one member and keeps the others it names valid, so the
// member in the status can only be the spoiled one.
TEST(CaptureMessagesTest, EachRefusalNamesItsMember) {
    const struct {
        std::string_view payload;
        runtime::Status (*read)(std::string_view);
        // Empty when the payload as a whole is refused, since no member is to blame then.
        std::string_view field;
        std::string_view error;
    } cases[] = {
        {"[1]", ReadCaptureConfigStatus, "", "The coordinate capture config is not a JSON object."},
        {R"({"enabled":1,"generation":7})", ReadCaptureConfigStatus, "enabled",
         "The coordinate capture config has no bool \"enabled\"."},
        {R"({"enabled":true,"generation":1.5})", ReadCaptureConfigStatus, "generation",
         "The coordinate capture config has no \"generation\" that is a whole number from 0 to "
         "9223372036854775807."},
        {R"({"generation":3,"success":"yes"})", ReadSaveResponseStatus, "success",
         "The coordinate save response has no bool \"success\"."},
        {R"({"mapGeneration":1,"sessionGeneration":-2,"success":true})", ReadFavoriteStatus,
         "sessionGeneration",
         "The bookmark response has no \"sessionGeneration\" that is a whole number from 0 to "
         "9223372036854775807."},
    };
    for (const auto& c : cases) {
        // The status carries the member name on its own besides the sentence, so a caller need not
        // search the text for it.
        const runtime::Status status = c.read(c.payload);
        EXPECT_FALSE(status.IsOk()) << c.payload;
        EXPECT_EQ(status.Field(), c.field) << c.payload;
        EXPECT_EQ(status.Message(), c.error) << c.payload;
    }
}

TEST(CaptureMessagesTest, ReadersRefuseWhatIsNotOneObject) {
    // The list holds empty and blank text, an unclosed object, an object with something behind it,
    // an array round a valid config and a string that contains "{}". The payload must be one
    // object from end to end; the readers neither search inside it nor ignore a remainder.
    for (const std::string_view payload : kNotObjects) {
        std::string error;
        CoordinateCaptureConfig config;
        EXPECT_FALSE(ReadCoordinateCaptureConfig(payload, config, error)) << payload;
        ExpectSentence(error, payload);
        CoordinateSaveResponse save;
        EXPECT_FALSE(ReadCoordinateSaveResponse(payload, save, error)) << payload;
        ExpectSentence(error, payload);
        FavoriteResponse favorite;
        EXPECT_FALSE(ReadFavoriteResponse(payload, favorite, error)) << payload;
        ExpectSentence(error, payload);
    }
}

// The numbers are picked for the writer's formatting: more digits than are written, whole values,
// an exponent in each direction and the smallest 32-bit integer. That one is spelled as a
// subtraction because 2147483648 does not fit an int, so a plain minus sign in front of it would
// not give an int either.
CoordinateSaveRequest SampleSaveRequest() {
    return {
        .requestId = "coord-0123456789abcdef0123456789abcdef-1-save",
        .captureId = "coord-0123456789abcdef0123456789abcdef-1",
        .positionId = "0f8fad5b-d9cb-469f-a165-70867728950e",
        .mapId = "de_dust2",
        .generation = 7,
        .grenadeType = "smoke",
        .releasePosition = {1234.5678125, -512.0, 64.03125},
        .releaseAngles = {-12.5, 179.999999, 0.0},
        .effectPosition = {0.1, 1e-7, 123456789012.0},
        .effectKind = "smoke_detonation",
        .projectileHandle = -2147483647 - 1,
        .expectedUpdatedAt = "2026-12-01T10:00:00.000Z",
    };
}

// Compares the whole text, so the order of the members and the form of each number are pinned as
// well.
TEST(CaptureMessagesTest, SaveRequestWriterText) {
    CoordinateSaveRequest request = SampleSaveRequest();
    // Ends without the closing brace, so that both endings below can be joined to it. Doubles
    // carry nine significant digits: 1234.5678125 becomes 1234.56781 and 123456789012 becomes
    // 1.23456789e+11, while -512.0 loses its fraction.
    constexpr std::string_view kHead =
        R"({"requestId":"coord-0123456789abcdef0123456789abcdef-1-save",)"
        R"("captureId":"coord-0123456789abcdef0123456789abcdef-1",)"
        R"("positionId":"0f8fad5b-d9cb-469f-a165-70867728950e","mapId":"de_dust2",)"
        R"("generation":7,"grenadeType":"smoke",)"
        R"("releasePosition":{"x":1234.56781,"y":-512,"z":64.03125},)"
        R"("releaseAngles":{"pitch":-12.5,"yaw":179.999999,"roll":0},)"
        R"("effectPosition":{"x":0.1,"y":1e-07,"z":1.23456789e+11},)"
        R"("effectKind":"smoke_detonation","projectileHandle":-2147483648)";
    EXPECT_EQ(WriteCoordinateSaveRequest(request),
              std::string(kHead) + R"(,"expectedUpdatedAt":"2026-12-01T10:00:00.000Z"})");

    // An empty revision is left out, not written as "".
    request.expectedUpdatedAt = {};
    // The comma goes with the optional member: without it the object closes straight after
    // projectileHandle.
    EXPECT_EQ(WriteCoordinateSaveRequest(request), std::string(kHead) + "}");

    // The numbers do not follow the process locale.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the text setlocale() returns may be overwritten by the next call to it.
    const std::string saved_locale = previous != nullptr ? previous : "C";
    // Two names for the same locale, as platforms spell it differently. Where neither is installed
    // setlocale() returns null and the check is skipped. German writes a decimal comma, so a
    // writer that followed the locale would give 1234,56781, which breaks the JSON.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
        std::setlocale(LC_NUMERIC, "German_Germany.1252") != nullptr) {
        EXPECT_EQ(WriteCoordinateSaveRequest(request), std::string(kHead) + "}");
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, saved_locale.c_str());
}

TEST(CaptureMessagesTest, SaveRequestTextsAreEscapedAndReadBack) {
    CoordinateSaveRequest request = SampleSaveRequest();
    // One character of each kind: a quote, a backslash, a control character without a short
    // escape, a newline with one, a slash and a two-byte UTF-8 character. The last two must pass
    // unchanged, the others escaped.
    const std::string map_id = "de_\"dust\\2\x1f\n/\xc3\xa9";
    request.mapId = map_id;
    // The largest 32-bit value, where the sample has the smallest.
    request.projectileHandle = 2147483647;
    const std::string payload = WriteCoordinateSaveRequest(request);
    // The expected text is split because a raw literal would take \xc3\xa9 as eight plain
    // characters; the ordinary literal behind it gives the two bytes.
    EXPECT_NE(payload.find(R"("mapId":"de_\"dust\\2\u001f\n/)"
                           "\xc3\xa9\""),
              std::string::npos)
        << payload;

    // Parsing the text again shows that the escapes lead back to the original string and that the
    // texts did not break the structure around them.
    json::JsonValue root;
    std::string error;
    ASSERT_TRUE(json::JsonValue::Parse(payload, root, error)) << error;
    const json::JsonValue* mapId = root.FindMember("mapId");
    ASSERT_NE(mapId, nullptr);
    EXPECT_EQ(mapId->AsString(), std::optional<std::string_view>(map_id));
    const json::JsonValue* handle = root.FindMember("projectileHandle");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->AsInteger(), std::optional<std::int64_t>(2147483647));
    // Each of the three number triples is one nested object and counts as one member; with the
    // revision present that makes 12.
    EXPECT_EQ(root.members.size(), 12U);
}

TEST(CaptureMessagesTest, SaveRequestWithANonFiniteNumberIsNotWritten) {
    // JSON has no form for these three values, so the writer gives back an empty text instead of a
    // request with a number missing or replaced.
    constexpr double kValues[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    for (const double value : kValues) {
        // Runs through all nine numbers: slot / 3 picks the triple and slot % 3 the component, so
        // slot 5 is the third component of releaseAngles, the roll.
        for (int slot = 0; slot < 9; ++slot) {
            // Fresh for each slot, so there is exactly one bad number at a time and every position
            // is shown to be checked by itself.
            CoordinateSaveRequest request = SampleSaveRequest();
            std::array<double, 3>* triples[] = {&request.releasePosition, &request.releaseAngles,
                                                &request.effectPosition};
            (*triples[slot / 3])[static_cast<std::size_t>(slot % 3)] = value;
            EXPECT_EQ(WriteCoordinateSaveRequest(request), "") << value << " at " << slot;
        }
    }
}

TEST(CaptureMessagesTest, FavoriteRequestWriterText) {
    // The bool is written as the action "favorite" or "unfavorite". The largest 64-bit generation
    // must come out digit for digit, which a detour through a double would not allow: it would end
    // in 808.
    const struct {
        FavoriteRequest request;
        std::string_view payload;
    } cases[] = {
        {{.requestId = "pro-fav-0123456789abcdef0123456789abcdef-12",
          .positionId = "0f8fad5b-d9cb-469f-a165-70867728950e",
          .favorite = true,
          .mapGeneration = 3,
          .sessionGeneration = 9223372036854775807},
         R"({"requestId":"pro-fav-0123456789abcdef0123456789abcdef-12",)"
         R"("positionId":"0f8fad5b-d9cb-469f-a165-70867728950e","action":"favorite",)"
         R"("mapGeneration":3,"sessionGeneration":9223372036854775807})"},
        {{.requestId = "r\"1",
          .positionId = "p\\\x01",
          .favorite = false,
          .mapGeneration = 0,
          .sessionGeneration = 0},
         R"({"requestId":"r\"1","positionId":"p\\\u0001","action":"unfavorite",)"
         R"("mapGeneration":0,"sessionGeneration":0})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteFavoriteRequest(c.request), c.payload);
    }
}

}  // namespace
}  // namespace vorelix::nades
