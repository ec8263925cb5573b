// The desktop's answers to the replay save and load requests: both readers over valid answers,
// the required members' faults, first-occurrence and wrong-type rules, the size and frame-count
// range, and the recording handed over unread.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "nades/tools/replay_messages.h"

namespace vorelix::nades {
namespace {

using json::JsonType;

constexpr std::string_view kStringInvalid = "Replay response string field is invalid: requestId";
constexpr std::string_view kBoolInvalid = "Replay response bool field is invalid: success";

// Faults both readers answer alike, with the error they give (empty: any non-empty text) and the
// field it names.
const struct {
    std::string_view payload;
    ReplayResponseFault fault;
    std::string_view error;
    // Stays empty for a parse fault, where no member can be blamed.
    std::string_view field;
} kHeadFaults[] = {
    {"", ReplayResponseFault::kParse, "", ""},
    {"{", ReplayResponseFault::kParse, "", ""},
    {"{}x", ReplayResponseFault::kParse, "", ""},
    {"[]", ReplayResponseFault::kParse, "The payload is not a JSON object.", ""},
    {"null", ReplayResponseFault::kParse, "The payload is not a JSON object.", ""},
    {R"("{\"requestId\":\"a\",\"success\":true}")", ReplayResponseFault::kParse,
     "The payload is not a JSON object.", ""},
    {R"({"success":true})", ReplayResponseFault::kInvalid, kStringInvalid, "requestId"},
    {R"({"requestId":7,"success":true})", ReplayResponseFault::kInvalid, kStringInvalid,
     "requestId"},
    {R"({"requestId":null,"success":true})", ReplayResponseFault::kInvalid, kStringInvalid,
     "requestId"},
    // The first occurrence counts even when a later one is valid.
    {R"({"requestId":1,"requestId":"a","success":true})", ReplayResponseFault::kInvalid,
     kStringInvalid, "requestId"},
    {R"({"RequestId":"a","success":true})", ReplayResponseFault::kInvalid, kStringInvalid,
     "requestId"},
    // requestId is checked before success.
    {R"({"success":"yes"})", ReplayResponseFault::kInvalid, kStringInvalid, "requestId"},
    {R"({"requestId":"a"})", ReplayResponseFault::kInvalid, kBoolInvalid, "success"},
    {R"({"requestId":"a","success":1})", ReplayResponseFault::kInvalid, kBoolInvalid, "success"},
    {R"({"requestId":"a","success":"true"})", ReplayResponseFault::kInvalid, kBoolInvalid,
     "success"},
    {R"({"requestId":"a","success":null,"success":true})", ReplayResponseFault::kInvalid,
     kBoolInvalid, "success"},
};

// Each payload goes through the save reader, the load reader and the load reader's Status
// overload. The wording in the table is checked against the save reader; the other two have to
// repeat its text, which also covers the rows that fix no wording.
TEST(ReplayMessagesTest, BothReadersRefuseBadPayloadsAndResetTheirOutputs) {
    for (const auto& entry : kHeadFaults) {
        SCOPED_TRACE(entry.payload);
        // Rows without a fixed text demand a new one, so the old content must be recognisable.
        std::string error = "stale";
        // No member starts at its default, so a reader that left one untouched would show.
        ReplaySaveResponse save{"x", true, "x", "x", 5, 5};
        EXPECT_EQ(ReadReplaySaveResponse(entry.payload, save, error), entry.fault);
        if (entry.error.empty()) {
            EXPECT_FALSE(error.empty());
            EXPECT_NE(error, "stale");
        } else {
            EXPECT_EQ(error, entry.error);
        }
        // A failure leaves nothing half read: {"requestId":"a","success":1} has a valid id, yet
        // the id comes back empty because success failed.
        EXPECT_TRUE(save.requestId.empty() && !save.success && save.message.empty() &&
                    save.name.empty() && save.sizeBytes == 0 &&
                    !save.trimmedFrameCount.has_value());

        // Holds an engaged recording, so clearing it can be told from never setting it.
        ReplayLoadResponse load{"x", true, "x", "x", json::JsonValue{}};
        std::string load_error;
        EXPECT_EQ(ReadReplayLoadResponse(entry.payload, load, load_error), entry.fault);
        EXPECT_EQ(load_error, error);
        EXPECT_TRUE(load.requestId.empty() && !load.success && load.message.empty() &&
                    load.name.empty() && !load.recording.has_value());

        runtime::Status status;
        EXPECT_EQ(ReadReplayLoadResponse(entry.payload, load, status), entry.fault);
        EXPECT_EQ(status.Message(), error);
        // The Status carries the member's name next to the text, so {"requestId":"a"} must answer
        // with the field "success".
        EXPECT_EQ(status.Field(), entry.field);
    }
}

TEST(ReplayMessagesTest, SaveResponseReadsItsMembers) {
    const struct {
        std::string_view payload;
        // Filled in the order requestId, success, message, name, sizeBytes, trimmedFrameCount. A
        // missing size reads as 0 but a missing trimmed count as absent. The id with an embedded
        // zero byte is built with the explicit length 3, since a plain literal would end at "a".
        ReplaySaveResponse expected;
    } cases[] = {
        {R"({"requestId":"native-nades-replay-save-3-1","success":true,"message":"ok",)"
         R"("name":"walk-1","sizeBytes":2048,"trimmedFrameCount":12,"extra":[{}]})",
         {"native-nades-replay-save-3-1", true, "ok", "walk-1", 2048, 12}},
        {R"({"requestId":"","success":false})", {"", false, "", "", 0, std::nullopt}},
        // Optional texts of the wrong type read as empty; the first occurrence counts.
        {R"({"requestId":"a","success":true,"message":null,"name":3})",
         {"a", true, "", "", 0, std::nullopt}},
        {R"({"requestId":"a","success":true,"name":"one","name":"two","message":"m",)"
         R"("message":"n","requestId":"b","success":false})",
         {"a", true, "m", "one", 0, std::nullopt}},
        {R"({"requestId":"a\u0000b","success":true,"name":"é"})",
         {std::string("a\0b", 3), true, "", "é", 0, std::nullopt}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.payload);
        ReplaySaveResponse out;
        std::string error = "stale";
        ASSERT_EQ(ReadReplaySaveResponse(entry.payload, out, error), ReplayResponseFault::kNone);
        // Success clears the text of an earlier call, so one string can be reused across calls.
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(out.requestId, entry.expected.requestId);
        EXPECT_EQ(out.success, entry.expected.success);
        EXPECT_EQ(out.message, entry.expected.message);
        EXPECT_EQ(out.name, entry.expected.name);
        EXPECT_EQ(out.sizeBytes, entry.expected.sizeBytes);
        EXPECT_EQ(out.trimmedFrameCount, entry.expected.trimmedFrameCount);
    }
}

// "sizeBytes" is 0 and "trimmedFrameCount" absent unless the number is whole and from 0 to
// below 2^64; nothing out of range is converted.
TEST(ReplayMessagesTest, SizeAndTrimmedCountOnlyInRange) {
    const struct {
        // Pasted into the payload as raw JSON, which lets the same table cover strings, booleans,
        // null, arrays and objects besides numbers.
        std::string_view number;
        // The limits follow from the number being held as a double. 2^53+1 has no exact double and
        // ties to 2^53; 2^64-2048 is the last one that fits; 2^64-1 rounds up to 2^64, which a
        // 64-bit unsigned integer cannot hold and whose conversion would be undefined in C++.
        // Minus zero counts as 0.
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},
        {"-0", 0},
        {"1", 1},
        {"19200", 19200},
        {"1e3", 1000},
        {"7.0", 7},
        {"9007199254740993", 9007199254740992},  // the nearest double
        // The largest double below 2^64.
        {"18446744073709549568", 18446744073709549568ULL},
        {"18446744073709551615", std::nullopt},  // rounds to 2^64
        {"18446744073709551616", std::nullopt},
        {"1e30", std::nullopt},
        {"1.7976931348623157e308", std::nullopt},
        {"-1", std::nullopt},
        {"-1e30", std::nullopt},
        {"0.5", std::nullopt},
        {"2048.25", std::nullopt},
        {"1e-300", std::nullopt},
        {"\"2048\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.number);
        // One text serves both members, so the two are shown to follow the same range rule.
        const std::string payload = std::string(R"({"requestId":"a","success":true,"sizeBytes":)")
                                        .append(entry.number)
                                        .append(R"(,"trimmedFrameCount":)")
                                        .append(entry.number)
                                        .append("}");
        ReplaySaveResponse out;
        std::string error;
        // A bad number is no fault: the answer is still accepted and just the member falls back.
        ASSERT_EQ(ReadReplaySaveResponse(payload, out, error), ReplayResponseFault::kNone);
        // Here a refused number and a real 0 look alike; trimmedFrameCount keeps them apart.
        EXPECT_EQ(out.sizeBytes, entry.value.value_or(0));
        EXPECT_EQ(out.trimmedFrameCount, entry.value);
    }
    // The first occurrence counts, also when it is out of range and a later one is not.
    ReplaySaveResponse out;
    std::string error;
    // The two pairs of duplicates differ: -1 before 5 must not fall through to the 5, and 3 before
    // 4 shows that a usable first value is kept.
    ASSERT_EQ(
        ReadReplaySaveResponse(R"({"requestId":"a","success":true,"sizeBytes":-1,)"
                               R"("sizeBytes":5,"trimmedFrameCount":3,"trimmedFrameCount":4})",
                               out, error),
        ReplayResponseFault::kNone);
    EXPECT_EQ(out.sizeBytes, 0U);
    EXPECT_EQ(out.trimmedFrameCount, std::optional<std::uint64_t>(3));
}

// Covers the recording next to the name and the message: which occurrence is taken, and that
// letter case matters, so "Recording" is not found.
TEST(ReplayMessagesTest, LoadResponseHandsOverTheFirstRecordingObject) {
    const struct {
        std::string_view payload;
        std::string_view name;
        std::string_view message;
        // The recording's "map" member when it is handed over, else absent.
        std::optional<std::string_view> map;
    } cases[] = {
        {R"({"requestId":"r","success":true,"name":"walk-1",)"
         R"("recording":{"module":"nades","map":"de_dust2","frames":[]}})",
         "walk-1", "", "de_dust2"},
        {R"({"requestId":"r","success":false,"message":"not found"})", "", "not found",
         std::nullopt},
        // Null: counts as missing, even when a later one is not.
        {R"({"requestId":"r","success":true,"recording":null,"recording":{"map":"x"}})", "", "",
         std::nullopt},
        {R"({"requestId":"r","success":true,"recording":{"map":"a"},"recording":{"map":"b"}})", "",
         "", "a"},
        {R"({"requestId":"r","success":true,"Recording":{"map":"a"}})", "", "", std::nullopt},
        // Handed over unread: any object, whatever it holds.
        {R"({"requestId":"r","success":true,"recording":{}})", "", "", std::optional("")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.payload);
        ReplayLoadResponse out;
        std::string error = "stale";
        // A success without a recording still reads as kNone, so a caller has to test the optional
        // before it uses the document.
        ASSERT_EQ(ReadReplayLoadResponse(entry.payload, out, error), ReplayResponseFault::kNone);
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(out.requestId, "r");
        EXPECT_EQ(out.name, entry.name);
        EXPECT_EQ(out.message, entry.message);
        // Ends the test on a mismatch; past this point a present recording guarantees that
        // entry.map may be dereferenced below.
        ASSERT_EQ(out.recording.has_value(), entry.map.has_value());
        if (out.recording.has_value()) {
            EXPECT_EQ(out.recording->type, JsonType::Object);
            const json::JsonValue* map = out.recording->FindMember("map");
            // Three outcomes stay distinct: no "map" member gives an empty text, which the {} case
            // expects, a member that is not a string gives "?", and a string gives itself.
            EXPECT_EQ(map == nullptr ? std::string_view() : map->AsString().value_or("?"),
                      *entry.map);
        }
    }
}

}  // namespace
}  // namespace vorelix::nades
