// The desk's answers to coordinate saves and professional bookmarks: what it reads of each
// request, the answers built in each mode with the request's members echoed, the revision stamp,
// and both commands over a real connection with the arrival lines they print.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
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

// The returned source refers to the caller's counter, so that counter must outlive it. It counts
// up before it formats, so a counter at 0 gives "desk-1" first, and a counter still at 0
// afterwards shows that no uuid was drawn.
UuidSource Uuids(int& drawn) {
    return [&drawn] { return "desk-" + std::to_string(++drawn); };
}

// The connection test below sends this same text. The expected answers repeat requestId,
// captureId, positionId and generation; mapId, grenadeType and the request's own uuid do not come
// back.
constexpr std::string_view kSaveRequest =
    R"({"name":"nades-coordinate-capture-save-request","payload":{"requestId":"cap-1-save",)"
    R"("captureId":"cap-1","positionId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
    R"("mapId":"de_dust2","generation":7,"grenadeType":"smoke"},"uuid":"p-1"})";
// The two generations differ, 3 for the map and 7 for the session, so an answer that swapped them
// would fail the comparisons below.
constexpr std::string_view kBookmarkRequest =
    R"({"name":"nades-pro-bookmark-request","payload":{"requestId":"pro-fav-ab-1",)"
    R"("positionId":"7c9e6679-7425-40de-944b-e07fc1f90ae7","action":"favorite",)"
    R"("mapGeneration":3,"sessionGeneration":7},"uuid":"p-2"})";

TEST(DeskNadesCaptureTest, ReadsTheMembersEachAnswerEchoes) {
    const std::optional<NadesCaptureSaveRequest> save = ReadNadesCaptureSaveRequest(kSaveRequest);
    // Stops the test here on an empty result, since the lines after it reach through the optional.
    ASSERT_TRUE(save.has_value());
    EXPECT_EQ(save->requestId, "cap-1-save");
    EXPECT_EQ(save->captureId, "cap-1");
    EXPECT_EQ(save->positionId, "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(save->generation, 7);

    // Members of another type, a fraction and a payload that is no object read as absent.
    const std::optional<NadesCaptureSaveRequest> odd = ReadNadesCaptureSaveRequest(
        R"({"name":"nades-coordinate-capture-save-request","payload":{"requestId":1,)"
        R"("captureId":null,"generation":7.5}})");
    // The name alone makes the text a request. Unusable members leave their fields empty instead
    // of making the whole read fail, so the result still has a value.
    ASSERT_TRUE(odd.has_value());
    // The optionals are tested for presence, not for their value: a generation of 0 would count as
    // read. The number 7.5 must leave the field empty rather than be cut to 7, and positionId is
    // not in the payload at all.
    EXPECT_FALSE(odd->requestId || odd->captureId || odd->positionId || odd->generation);
    const std::optional<NadesBookmarkRequest> listed =
        ReadNadesBookmarkRequest(R"({"name":"nades-pro-bookmark-request","payload":[1]})");
    ASSERT_TRUE(listed.has_value());
    EXPECT_FALSE(listed->requestId || listed->action || listed->mapGeneration);

    const std::optional<NadesBookmarkRequest> bookmark = ReadNadesBookmarkRequest(kBookmarkRequest);
    ASSERT_TRUE(bookmark.has_value());
    EXPECT_EQ(bookmark->requestId, "pro-fav-ab-1");
    EXPECT_EQ(bookmark->action, "favorite");
    EXPECT_EQ(bookmark->mapGeneration, 3);
    EXPECT_EQ(bookmark->sessionGeneration, 7);

    // Each reader takes only its own request.
    EXPECT_FALSE(ReadNadesCaptureSaveRequest(kBookmarkRequest));
    // A well-formed request of the other kind is refused by its name, although both kinds carry
    // requestId and positionId.
    EXPECT_FALSE(ReadNadesBookmarkRequest(kSaveRequest));
    EXPECT_FALSE(ReadNadesBookmarkRequest("not json"));
}

TEST(DeskNadesCaptureTest, AnswersInTheChosenModeWithTheRequestsMembers) {
    // The quotes inside the ids check escaping: the text cap-"1 has to appear in the answer as
    // cap-\"1, or the payload would no longer be valid JSON.
    const NadesCaptureSaveRequest save{"cap-\"1-save", "cap-\"1", "0f8f", 7};
    const NadesBookmarkRequest favorite{"pro-fav-ab-1", "7c9e", "favorite", 3, 7};
    const NadesBookmarkRequest unfavorite{"pro-fav-ab-2", "7c9e", "unfavorite", 3, 7};
    // The action is neither of the two known words, and positionId and mapGeneration are empty.
    // The expected answer leaves those two members out instead of writing null, and it has no
    // bookmarked member.
    const NadesBookmarkRequest other{"pro-fav-ab-3", std::nullopt, "toggle", std::nullopt, 7};
    // The lambdas in the table are called on the spot, so the answers exist before the loop
    // starts. A counter of its own in each lambda stays alive during the build and makes "desk-1"
    // the expected uuid of every row.
    const struct {
        std::string_view what;
        std::optional<std::string> built;
        std::string_view name;
        std::string_view payload;
    } cases[] = {
        {"saved",
         [&] {
             // The stamp is handed in by the caller, so updatedAt can be compared with a fixed
             // text here; the connection test has to match it by pattern.
             int drawn = 0;
             return BuildNadesCaptureSaveResponse(save, {NadesCaptureAnswer::Mode::kSaved, {}},
                                                  "2026-12-17T03:00:00.000Z", Uuids(drawn));
         }(),
         "nades-coordinate-capture-save-response",
         R"({"success":true,"requestId":"cap-\"1-save","captureId":"cap-\"1","positionId":"0f8f",)"
         R"("generation":7,"updatedAt":"2026-12-17T03:00:00.000Z"})"},
        {"save failed",
         [&] {
             // An empty request still gets a refusal, with no echoed members. The stamp passed as
             // "unused" must not show up, because updatedAt belongs to the saved answer.
             int drawn = 0;
             return BuildNadesCaptureSaveResponse(
                 NadesCaptureSaveRequest{}, {NadesCaptureAnswer::Mode::kFail, "Lineup locked"},
                 "unused", Uuids(drawn));
         }(),
         "nades-coordinate-capture-save-response",
         R"({"success":false,"message":"Lineup locked"})"},
        {"favourite",
         [&] {
             int drawn = 0;
             return BuildNadesBookmarkResponse(favorite, {NadesBookmarkAnswer::Mode::kOk, {}},
                                               Uuids(drawn));
         }(),
         "nades-pro-bookmark-response",
         R"({"success":true,"requestId":"pro-fav-ab-1","positionId":"7c9e","mapGeneration":3,)"
         R"("sessionGeneration":7,"bookmarked":true})"},
        {"unfavourite",
         [&] {
             // Same mode as the row above; the action alone turns bookmarked from true to false.
             int drawn = 0;
             return BuildNadesBookmarkResponse(unfavorite, {NadesBookmarkAnswer::Mode::kOk, {}},
                                               Uuids(drawn));
         }(),
         "nades-pro-bookmark-response",
         R"({"success":true,"requestId":"pro-fav-ab-2","positionId":"7c9e","mapGeneration":3,)"
         R"("sessionGeneration":7,"bookmarked":false})"},
        {"another action, members missing",
         [&] {
             int drawn = 0;
             return BuildNadesBookmarkResponse(other, {NadesBookmarkAnswer::Mode::kOk, {}},
                                               Uuids(drawn));
         }(),
         "nades-pro-bookmark-response",
         R"({"success":true,"requestId":"pro-fav-ab-3","sessionGeneration":7})"},
        {"bookmark failed",
         [&] {
             // A refused bookmark carries its text as "error", where a refused save uses
             // "message". The bookmarked member is left out, though the action is "favorite".
             int drawn = 0;
             return BuildNadesBookmarkResponse(
                 favorite, {NadesBookmarkAnswer::Mode::kFail, "unauthorized"}, Uuids(drawn));
         }(),
         "nades-pro-bookmark-response",
         R"({"success":false,"requestId":"pro-fav-ab-1","positionId":"7c9e","mapGeneration":3,)"
         R"("sessionGeneration":7,"error":"unauthorized"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.built.has_value());
        // The whole envelope is compared as text, so the order of the members and their escaping
        // count as well as their values.
        EXPECT_EQ(*c.built, bridge::Envelope::Serialize(c.name, c.payload, "desk-1"));
    }
    int drawn = 0;
    // A value-initialised answer is the silent mode: both builders return nothing. They share one
    // counter, which must still be 0 afterwards, since a uuid drawn for an unsent answer would
    // leave a gap in the desk's numbering.
    EXPECT_FALSE(BuildNadesCaptureSaveResponse(save, {}, "x", Uuids(drawn)));
    EXPECT_FALSE(BuildNadesBookmarkResponse(favorite, {}, Uuids(drawn)));
    EXPECT_EQ(drawn, 0);
}

TEST(DeskNadesCaptureTest, TheRevisionStampIsUtcWithMilliseconds) {
    EXPECT_EQ(FormatRevisionStamp(0), "1970-01-01T00:00:00.000Z");
    // 1,781,665,200,123 ms is 20,621 whole days, 10,800 seconds and 123 ms after the epoch, which
    // gives 03:00:00.123 on 17 June 2026. A local time zone other than UTC would shift the hour.
    EXPECT_EQ(FormatRevisionStamp(1'781'665'200'123), "2026-06-17T03:00:00.123Z");
    // The year 2000 is divisible by 400 and so is a leap year; day 11,016 after the epoch is 29
    // February, not 1 March.
    EXPECT_EQ(FormatRevisionStamp(951'782'400'000), "2000-02-29T00:00:00.000Z");
}

}  // namespace
}  // namespace vorelix::sim::desk

namespace vorelix::os::tests {
namespace {

using sim::desk::DeskScript;

// As the simulator runs the desk: a new DeskScript for every line, the answers kept by the desk.
TEST_F(WebSocketLinkTest, NadesCaptureAndBookmarkAnswerEveryLaterRequestAndPrintTheirArrival) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    // The session keeps references to the desk and the socket and counts the texts from 0. All
    // texts of this test go through its Send, because one sent around it would make the later
    // waits end one text too early.
    DeskLinkSession link(*desk_, d.socket);
    // Takes the printed lines afresh on each call and keeps the arrival lines of the two commands
    // in their printed order; other output of the desk is dropped.
    const auto arrivals = [&] {
        std::vector<std::string> lines = Lines();
        std::erase_if(lines, [](const std::string& line) {
            return !line.starts_with("[desk] nades-coordinate-capture-save-request ") &&
                   !line.starts_with("[desk] nades-pro-bookmark-request ");
        });
        return lines;
    };

    // Before any line of theirs: no answer, no arrival line.
    link.Send(sim::desk::kSaveRequest);
    link.Send(sim::desk::kBookmarkRequest);
    EXPECT_TRUE(arrivals().empty());

    ASSERT_EQ(link.Run("nades-capture saved"), DeskScript::Outcome::kContinue)
        << link.Diagnostics();
    ASSERT_EQ(link.Run("nades-bookmark ok"), DeskScript::Outcome::kContinue) << link.Diagnostics();
    link.Send(sim::desk::kSaveRequest);
    // The uuid "desk-1" in this answer also shows that the two unanswered requests above drew
    // none.
    const std::string saved = ReceiveText(d.socket);
    // The stamp comes from the running clock, so its digits are matched by shape. The match must
    // cover the entire text, which leaves no room for extra members.
    EXPECT_TRUE(std::regex_match(
        saved,
        std::regex(R"(\{"name":"nades-coordinate-capture-save-response","payload":\{)"
                   R"("success":true,"requestId":"cap-1-save","captureId":"cap-1",)"
                   R"("positionId":"0f8fad5b-d9cb-469f-a165-70867728950e","generation":7,)"
                   R"("updatedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\},"uuid":"desk-1"\})")))
        << saved;
    link.Send(sim::desk::kBookmarkRequest);
    // "desk-2" follows the save's "desk-1": both commands number their answers from the desk's one
    // sequence.
    EXPECT_EQ(ReceiveText(d.socket),
              R"({"name":"nades-pro-bookmark-response","payload":{"success":true,)"
              R"("requestId":"pro-fav-ab-1","positionId":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
              R"("mapGeneration":3,"sessionGeneration":7,"bookmarked":true},"uuid":"desk-2"})");

    // A refused line leaves the answer as it was.
    for (const std::string_view line :
         {"nades-capture", "nades-capture saved now", "nades-capture fail", "nades-capture ok"}) {
        SCOPED_TRACE(line);
        // The mode words are not shared: "ok" belongs to the bookmark command and is refused here,
        // just as "saved" is refused in the loop below. "fail" needs a message after it.
        EXPECT_EQ(link.Run(line), DeskScript::Outcome::kFailed);
        // A search from the end limited to position 0 can match at the start alone, so this is a
        // prefix check.
        EXPECT_EQ(link.Diagnostics().rfind("desk: nades-capture takes ", 0), 0U)
            << link.Diagnostics();
    }
    for (const std::string_view line : {"nades-bookmark", "nades-bookmark ok now",
                                        "nades-bookmark fail", "nades-bookmark saved"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(link.Run(line), DeskScript::Outcome::kFailed);
        EXPECT_EQ(link.Diagnostics().rfind("desk: nades-bookmark takes ", 0), 0U)
            << link.Diagnostics();
    }
    // The words after "fail" form one message with its blanks kept, as the answer below shows.
    ASSERT_EQ(link.Run("nades-capture fail Lineup is locked"), DeskScript::Outcome::kContinue);
    ASSERT_EQ(link.Run("nades-bookmark fail bookmark_context_expired"),
              DeskScript::Outcome::kContinue);
    link.Send(sim::desk::kSaveRequest);
    EXPECT_EQ(ReceiveText(d.socket),
              R"({"name":"nades-coordinate-capture-save-response","payload":{"success":false,)"
              R"("requestId":"cap-1-save","captureId":"cap-1",)"
              R"("positionId":"0f8fad5b-d9cb-469f-a165-70867728950e","generation":7,)"
              R"("message":"Lineup is locked"},"uuid":"desk-3"})");
    link.Send(sim::desk::kBookmarkRequest);
    EXPECT_EQ(ReceiveText(d.socket),
              R"({"name":"nades-pro-bookmark-response","payload":{"success":false,)"
              R"("requestId":"pro-fav-ab-1","positionId":"7c9e6679-7425-40de-944b-e07fc1f90ae7",)"
              R"("mapGeneration":3,"sessionGeneration":7,"error":"bookmark_context_expired"},)"
              R"("uuid":"desk-4"})");

    // Silent: the arrivals are printed, nothing answers; the next text is the desk's own.
    ASSERT_EQ(link.Run("nades-capture silent"), DeskScript::Outcome::kContinue);
    ASSERT_EQ(link.Run("nades-bookmark silent"), DeskScript::Outcome::kContinue);
    link.Send(sim::desk::kSaveRequest);
    link.Send(R"({"name":"nades-pro-bookmark-request","payload":{"requestId":"q"}})");
    // This command makes the desk send a text of its own. Had either silent request been answered,
    // that answer would have been queued earlier and received first. Its uuid is "desk-5", since
    // the four answers before it took 1 to 4.
    ASSERT_EQ(link.Run("stop-training"), DeskScript::Outcome::kContinue);
    EXPECT_EQ(ReceiveText(d.socket), R"({"name":"stop-training","uuid":"desk-5"})");
    const std::string save_arrival =
        "[desk] nades-coordinate-capture-save-request requestId=cap-1-save "
        "positionId=0f8fad5b-d9cb-469f-a165-70867728950e generation=7";
    const std::string bookmark_arrival =
        "[desk] nades-pro-bookmark-request requestId=pro-fav-ab-1 "
        "positionId=7c9e6679-7425-40de-944b-e07fc1f90ae7 action=favorite";
    // Six arrivals remain from eight requests: the first pair came before the commands were given
    // and was not printed. Missing members of the last request are printed as "-".
    EXPECT_EQ(arrivals(),
              (std::vector<std::string>{
                  save_arrival, bookmark_arrival, save_arrival, bookmark_arrival, save_arrival,
                  "[desk] nades-pro-bookmark-request requestId=q positionId=- "
                  "action=-"}));
}

}  // namespace
}  // namespace vorelix::os::tests
