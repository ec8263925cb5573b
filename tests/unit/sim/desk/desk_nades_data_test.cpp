// The desk's answers to lineup data requests: the answer builder on its own (each mode, the
// request's members put in or left out, texts that are no request), the lineup documents of
// sim/desk/nades read back by the plug-in's reader, the file names the command refuses, and the
// automatic answers running side by side on a real connection.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "bridge/envelope.h"
#include "nades/tools/nades_data_codec.h"
#include "sim/desk/desk_messages.h"
#include "sim/desk/desk_script.h"
#include "unit/os/websocket/link_test_support.h"
#include "unit/sim/desk/desk_link_session.h"

namespace vorelix::sim::desk {
namespace {

// Numbers the answers as the desk does, and counts how many uuids were drawn.
struct NadesAnswerUuids {
    int drawn = 0;
    // The source points back to this object, so the object must stay alive and in place while the
    // source is in use. Several sources taken from one object continue the same count.
    UuidSource Source() {
        return [this] { return "desk-" + std::to_string(++drawn); };
    }
};

// Holds all the members an answer can repeat. The quote in requestId must survive reading and be
// escaped again on the way out.
constexpr std::string_view kFullNadesRequest =
    R"({"name":"nades-data-request","payload":{"map":"de_dust2","source":"pro",)"
    R"("matchMapId":"m-1","round":3,"requestId":"r-\"1"},"uuid":"p-1"})";

TEST(DeskNadesDataTest, AnswersEachRequestInTheChosenMode) {
    // The fields are the mode, the document, the retryable flag and the message. The document goes
    // into the answer as JSON, not as a quoted string, so it has to be valid JSON already.
    const NadesDataAnswer data{NadesDataAnswer::Mode::kData, R"({"clusters":[]})", false, {}};
    const NadesDataAnswer retry{NadesDataAnswer::Mode::kFail, {}, true, "Desk \"busy\""};
    const NadesDataAnswer refuse{NadesDataAnswer::Mode::kFail, {}, false, "No lineups"};
    // The rows refer to the three answers above instead of copying them, so those must be declared
    // before the table and outlive it.
    const struct {
        std::string_view what;
        const NadesDataAnswer& answer;
        std::string_view received;
        std::string_view payload;
    } cases[] = {
        {"data, every member put in", data, kFullNadesRequest,
         R"({"success":true,"requestId":"r-\"1","map":"de_dust2","source":"pro",)"
         R"("matchMapId":"m-1","round":3,"data":{"clusters":[]}})"},
        {"retryable refusal", retry, kFullNadesRequest,
         R"({"success":false,"retryable":true,"message":"Desk \"busy\"","requestId":"r-\"1",)"
         R"("map":"de_dust2","source":"pro","matchMapId":"m-1","round":3})"},
        {"final refusal", refuse,
         R"({"name":"nades-data-request","payload":{"map":"de_nuke","source":"official"}})",
         R"({"success":false,"retryable":false,"message":"No lineups","map":"de_nuke",)"
         R"("source":"official"})"},
        {"a request without its optional members", data,
         R"({"name":"nades-data-request","payload":{"map":"de_dust2","source":"official"}})",
         R"({"success":true,"map":"de_dust2","source":"official","data":{"clusters":[]}})"},
        {"members of another type are left out", data,
         R"({"name":"nades-data-request","payload":{"map":5,"requestId":null,"round":1.5,)"
         R"("matchMapId":["m"],"source":"mine"}})",
         R"({"success":true,"source":"mine","data":{"clusters":[]}})"},
        {"a request without a payload", refuse, R"({"name":"nades-data-request"})",
         R"({"success":false,"retryable":false,"message":"No lineups"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh counter for each row keeps the expected uuid at "desk-1", whatever the order or
        // number of the rows.
        NadesAnswerUuids uuids;
        // The builder gets the received text itself and reads the members from it. A member of an
        // unusable type, such as round 1.5, is dropped while the rest is still answered.
        const std::optional<std::string> answer =
            BuildNadesDataResponse(c.received, c.answer, uuids.Source());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, bridge::Envelope::Serialize("nades-data-response", c.payload, "desk-1"));
        // One answer costs exactly one uuid. A second draw would not show in the text compared
        // above, but it would shift the numbers of later messages.
        EXPECT_EQ(uuids.drawn, 1);
    }
}

TEST(DeskNadesDataTest, SilentModeAndOtherTextsAnswerNothing) {
    const NadesDataAnswer data{NadesDataAnswer::Mode::kData, R"({"clusters":[]})", false, {}};
    NadesAnswerUuids uuids;
    // A default answer is silent, so even a complete request gets nothing.
    EXPECT_FALSE(BuildNadesDataResponse(kFullNadesRequest, NadesDataAnswer{}, uuids.Source()));
    // The name must match exactly, including case, and must stand at the top level of the message;
    // the same name inside the payload does not count. Broken and empty texts are passed over
    // without an answer.
    for (const std::string_view text : {
             R"({"name":"nades-data-response","payload":{"success":true}})",
             R"({"name":"training-usage","payload":{"id":"a","revision":1}})",
             R"({"name":"Nades-Data-Request","payload":{}})",
             R"({"payload":{"name":"nades-data-request"}})",
             "not json",
             "",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(BuildNadesDataResponse(text, data, uuids.Source()));
    }
    // The same object served all the calls above, so one 0 proves that neither the silent mode nor
    // the foreign texts drew a uuid.
    EXPECT_EQ(uuids.drawn, 0);
}

TEST(DeskNadesDataTest, DocumentsAreCompactedAndMustBeObjects) {
    // Blanks go outside strings and stay inside them, so an escaped quote must not end a string.
    // In the second row the string is an escaped backslash: the quote after it does end the
    // string, and the blanks that follow must go. That row also starts with a UTF-8 byte order
    // mark, which is dropped.
    const struct {
        std::string_view text;
        std::string_view document;  // empty: refused
    } cases[] = {
        {" {\n\t\"clusters\" : [ ] ,\r\n \"a b\" : \" x \\\" y \" }\n",
         R"({"clusters":[],"a b":" x \" y "})"},
        {"\xEF\xBB\xBF{ \"s\" : \"\\\\\" , \"t\" : \" \" }", R"({"s":"\\","t":" "})"},
        {"[ ]", ""},
        {"\"text\"", ""},
        {"{\"clusters\": [}", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand so that a call which appends to the output, or leaves it alone, fails
        // the comparison on success.
        std::string document = "stale";
        std::string error;
        const bool ok = CompactNadesDataDocument(c.text, document, error);
        EXPECT_EQ(ok, !c.document.empty());
        if (ok) {
            EXPECT_EQ(document, c.document);
        } else {
            // Checks the start of the message alone, so the detail after it may differ between a
            // text that is not JSON and one that is not an object.
            EXPECT_EQ(error.rfind("the lineup document is not ", 0), 0U) << error;
        }
    }
}

// The lineup document `file` answered to kFullNadesRequest, read by the plug-in's reader.
nades::NadesDataResponse ReadBackNadesFile(std::string_view file) {
    std::string document;
    std::string error;
    // The checks in this helper are the non-fatal kind, because GoogleTest's fatal ones need a
    // function that returns void. After a failure it therefore carries on and returns whatever was
    // read.
    EXPECT_TRUE(ReadNadesDataFile(file, document, error)) << error;
    NadesAnswerUuids uuids;
    const std::optional<std::string> answer = BuildNadesDataResponse(
        kFullNadesRequest, NadesDataAnswer{NadesDataAnswer::Mode::kData, document, false, {}},
        uuids.Source());
    nades::NadesDataResponse response;
    bridge::Envelope envelope;
    // The answer is tested first, so an empty one is reported as a failure and never dereferenced.
    EXPECT_TRUE(answer && bridge::Envelope::Parse(*answer, envelope, error)) << error;
    EXPECT_EQ(envelope.name, "nades-data-response");
    EXPECT_TRUE(nades::ParseNadesDataResponse(envelope.payload, response, error)) << error;
    return response;
}

TEST(DeskNadesDataTest, TheDesksLineupDocumentsReadAsAnswers) {
    const nades::NadesDataResponse dust2 = ReadBackNadesFile("de_dust2.json");
    EXPECT_TRUE(dust2.success);
    // These members come from the request, not from the file. The id has gone through escaping and
    // parsing and is back with its plain quote.
    EXPECT_EQ(dust2.requestId, "r-\"1");
    EXPECT_EQ(dust2.map, "de_dust2");
    EXPECT_EQ(dust2.matchMapId, "m-1");
    EXPECT_EQ(dust2.round, 3);
    // Fatal, because the loop below indexes four clusters.
    ASSERT_EQ(dust2.data.clusters.size(), 4U);
    const std::size_t sizes[] = {1, 1, 2, 3};
    // Rows with fewer than three names are filled up with null pointers. The inner loop stops at
    // sizes[i] and so never compares against one; change both tables together.
    const char* const types[][3] = {
        {"smoke"}, {"flashbang"}, {"smoke", "molotov"}, {"he", "smoke", "flashbang"}};
    std::size_t total = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const nades::NadesCluster& cluster = dust2.data.clusters[i];
        // The expected centres lie 500 apart on the first axis: 100, 600, 1100 and 1600. These are
        // whole numbers that a double holds exactly, so plain equality works.
        EXPECT_EQ(cluster.center,
                  (nades::NadesVector3{100.0 + 500.0 * static_cast<double>(i), 0, 64}));
        ASSERT_EQ(cluster.items.size(), sizes[i]);
        for (std::size_t j = 0; j < sizes[i]; ++j) {
            const nades::NadesItem& item = cluster.items[j];
            EXPECT_EQ(item.type, types[i][j]);
            EXPECT_EQ(item.sourceType, "official");
            EXPECT_FALSE(item.id.empty());
            // Fatal, since the next lines read the first translation.
            ASSERT_FALSE(item.translations.empty());
            EXPECT_EQ(item.translations[0].locale, "en");
            EXPECT_FALSE(item.translations[0].name.empty());
        }
        total += cluster.items.size();
    }
    EXPECT_EQ(total, 7U);
    // The total stated in the document's summary must agree with the items counted in the loop, 1
    // + 1 + 2 + 3 = 7. Adding an item to the file means changing the summary and the tables here
    // too.
    EXPECT_EQ(dust2.data.summary.total, 7U);
    const nades::NadesItem& first = dust2.data.clusters[0].items[0];
    EXPECT_EQ(first.id, "d2-a-smoke");
    EXPECT_EQ(first.translations[0].name, "A smoke");
    EXPECT_EQ(first.pos, "setpos 100 0 64;setang -10 90 0");
    EXPECT_FALSE(first.positionFromWorldCoordinates);

    const nades::NadesDataResponse empty = ReadBackNadesFile("empty.json");
    EXPECT_TRUE(empty.success);
    // Tells an answer with an empty list of clusters from one that brought no data at all; the
    // list is empty in both cases.
    EXPECT_TRUE(empty.hasData);
    EXPECT_TRUE(empty.data.clusters.empty());
}

TEST(DeskNadesDataTest, OnlyPlainFileNamesOfTheFolderAreRead) {
    // Separators of both styles, a drive prefix, dot names and the empty name are refused. So is
    // "de_dust2..json", where the two dots stand inside an otherwise plain name.
    for (const std::string_view name :
         {"../nades/de_dust2.json", "nades/de_dust2.json", "..\\de_dust2.json", "..", ".",
          "C:de_dust2.json", "de_dust2..json", ""}) {
        SCOPED_TRACE(name);
        std::string document;
        std::string error;
        EXPECT_FALSE(ReadNadesDataFile(name, document, error));
        EXPECT_EQ(error.rfind("nades-data takes a plain file name from the desk's nades folder", 0),
                  0U)
            << error;
    }
    std::string document;
    std::string error;
    // A plain name passes the name check and fails on reading instead. The different message,
    // which quotes the name, keeps the two causes apart.
    EXPECT_FALSE(ReadNadesDataFile("missing.json", document, error));
    EXPECT_EQ(error.rfind("nades-data cannot read \"missing.json\"", 0), 0U) << error;
}

}  // namespace
}  // namespace vorelix::sim::desk

namespace vorelix::os::tests {
namespace {

using sim::desk::DeskScript;

// What the desk sent back: its name, and the payload read by the plug-in's reader.
struct NadesAnswerSeen {
    std::string name;
    std::string uuid;
    // Filled for a "nades-data-response" alone; for another message it keeps its default values,
    // so look at the name first.
    nades::NadesDataResponse response;
};

NadesAnswerSeen ReadNadesAnswer(WebSocketConnection& socket) {
    NadesAnswerSeen seen;
    bridge::Envelope envelope;
    std::string error;
    const std::string text = ReceiveText(socket);
    EXPECT_TRUE(bridge::Envelope::Parse(text, envelope, error)) << text;
    seen.name = envelope.name;
    seen.uuid = envelope.uuid;
    // Messages such as the usage acknowledgement are valid here too. They are reported by name and
    // uuid, and their payload is not given to the lineup reader.
    if (envelope.name == "nades-data-response") {
        EXPECT_TRUE(nades::ParseNadesDataResponse(envelope.payload, seen.response, error)) << error;
    }
    return seen;
}

// Every reply is offered every text, in the order the names were first installed.
TEST_F(WebSocketLinkTest, NamedRepliesAllAnswerInInstallationOrder) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    // Makes a reply that answers "ping" and nothing else. The text is captured by value, because
    // the reply is called long after this function has returned.
    const auto answering = [](std::string answer) {
        return [answer](std::string_view message) {
            return message == "ping" ? std::optional<std::string>(answer) : std::nullopt;
        };
    };
    desk_->SetTextReply("first", answering("one"));
    desk_->SetTextReply("second", answering("two"));
    // Setting a known name again replaces the reply but keeps its place, so "one again" still
    // arrives before "two".
    desk_->SetTextReply("first", answering("one again"));
    std::string error;
    ASSERT_TRUE(d.socket.Send("ping", error)) << error;
    EXPECT_EQ(ReceiveText(d.socket), "one again");
    EXPECT_EQ(ReceiveText(d.socket), "two");

    // A null reply removes the name. Doing so for a name that was never set changes nothing for
    // the others.
    desk_->SetTextReply("first", nullptr);
    desk_->SetTextReply("absent", nullptr);
    // Nobody answers "pong", so the next text received must belong to the "ping" after it.
    ASSERT_TRUE(d.socket.Send("pong", error)) << error;
    ASSERT_TRUE(d.socket.Send("ping", error)) << error;
    EXPECT_EQ(ReceiveText(d.socket), "two");
    desk_->SetTextReply("second", nullptr);
    ASSERT_TRUE(d.socket.Send("ping", error)) << error;
    // Four texts were sent: ping, pong, ping, ping. Waiting for the last one to be recorded means
    // any answer to it is queued before "end"; without the wait, "end" could arrive first and hide
    // a late answer.
    ASSERT_TRUE(desk_->WaitForCount(sim::desk::DeskEventKind::kText, 4));
    ASSERT_TRUE(desk_->SendText("end"));
    EXPECT_EQ(ReceiveText(d.socket), "end");
}

// As the simulator runs the desk: a new DeskScript for every line, the answers kept by the desk.
TEST_F(WebSocketLinkTest, NadesDataAndAutoackAnswerSideBySide) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    DeskLinkSession link(*desk_, d.socket);
    EXPECT_EQ(desk_->ServedLineups(), "");
    constexpr std::string_view kUsage =
        R"({"name":"training-usage","payload":{"id":"u1","revision":2}})";
    constexpr std::string_view kRequest =
        R"({"name":"nades-data-request","payload":{"map":"de_dust2","source":"official",)"
        R"("requestId":"q-1"}})";

    // What the answers carried, as `lineups` reads it back.
    std::string dust2;
    std::string empty;
    std::string error;
    // Loads the same compacted documents that the command puts into its answers, so they can be
    // compared with ServedLineups as plain text.
    ASSERT_TRUE(sim::desk::ReadNadesDataFile("de_dust2.json", dust2, error)) << error;
    ASSERT_TRUE(sim::desk::ReadNadesDataFile("empty.json", empty, error)) << error;

    // The start state answers no request.
    ASSERT_EQ(link.Run("autoack on"), DeskScript::Outcome::kContinue);
    // The request goes first on purpose: if it were answered, that answer would be received ahead
    // of the acknowledgement. "desk-1" below confirms that no uuid was spent on it.
    link.Send(kRequest);
    link.Send(kUsage);
    EXPECT_EQ(
        ReceiveText(d.socket),
        R"({"name":"training-usage-ack","payload":{"id":"u1","revision":2},"uuid":"desk-1"})");

    ASSERT_EQ(link.Run("nades-data de_dust2.json"), DeskScript::Outcome::kContinue)
        << link.Diagnostics();
    link.Send(kRequest);
    NadesAnswerSeen seen = ReadNadesAnswer(d.socket);
    EXPECT_EQ(seen.name, "nades-data-response");
    EXPECT_EQ(seen.uuid, "desk-2");
    EXPECT_TRUE(seen.response.success);
    EXPECT_EQ(seen.response.requestId, "q-1");
    EXPECT_EQ(seen.response.data.clusters.size(), 4U);
    EXPECT_EQ(desk_->ServedLineups(), dust2);
    // Choosing a lineup document must not displace the acknowledgements switched on earlier; the
    // two replies are installed side by side.
    link.Send(kUsage);
    EXPECT_EQ(ReadNadesAnswer(d.socket).name, "training-usage-ack");

    // A refused line leaves the answer as it was.
    for (const std::string_view line : {
             "nades-data ../de_dust2.json",
             "nades-data missing.json",
             "nades-data",
             "nades-data de_dust2.json empty.json",
             "nades-data fail maybe Busy",
             "nades-data fail yes",
             "nades-data silent now",
         }) {
        SCOPED_TRACE(line);
        EXPECT_EQ(link.Run(line), DeskScript::Outcome::kFailed);
        EXPECT_EQ(link.Diagnostics().rfind("desk: nades-data ", 0), 0U) << link.Diagnostics();
    }
    // Still four clusters after seven refused lines: a command is checked in full before it
    // changes the answer, even when its first words were valid.
    link.Send(kRequest);
    EXPECT_EQ(ReadNadesAnswer(d.socket).response.data.clusters.size(), 4U);

    // The word after "fail" sets the retryable flag, and the remaining words are the message.
    ASSERT_EQ(link.Run("nades-data fail yes Desktop busy"), DeskScript::Outcome::kContinue);
    link.Send(kRequest);
    seen = ReadNadesAnswer(d.socket);
    EXPECT_FALSE(seen.response.success);
    EXPECT_TRUE(seen.response.retryable);
    EXPECT_EQ(seen.response.message, "Desktop busy");
    EXPECT_EQ(seen.response.requestId, "q-1");
    // A failed answer carries no lineups: the last ones carried stay.
    EXPECT_EQ(desk_->ServedLineups(), dust2);

    ASSERT_EQ(link.Run("nades-data empty.json"), DeskScript::Outcome::kContinue);
    link.Send(kRequest);
    seen = ReadNadesAnswer(d.socket);
    EXPECT_TRUE(seen.response.success);
    EXPECT_TRUE(seen.response.hasData);
    EXPECT_TRUE(seen.response.data.clusters.empty());
    // The record follows the answers sent, not the commands given, so it is read after the answer
    // has been received.
    EXPECT_EQ(desk_->ServedLineups(), empty);

    // Silent again, and autoack off: nothing answers, and the next text is the desk's own.
    ASSERT_EQ(link.Run("nades-data silent"), DeskScript::Outcome::kContinue);
    ASSERT_EQ(link.Run("autoack off"), DeskScript::Outcome::kContinue);
    link.Send(kRequest);
    link.Send(kUsage);
    ASSERT_EQ(link.Run("stop-training"), DeskScript::Outcome::kContinue);
    // Six uuids went before this one: two acknowledgements and four lineup answers, the refusal
    // among them. A number above 7 would reveal an answer that was built but not expected.
    EXPECT_EQ(ReceiveText(d.socket), R"({"name":"stop-training","uuid":"desk-7"})");
}

}  // namespace
}  // namespace vorelix::os::tests
