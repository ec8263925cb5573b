// The desk's answers to debug sample exports: what it reads of a request (its id and whether it
// carries a debug sample document), the answer built in each mode, texts that are no request,
// and the command over a real connection, with the arrival line it prints for every request.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/envelope.h"
#include "sim/desk/desk_messages.h"
#include "sim/desk/desk_script.h"
#include "unit/os/websocket/link_test_support.h"
#include "unit/sim/desk/desk_link_session.h"

namespace vorelix::sim::desk {
namespace {

// Works on the caller's counter by reference; the caller keeps it alive and can read from it how
// many uuids were drawn. The first one is "desk-1".
UuidSource CountingUuids(int& drawn) {
    return [&drawn] { return "desk-" + std::to_string(++drawn); };
}

// The escaped quotes in expectedMode check that a text member the desk does not use cannot upset
// the reading of the ones it does. The connection test sends this request too.
constexpr std::string_view kSampleRequest =
    R"({"name":"nades-debug-export-request","payload":{"requestId":"native-nades-debug-export-7-1-1",)"
    R"("module":"nades","map":"de_dust2","expectedMode":"stood \"still\"",)"
    R"("document":{"format":"vorelix.nades-debug-sample","version":1,"samples":[]}},"uuid":"p-1"})";

TEST(DeskNadesDebugTest, ReadsTheRequestIdAndWhetherItCarriesASampleDocument) {
    // The id and the sample flag are read independently: a numeric id is left empty while the
    // document still counts as a sample. The flag looks at the format inside the document object,
    // so the same words elsewhere in the payload give false.
    const struct {
        std::string_view what;
        std::string_view received;
        std::optional<std::string> requestId;
        bool sample;
    } cases[] = {
        {"a full request", kSampleRequest, "native-nades-debug-export-7-1-1", true},
        {"another format",
         R"({"name":"nades-debug-export-request","payload":{"requestId":"r",)"
         R"("document":{"format":"vorelix.nades-replay"}}})",
         "r", false},
        {"the format text outside the document",
         R"({"name":"nades-debug-export-request","payload":{"requestId":"r",)"
         R"("format":"vorelix.nades-debug-sample","document":"vorelix.nades-debug-sample"}})",
         "r", false},
        {"a request id of another type",
         R"({"name":"nades-debug-export-request","payload":{"requestId":12,)"
         R"("document":{"format":"vorelix.nades-debug-sample"}}})",
         std::nullopt, true},
        {"no payload", R"({"name":"nades-debug-export-request"})", std::nullopt, false},
        {"a payload that is no object", R"({"name":"nades-debug-export-request","payload":[1]})",
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<NadesDebugExportRequest> request =
            ReadNadesDebugExportRequest(c.received);
        ASSERT_TRUE(request.has_value());
        // Two empty optionals compare equal, so the rows that expect no id need no branch of their
        // own.
        EXPECT_EQ(request->requestId, c.requestId);
        EXPECT_EQ(request->sampleDocument, c.sample);
    }
    // The desk's own answer, another command's request and a name nested in the payload are no
    // requests of this kind; neither are broken or empty texts.
    for (const std::string_view text : {
             R"({"name":"nades-debug-export-response","payload":{"success":true}})",
             R"({"name":"nades-data-request","payload":{"requestId":"r"}})",
             R"({"payload":{"name":"nades-debug-export-request"}})",
             "not json",
             "",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ReadNadesDebugExportRequest(text).has_value());
    }
}

TEST(DeskNadesDebugTest, AnswersInTheChosenModeWithTheRequestId) {
    // The second field serves both modes: it is the path of a saved sample and the message of a
    // refusal. The quotes in it must come out escaped.
    const NadesDebugAnswer saved{NadesDebugAnswer::Mode::kSaved, "samples/throw \"1\".json"};
    const NadesDebugAnswer failed{NadesDebugAnswer::Mode::kFail, "Disk full"};
    // The flag is set here and unset in the request below, yet no expected answer mentions it: it
    // matters for the arrival line, not for the answer.
    const NadesDebugExportRequest withId{"r-\"1", true};
    const NadesDebugExportRequest withoutId{std::nullopt, false};
    const struct {
        std::string_view what;
        const NadesDebugAnswer& answer;
        const NadesDebugExportRequest& request;
        std::string_view payload;
    } cases[] = {
        {"saved", saved, withId,
         R"({"success":true,"requestId":"r-\"1","path":"samples/throw \"1\".json"})"},
        {"failed", failed, withId,
         R"({"success":false,"requestId":"r-\"1","message":"Disk full"})"},
        {"saved without a request id", saved, withoutId,
         R"({"success":true,"path":"samples/throw \"1\".json"})"},
        {"failed without a request id", failed, withoutId,
         R"({"success":false,"message":"Disk full"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int drawn = 0;
        const std::optional<std::string> answer =
            BuildNadesDebugExportResponse(c.request, c.answer, CountingUuids(drawn));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer,
                  bridge::Envelope::Serialize("nades-debug-export-response", c.payload, "desk-1"));
        // Exactly one draw for each answer sent keeps the desk's numbering free of gaps.
        EXPECT_EQ(drawn, 1);
    }
    int drawn = 0;
    // The default answer is silent: nothing is built, and the counter stays at 0, even though the
    // request is complete.
    EXPECT_FALSE(BuildNadesDebugExportResponse(withId, NadesDebugAnswer{}, CountingUuids(drawn)));
    EXPECT_EQ(drawn, 0);
}

}  // namespace
}  // namespace vorelix::sim::desk

namespace vorelix::os::tests {
namespace {

using sim::desk::DeskScript;

// As the simulator runs the desk: a new DeskScript for every line, the answer kept by the desk.
TEST_F(WebSocketLinkTest, NadesDebugAnswersEveryLaterRequestAndPrintsItsArrival) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    // From here on the texts go through this session, whose count starts at 0 for a fresh desk.
    // Sending on the socket directly would put its waits out of step.
    DeskLinkSession link(*desk_, d.socket);
    // Keeps the arrival lines and drops the rest, such as the echo of the received text, which
    // also starts with "[desk] ". It reads the output anew on each call.
    const auto arrivals = [&] {
        std::vector<std::string> lines = Lines();
        std::erase_if(lines, [](const std::string& line) {
            return !line.starts_with("[desk] nades-debug-export-request ");
        });
        return lines;
    };
    // The document is an empty object without a format, so its arrival is printed with sample=no;
    // the request is answered all the same.
    constexpr std::string_view kBare =
        R"({"name":"nades-debug-export-request","payload":{"requestId":"q-2","document":{}}})";

    // Before any nades-debug line: no answer, no arrival line.
    link.Send(sim::desk::kSampleRequest);
    EXPECT_TRUE(arrivals().empty());

    ASSERT_EQ(link.Run("nades-debug saved samples/throw-1.json"), DeskScript::Outcome::kContinue)
        << link.Diagnostics();
    link.Send(sim::desk::kSampleRequest);
    EXPECT_EQ(ReceiveText(d.socket),
              R"({"name":"nades-debug-export-response","payload":{"success":true,)"
              R"("requestId":"native-nades-debug-export-7-1-1","path":"samples/throw-1.json"},)"
              R"("uuid":"desk-1"})");

    // A refused line leaves the answer as it was.
    for (const std::string_view line : {"nades-debug", "nades-debug saved", "nades-debug fail",
                                        "nades-debug silent now", "nades-debug kept x"}) {
        SCOPED_TRACE(line);
        // "saved" needs a path and "fail" a message, while "silent" takes nothing more. An unknown
        // mode word is refused as well.
        EXPECT_EQ(link.Run(line), DeskScript::Outcome::kFailed);
        EXPECT_EQ(link.Diagnostics().rfind("desk: nades-debug takes ", 0), 0U)
            << link.Diagnostics();
    }
    ASSERT_EQ(link.Run("nades-debug fail Disk is full"), DeskScript::Outcome::kContinue);
    link.Send(kBare);
    // "desk-2" shows that neither the refused lines nor the request sent before the first command
    // used up a number.
    EXPECT_EQ(ReceiveText(d.socket),
              R"({"name":"nades-debug-export-response","payload":{"success":false,)"
              R"("requestId":"q-2","message":"Disk is full"},"uuid":"desk-2"})");

    // Silent: the arrival is printed, nothing answers; the next text is the desk's own.
    ASSERT_EQ(link.Run("nades-debug silent"), DeskScript::Outcome::kContinue);
    link.Send(sim::desk::kSampleRequest);
    ASSERT_EQ(link.Run("stop-training"), DeskScript::Outcome::kContinue);
    // The desk queues its answers before it records a text, and Send waits for that record. An
    // answer to the silent request would therefore have been received in place of this one.
    EXPECT_EQ(ReceiveText(d.socket), R"({"name":"stop-training","uuid":"desk-3"})");
    // Three arrivals for four requests: the one sent before the first command left no line. The
    // silent mode stops the answer but not the printing.
    EXPECT_EQ(arrivals(), (std::vector<std::string>{
                              "[desk] nades-debug-export-request "
                              "requestId=native-nades-debug-export-7-1-1 sample=yes",
                              "[desk] nades-debug-export-request requestId=q-2 sample=no",
                              "[desk] nades-debug-export-request "
                              "requestId=native-nades-debug-export-7-1-1 sample=yes",
                          }));

    // A long request (a real sample's document) is echoed as its head and its size.
    const std::string long_request =
        R"({"name":"nades-debug-export-request","payload":{"requestId":"q-3","document":{"pad":")" +
        std::string(5000, 'x') + R"("}}})";
    link.Send(long_request);
    const std::vector<std::string> lines = Lines();
    // The raw echo starts with a brace after the prefix, which sets it apart from the arrival line
    // of the same request. The id stands near the start of the text, so it is still there after
    // the cut.
    const auto echo = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("[desk] {") && line.find("q-3") != std::string::npos;
    });
    ASSERT_NE(echo, lines.end());
    // The size printed is that of the whole request, more than 5000 bytes, not of the part shown.
    EXPECT_TRUE(echo->ends_with(" ... (" + std::to_string(long_request.size()) + " bytes)"))
        << *echo;
    // The bound leaves room for the prefix and the size note around the head, yet lies far below
    // the 5000 padding bytes, so an uncut echo would fail.
    EXPECT_LT(echo->size(), 1100U);
}

}  // namespace
}  // namespace vorelix::os::tests
