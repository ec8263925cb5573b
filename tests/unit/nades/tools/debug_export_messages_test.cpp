// The reader of the desktop's answer to a debug sample export: the answers it refuses, each with
// the field it names, and what an accepted answer tells.

#include "nades/tools/debug_export_messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vorelix::nades {
namespace {

// The full sentence is compared, so rewording the reader's message, or the field name at its end,
// has to be matched here.
constexpr std::string_view kDebugExportIdInvalid =
    "Debug export response string field is invalid: requestId";
constexpr std::string_view kDebugExportNotObject = "The payload is not a JSON object.";

// The request id is the one field whose absence or wrong type refuses an answer; a successful save
// without it is still refused. Keys are compared with their case, and a JSON string that contains
// an object's text is not an object.
TEST(DebugExportMessagesTest, EachRefusalNamesItsField) {
    // An empty error: the parser's own sentence, whatever it says.
    const struct {
        std::string_view payload;
        std::string_view field;
        std::string_view error;
    } cases[] = {
        {"", "", ""},
        {"{", "", ""},
        {"[]", "", kDebugExportNotObject},
        {R"("{\"requestId\":\"a\"}")", "", kDebugExportNotObject},
        {R"({"success":true,"path":"a"})", "requestId", kDebugExportIdInvalid},
        {R"({"requestId":7,"success":true})", "requestId", kDebugExportIdInvalid},
        {R"({"requestId":null})", "requestId", kDebugExportIdInvalid},
        // The first occurrence counts even when a later one is valid.
        {R"({"requestId":1,"requestId":"a"})", "requestId", kDebugExportIdInvalid},
        {R"({"RequestId":"a"})", "requestId", kDebugExportIdInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        DebugExportResponse out;
        // Filled in beforehand so that the check at the end of the loop proves a refusal clears
        // what an earlier answer left in `out`.
        out.requestId = "stale";
        out.error = "stale";
        const runtime::Status status = ReadDebugExportResponse(c.payload, out);
        EXPECT_FALSE(status.IsOk());
        EXPECT_EQ(status.Field(), c.field);
        // The parser's wording is not fixed here; such a case just requires some message.
        if (c.error.empty()) {
            EXPECT_FALSE(status.Message().empty());
        } else {
            EXPECT_EQ(status.Message(), c.error);
        }
        EXPECT_TRUE(out.requestId.empty() && !out.success && out.path.empty() &&
                    out.message.empty() && !out.error.has_value());
    }
}

// Once the id is valid, other fields of the wrong type do not refuse the answer; they count as
// missing.
TEST(DebugExportMessagesTest, AnAcceptedAnswerIsSavedOrTellsItsFailure) {
    constexpr std::string_view kFallback = "fallback";
    // Saved needs a boolean true and a non-empty path, so "true" as a string fails. The failure
    // text is the first non-empty message, then the error if it is a string, then the fallback. An
    // empty error string still counts as present: `"message":5,"error":""` gives an empty text,
    // while `"error":3` gives the fallback. For a repeated path the first one counts, as with the
    // id.
    const struct {
        std::string_view payload;
        bool saved;
        std::string_view text;  // the path when saved, else the failure text
    } cases[] = {
        {R"({"requestId":"a","success":true,"path":"s/a.json"})", true, "s/a.json"},
        {R"({"requestId":"a","success":true,"path":"a","path":""})", true, "a"},
        {R"({"requestId":"a","success":true,"path":"","message":"disk full"})", false, "disk full"},
        {R"({"requestId":"a","success":"true","path":"a","message":"m"})", false, "m"},
        {R"({"requestId":"a","success":false,"message":"","error":"E1"})", false, "E1"},
        {R"({"requestId":"a","success":false,"message":5,"error":""})", false, ""},
        {R"({"requestId":"a","success":false,"error":3})", false, kFallback},
        {R"({"requestId":"a"})", false, kFallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        DebugExportResponse out;
        // The text and path checks below mean nothing for a refused answer, so a refusal ends the
        // test.
        ASSERT_TRUE(ReadDebugExportResponse(c.payload, out).IsOk());
        EXPECT_EQ(out.requestId, "a");
        EXPECT_EQ(out.Saved(), c.saved);
        EXPECT_EQ(c.saved ? std::string_view(out.path) : out.FailureText(kFallback), c.text);
    }
}

}  // namespace
}  // namespace vorelix::nades
