// The desktop application's messages as the installed plug-in handles them: each message with
// and without a payload, the availability request's limits, the locale and log level, the
// round-trip probe, hotkey actions, the link's state report, and bad input that loses nothing
// else of what was sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/client_command_probe.h"
#include "json/json_value.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

using TextLines = std::vector<std::string>;

// The line starts with this text for a name the dispatch does not know, and the received name
// follows it with control bytes escaped, as the bad-input test checks with an escape byte and a
// newline in the name.
constexpr char kNotMigrated[] = "[VORELIX] plugin-bridge message is not migrated yet: ";

// Adds nothing to TrainingLinkTest but a suite name. The tests share one pattern: note
// Lines().size() before sending, then HandledLines(from) waits until the plug-in has handled the
// message and gives the lines it printed since. Taking the size after Send could miss lines.
class TrainingDispatchTest : public TrainingLinkTest {};

// Each message with no payload, a null payload and a payload: the lines it prints and the
// replies the desk gets. Messages whose handler does not exist yet drop their payloads silently.
TEST_F(TrainingDispatchTest, EachMessageWithAndWithoutPayloadIsHandledAsItsRowSays) {
    // The rows run in order over one link, so what a row sets stays for the rows after it: the
    // locale is pt-br from its row on. An empty `lines` is a claim too, that the message is
    // handled without printing.
    const struct {
        std::string name;
        std::string payload;  // empty: no payload member
        TextLines lines;
        std::string reply;  // the name of the one reply expected, or empty for none
    } rows[] = {
        {"get-training-availability", "", {}, ""},
        {"get-training-availability", "null", {}, ""},
        {"get-training-availability",
         R"({"requestId":"r1","module":"PreAim"})",
         {},
         "training-availability"},
        {"training-usage-ack", "", {}, ""},
        {"training-usage-ack", R"({"id":"usage-none","revision":1})", {}, ""},
        {"training-usage-account-boundary", "", {}, ""},
        {"training-usage-account-boundary", R"({"enabled":false})", {}, ""},
        {"start-training",
         "",
         {"[VORELIX] Native start-training rejected on GameFrame: missing payload"},
         "training-error"},
        {"nades-pro-bookmark-response", "", {}, ""},
        {"nades-pro-bookmark-response", R"({"id":"x"})", {}, ""},
        {"nades-coordinate-capture-config", "", {}, ""},
        {"nades-coordinate-capture-config", R"({"enabled":true})", {}, ""},
        {"nades-coordinate-capture-save-response", "", {}, ""},
        {"nades-coordinate-capture-save-response", R"({"ok":true})", {}, ""},
        {"nades-data-response",
         "",
         {"[VORELIX] plugin-bridge nades-data-response missing payload."},
         ""},
        {"nades-data-response", R"({"map":"de_dust2"})", {}, ""},
        {"nades-replay-save-response",
         "",
         {"[VORELIX] plugin-bridge nades-replay-save-response missing payload."},
         ""},
        {"nades-replay-save-response", R"({"ok":true})", {}, ""},
        {"nades-debug-export-response",
         "",
         {"[VORELIX] plugin-bridge nades-debug-export-response missing payload."},
         ""},
        {"nades-debug-export-response", R"({"ok":true})", {}, ""},
        {"nades-replay-load-response",
         "",
         {"[VORELIX] plugin-bridge nades-replay-load-response missing payload."},
         ""},
        {"nades-replay-load-response", R"({"ok":true})", {}, ""},
        {"scene-editor-authoring-response", "", {}, ""},
        {"scene-editor-authoring-response", R"({"ok":true})", {}, ""},
        {"scene-editor-hotkeys",
         "",
         {"[VORELIX] scene-editor-hotkeys rejected: missing payload"},
         ""},
        {"scene-editor-hotkeys",
         R"({"bindings":[]})",
         {"[VORELIX] scene-editor-hotkeys rejected: scene editor unavailable"},
         ""},
        {"training-hotkey-action",
         "",
         {"[VORELIX] plugin-bridge training-hotkey-action missing payload."},
         ""},
        {"set-locale",
         "",
         {"[VORELIX] plugin-bridge set-locale rejected: missing or invalid locale."},
         ""},
        {"set-locale",
         R"({"locale":"pt_BR"})",
         {"[VORELIX] plugin locale updated: locale=pt-br"},
         ""},
        {"set-log-level",
         "",
         {"[VORELIX] plugin-bridge set-log-level rejected: missing or invalid level."},
         ""},
        {"set-log-level",
         R"({"level":"info"})",
         {"[VORELIX] plugin log level updated: level=info"},
         ""},
        {"execute-client-command",
         "",
         {"[VORELIX] plugin-bridge execute-client-command request was handled on GameFrame and "
          "rejected safely (migration pending)."},
         "client-command-executed"},
        // Names are matched byte for byte.
        {"Get-Training-Availability",
         R"({"requestId":"r1","module":"PreAim"})",
         {std::string(kNotMigrated) + "Get-Training-Availability"},
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + " " + row.payload);
        // Replies pile up over the rows, so the count before sending is what tells this row's
        // reply from an earlier one of the same name: with 0 before, the wait is for 1.
        const std::size_t replies = Received(row.reply).size();
        // Marks where this row's desk events begin. It must be read before Send, or a quick reply
        // or stray message would fall before the mark and escape the scan below.
        const std::size_t events = Desk().Events().size();
        const std::size_t from = Lines().size();
        Send(row.name, row.payload);
        if (!row.reply.empty()) {
            // A fatal assertion, since the checks after the loop take back() of the received
            // replies, which needs at least one.
            ASSERT_TRUE(AwaitDesk(row.reply, replies + 1));
        }
        // Compares the whole list, so an extra line fails the row as a missing one does.
        EXPECT_EQ(HandledLines(from), row.lines);
        // Nothing but the reply reached the desk (heartbeats aside).
        std::size_t others = 0;
        const std::vector<sim::desk::DeskEvent> all = Desk().Events();
        for (std::size_t i = events; i < all.size(); ++i) {
            bridge::Envelope envelope;
            std::string error;
            // Parse has to succeed before the name is read, because it is what fills the envelope.
            // Heartbeats are skipped as they are not caused by the row's message and may come at
            // any moment.
            if (all[i].kind == sim::desk::DeskEventKind::kText &&
                bridge::Envelope::Parse(all[i].text, envelope, error) &&
                envelope.name != "heartbeat" && envelope.name != row.reply) {
                ++others;
                // Prints the text of the stray message itself; the count checked after the loop
                // would tell how many there were but not what they said.
                ADD_FAILURE() << all[i].text;
            }
        }
        EXPECT_EQ(others, 0u);
    }
    // The replies as written.
    EXPECT_EQ(Received("training-error").back(),
              R"({"error":"Missing start-training payload.","code":"INVALID_START_PAYLOAD"})");
    // The last such reply comes from the row without a payload, so there was no requestId to echo
    // and the reply carries an empty one.
    EXPECT_EQ(Received("client-command-executed").back(),
              R"({"requestId":"","success":false,"message":"Native execute-client-command )"
              R"(request is malformed."})");
}

// The availability request: requestId of 1 to 128 bytes and module of 1 to 64 are answered;
// one byte more, a missing member or one of another type is dropped without a reply. A module
// that is not one of the six is blocked, answered and logged.
TEST_F(TrainingDispatchTest, AvailabilityIsAnsweredAtItsLimitsAndNotBeyond) {
    // Both strings sit exactly on their limit. The refused rows add one more letter inside the
    // JSON literal, giving an id of 129 bytes and a module of 65.
    const std::string id128(128, 'r');
    const std::string module64(64, 'm');
    // Two rows are answered, the first and the third. The array row is valid JSON but not an
    // object, and the last row lacks its closing brace, so it is not JSON at all.
    const struct {
        std::string payload;
        bool answered;
    } rows[] = {
        {R"({"requestId":")" + id128 + R"(","module":"PreAim"})", true},
        {R"({"requestId":")" + id128 + R"(r","module":"PreAim"})", false},
        {R"({"requestId":"a","module":")" + module64 + R"("})", true},
        {R"({"requestId":"a","module":")" + module64 + R"(m"})", false},
        {R"({"requestId":"","module":"PreAim"})", false},
        {R"({"requestId":"a","module":""})", false},
        {R"({"module":"PreAim"})", false},
        {R"({"requestId":7,"module":"PreAim"})", false},
        {R"(["requestId","module"])", false},
        {R"({"requestId":"a","module":"PreAim")", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payload);
        const std::size_t replies = Received("training-availability").size();
        Send("get-training-availability", row.payload);
        if (row.answered) {
            ASSERT_TRUE(AwaitDesk("training-availability", replies + 1));
        }
        // Called for its wait, with the lines thrown away: a reply that has not come proves
        // nothing until the plug-in has handled the request.
        HandledLines(0);
        // Exact in both directions: an answered row adds one reply, not two, and a refused row
        // leaves the count as it was.
        EXPECT_EQ(Received("training-availability").size(), replies + (row.answered ? 1 : 0));
    }

    const std::vector<std::string> replies = Received("training-availability");
    // Guards the indexing below. Replies keep the order of the rows, so index 0 answers the
    // 128-byte id and index 1 the 64-byte module name.
    ASSERT_EQ(replies.size(), 2u);
    // A known module on a map with a human on CT: ready.
    EXPECT_EQ(replies[0], R"({"requestId":")" + id128 +
                              R"(","module":"PreAim","state":"ready","available":true,"code":"",)"
                              R"("message":"","diagnostic":"","mapGeneration":1})");
    // This reply is parsed instead of compared as text, because the wording of its code and
    // diagnostic is not fixed by this test.
    json::JsonValue blocked;
    std::string error;
    ASSERT_TRUE(json::JsonValue::Parse(replies[1], blocked, error)) << error << replies[1];
    EXPECT_EQ(blocked.FindMember("module")->AsString(), module64);
    EXPECT_EQ(blocked.FindMember("state")->AsString(), "blocked");
    // The type is checked before the value, so that a member of another type cannot pass as false.
    EXPECT_EQ(blocked.FindMember("available")->type, json::JsonType::Boolean);
    EXPECT_FALSE(blocked.FindMember("available")->boolean);
    // Code and diagnostic are taken from the reply and put into the expected log line, which makes
    // the desk's answer and the log agree without spelling out either text here.
    const std::string code(*blocked.FindMember("code")->AsString());
    const std::string diagnostic(*blocked.FindMember("diagnostic")->AsString());
    // The list must hold this one line, so neither the ready answer nor the dropped requests may
    // log a rejection of this kind.
    EXPECT_EQ(
        LinesStartingWith("[VORELIX] training availability rejected "),
        TextLines{"[VORELIX] training availability rejected module=" + module64 +
                  " state=blocked code=" + code + " mapGeneration=1 diagnostic=" + diagnostic});
}

// An accepted locale is lowered and its underscore becomes a hyphen, so de_DE gives de-de, while
// zh_TW maps to zh-cn. Refused text is echoed with control bytes escaped, so a newline in a
// payload cannot start a log line of its own.
TEST_F(TrainingDispatchTest, LocaleAndLogLevelAreAppliedOrRejectedWithTheTextSafeOnOneLine) {
    const struct {
        std::string name;
        std::string payload;
        std::string line;
    } rows[] = {
        {"set-locale", R"({"locale":"de_DE"})", "[VORELIX] plugin locale updated: locale=de-de"},
        {"set-locale", R"({"locale":"zh_TW"})", "[VORELIX] plugin locale updated: locale=zh-cn"},
        {"set-locale", R"({"locale":""})",
         "[VORELIX] plugin-bridge set-locale rejected: missing or invalid locale."},
        {"set-locale", R"({"locale":7})",
         "[VORELIX] plugin-bridge set-locale rejected: missing or invalid locale."},
        {"set-locale", R"({"locale":"en us"})",
         "[VORELIX] plugin-bridge set-locale rejected: invalid locale=en us"},
        {"set-locale", R"({"locale":"x\n[VORELIX] forged"})",
         "[VORELIX] plugin-bridge set-locale rejected: invalid locale=x\\x0A[VORELIX] forged"},
        {"set-log-level", R"({"level":"debug"})",
         "[VORELIX] plugin log level updated: level=debug"},
        {"set-log-level", R"({"level":"info"})", "[VORELIX] plugin log level updated: level=info"},
        {"set-log-level", R"({"level":"DEBUG"})",
         "[VORELIX] plugin-bridge set-log-level rejected: unsupported level=DEBUG"},
        {"set-log-level", R"({"level":""})",
         "[VORELIX] plugin-bridge set-log-level rejected: unsupported level="},
        {"set-log-level", R"({"level":true})",
         "[VORELIX] plugin-bridge set-log-level rejected: missing or invalid level."},
        {"set-log-level", R"({"level":"trace\u001b[2J"})",
         "[VORELIX] plugin-bridge set-log-level rejected: unsupported level=trace\\x1B[2J"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payload);
        const std::size_t from = Lines().size();
        Send(row.name, row.payload);
        // One line per message, for accepted locales as well: the menu refresh line that goes with
        // those is not among the lines HandledLines gives.
        EXPECT_EQ(HandledLines(from), TextLines{row.line});
    }
}

// An accepted locale binds the menu keys of the humans on the server afresh (the menus' texts
// change with it) before it says so; a refused one refreshes nothing.
TEST_F(TrainingDispatchTest, AnAcceptedLocaleRefreshesTheMenuInputAndARefusedOneDoesNot) {
    // Picks the locale messages and the menu refresh out of the full log, in printed order.
    // HandledLines would not do here, as the refresh line is absent from its result.
    const auto localeLines = [this](std::size_t from) {
        TextLines lines;
        const TextLines all = Lines();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].starts_with("[VORELIX] training menu input refresh reason=set-locale") ||
                all[i].starts_with("[VORELIX] plugin locale updated") ||
                all[i].starts_with("[VORELIX] plugin-bridge set-locale")) {
                lines.push_back(all[i]);
            }
        }
        return lines;
    };
    std::size_t from = Lines().size();
    Send("set-locale", R"({"locale":"de"})");
    // Used for its wait alone; localeLines reads the log afterwards, when both lines are there.
    HandledLines(from);
    // The order counts: the refresh must come before the update line. bound=1 is the one human on
    // the server, whose keys were bound without a failure.
    EXPECT_EQ(localeLines(from),
              (TextLines{"[VORELIX] training menu input refresh reason=set-locale bound=1 "
                         "failed=0 mapGeneration=1",
                         "[VORELIX] plugin locale updated: locale=de"}));

    // Moved past the first message's lines, otherwise its refresh would be found again and the
    // refusal would seem to have caused one.
    from = Lines().size();
    Send("set-locale", R"({"locale":"en us"})");
    HandledLines(from);
    // The refusal stands alone in the list, which shows that no refresh was printed for it.
    EXPECT_EQ(localeLines(from),
              TextLines{"[VORELIX] plugin-bridge set-locale rejected: invalid locale=en us"});
}

// The probe is answered with success and never runs anything; every other command is answered
// with a refusal and not run either.
TEST_F(TrainingDispatchTest, TheRoundTripProbeSucceedsAndNoOtherCommandRuns) {
    // Taken from the bridge's own constant, so the test sends whatever text the plug-in compares
    // with.
    const std::string probe(bridge::kRoundTripProbeCommand);
    // One log line serves all refusals, malformed requests and unknown commands alike; the
    // difference shows in the message of the reply.
    const std::string refused =
        "[VORELIX] plugin-bridge execute-client-command request was handled on GameFrame and "
        "rejected safely (migration pending).";
    // An empty requestId makes even the probe malformed, so the fields are judged before the
    // command is. The id with a quote in it must come back escaped, or the reply would not be
    // valid JSON.
    const struct {
        std::string payload;
        std::string reply;
    } rows[] = {
        {R"({"requestId":"p1","command":")" + probe + R"("})",
         R"({"requestId":"p1","success":true,"message":"Native GameFrame round trip verified."})"},
        {R"({"requestId":"p2","command":"quit"})",
         R"({"requestId":"p2","success":false,"message":"Native execute-client-command )"
         R"(handler is not migrated yet."})"},
        {R"({"requestId":"","command":")" + probe + R"("})",
         R"({"requestId":"","success":false,"message":"Native execute-client-command request )"
         R"(is malformed."})"},
        {R"({"requestId":"p4","command":""})",
         R"({"requestId":"p4","success":false,"message":"Native execute-client-command request )"
         R"(is malformed."})"},
        {R"({"requestId":"p\"5","command":"say hi"})",
         R"({"requestId":"p\"5","success":false,"message":"Native execute-client-command )"
         R"(handler is not migrated yet."})"},
    };
    // Read before the first command, to be compared once all rows have run.
    const std::size_t server_calls = Engine().Server().Calls().size();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payload);
        const std::size_t replies = Received("client-command-executed").size();
        const std::size_t from = Lines().size();
        Send("execute-client-command", row.payload);
        // Without this wait back() could still be the reply to the row before.
        ASSERT_TRUE(AwaitDesk("client-command-executed", replies + 1));
        EXPECT_EQ(Received("client-command-executed").back(), row.reply);
        const TextLines lines = HandledLines(from);
        ASSERT_EQ(lines.size(), 1u);
        // The expected reply decides which log check applies. For the probe the wording is left
        // open: the line needs the bridge's prefix and must differ from the refusal.
        if (row.reply.find("\"success\":true") != std::string::npos) {
            EXPECT_TRUE(lines[0].starts_with("[VORELIX] plugin-bridge ")) << lines[0];
            EXPECT_NE(lines[0], refused);
        } else {
            EXPECT_EQ(lines[0], refused);
        }
    }
    // Two traces a command could leave, a further call to the server or a line in the chat. Both
    // are looked at after the loop, so they cover the probe and the refused commands together.
    EXPECT_EQ(Engine().Server().Calls().size(), server_calls);
    EXPECT_TRUE(Engine().Chat().Lines().empty());
}

// No hotkey action is handled until the module host is whole; each is logged with its fields,
// safe on one line.
TEST_F(TrainingDispatchTest, HotkeyActionsAreLoggedWithTheirFields) {
    const std::string prefix = "[VORELIX] plugin-bridge training-hotkey-action ";
    const struct {
        std::string payload;
        std::string line;
    } rows[] = {
        {R"({"action":"training.buyHint","shortcut":"B","shortcutId":4,"source":"keyboard"})",
         "ignored: action=training.buyHint shortcut=B shortcutId=4 source=keyboard"},
        {R"({"action":"editor.menuToggle"})",
         "ignored: action=editor.menuToggle shortcut=unknown shortcutId=0 source=unknown"},
        {R"({"action":"nades.throw","shortcutId":"4","source":null})",
         "ignored: action=nades.throw shortcut=unknown shortcutId=0 source=unknown"},
        {R"({"action":"","shortcutId":-12})",
         "ignored: action=none shortcut=unknown shortcutId=-12 source=unknown"},
        {R"({})", "ignored: action=none shortcut=unknown shortcutId=0 source=unknown"},
        {R"({"action":"a\r\n[VORELIX] forged","shortcut":"\u202e"})",
         "ignored: action=a\\x0D\\x0A[VORELIX] forged shortcut=\\u{202E} shortcutId=0 "
         "source=unknown"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payload);
        const std::size_t from = Lines().size();
        Send("training-hotkey-action", row.payload);
        // Exactly one line, even where the action holds a line break followed by text that looks
        // like a log line.
        EXPECT_EQ(HandledLines(from), TextLines{prefix + row.line});
    }
}

// The equipment panel's toggle: nothing to open without a training; with one, the first press
// opens the panel for the training player (the layout captures their input) and the next closes
// it with its reason; "editor.menuToggle" closes an open panel before the module host runs it.
TEST_F(TrainingDispatchTest, TheEquipmentToggleOpensThePanelForTheTrainingPlayerAndClosesIt) {
    const std::string prefix = "[VORELIX] plugin-bridge training-hotkey-action ";
    const std::string toggle = R"({"action":"training.equipmentMenuToggle"})";
    // The same fields end both the "ignored" and the "handled" line, so that one word tells
    // whether the toggle was taken.
    const std::string fields =
        "action=training.equipmentMenuToggle shortcut=unknown "
        "shortcutId=0 source=unknown";
    std::size_t from = Lines().size();
    Send("training-hotkey-action", toggle);
    EXPECT_EQ(HandledLines(from), TextLines{prefix + "ignored: " + fields});

    Send("start-training", R"({"module":"PreAim","map":"de_dust2"})");
    // The toggle does nothing without a training, so the start has to be confirmed before the key
    // is pressed.
    ASSERT_TRUE(AwaitDesk("training-started", 1));
    // Stops before the handle's value, which is not fixed here; what follows it is checked by the
    // line's ending.
    const std::string opened = "[VORELIX] equipment-hud opened slot=0 handle=";
    from = Lines().size();
    Send("training-hotkey-action", toggle);
    TextLines lines = HandledLines(from);
    // Two lines in a set order: the panel's own report first, then the dispatch's verdict on the
    // action.
    ASSERT_EQ(lines.size(), 2U) << out_.str();
    EXPECT_TRUE(lines[0].starts_with(opened)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" module=PreAim layout=training_equipment")) << lines[0];
    EXPECT_EQ(lines[1], prefix + "handled: " + fields);
    // The capture is the simulator's own report, so it is searched for in the script output and
    // not among the plug-in's lines.
    EXPECT_NE(out_.str().find("[sim] hud-layout input-capture entity="), std::string::npos)
        << out_.str();

    from = Lines().size();
    Send("training-hotkey-action", toggle);
    const TextLines closed = HandledLines(from);
    ASSERT_EQ(closed.size(), 2U) << out_.str();
    EXPECT_TRUE(closed[0].starts_with("[VORELIX] equipment-hud closed slot=0 handle="));
    // The same action closed the panel, and the reason names the toggle, which tells it from the
    // close by the editor key further down.
    EXPECT_TRUE(closed[0].ends_with(" reason=B-toggle")) << closed[0];
    EXPECT_EQ(closed[1], prefix + "handled: " + fields);

    from = Lines().size();
    Send("training-hotkey-action", toggle);  // open again
    lines = HandledLines(from);
    ASSERT_EQ(lines.size(), 2U) << out_.str();
    EXPECT_TRUE(lines[0].starts_with(opened)) << lines[0];
    EXPECT_EQ(lines[1], prefix + "handled: " + fields);
    from = Lines().size();
    // Needs the panel open, hence the third press above. The action closes the panel and is still
    // logged as ignored, because closing is a step before the module host, which does not take the
    // action.
    Send("training-hotkey-action", R"({"action":"editor.menuToggle"})");
    const TextLines editor = HandledLines(from);
    ASSERT_EQ(editor.size(), 2U) << out_.str();
    EXPECT_TRUE(editor[0].ends_with(" reason=editor-menu")) << editor[0];
    EXPECT_EQ(editor[1], prefix +
                             "ignored: action=editor.menuToggle shortcut=unknown shortcutId=0 "
                             "source=unknown");
}

// Malformed envelopes and payloads are logged or dropped, and what was sent with them is still
// handled, in order.
TEST_F(TrainingDispatchTest, BadInputIsLoggedOrDroppedAndTheRestIsStillHandled) {
    // Taken once for the whole batch. The messages go out without waiting between them, so the
    // order of the lines shows the order in which they were handled.
    const std::size_t from = Lines().size();
    // The parser's reason follows this text and is left open.
    const std::string malformed = "[VORELIX] plugin-bridge rejected malformed Envelope: ";
    SendRaw("{");
    Send("set-log-level", R"({"level":"info"})");
    // Well-formed JSON, but an envelope without a name is rejected as malformed too.
    SendRaw(R"({"payload":{}})");
    // A payload that is not JSON makes the whole envelope malformed.
    Send("get-training-availability", R"({"requestId":"a","module":)");
    // Payloads that are JSON but not what the message needs are dropped.
    Send("get-training-availability", R"({"requestId":["a"],"module":"PreAim"})");
    Send("training-usage-ack", R"({"id":"x","revision":1.5})");
    Send("training-usage-account-boundary", R"({"enabled":true})");
    // Has a payload but no map, so it is refused for another reason than a missing payload, with
    // the same error code sent to the desk.
    Send("start-training", R"({"module":"PreAim"})");
    Send("set-locale", R"({"locale":"fr"})");
    const TextLines lines = HandledLines(from);
    // Nine messages give six lines: three malformed envelopes, the level, the refused start and
    // the locale. The array id, the fractional revision and the account boundary print nothing.
    ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with(malformed)) << lines[0];
    EXPECT_EQ(lines[1], "[VORELIX] plugin log level updated: level=info");
    EXPECT_TRUE(lines[2].starts_with(malformed)) << lines[2];
    EXPECT_TRUE(lines[3].starts_with(malformed)) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("[VORELIX] Native start-training rejected on GameFrame: "))
        << lines[4];
    // Makes sure the payload was looked at: the refusal must not be the one given when there is
    // none.
    EXPECT_NE(lines[4], "[VORELIX] Native start-training rejected on GameFrame: missing payload");
    EXPECT_EQ(lines[5], "[VORELIX] plugin locale updated: locale=fr");
    // Covers both availability requests, the one whose envelope was broken and the one whose id is
    // an array.
    EXPECT_EQ(Received("training-availability"), std::vector<std::string>{});
    ASSERT_TRUE(AwaitDesk("training-error", 1));
    // The wait shows that a reply came, this that no second one did.
    ASSERT_EQ(Received("training-error").size(), 1u);
    EXPECT_NE(Received("training-error")[0].find(R"("code":"INVALID_START_PAYLOAD")"),
              std::string::npos);
    // An unknown name comes last in the logs, safe on one line.
    const std::size_t next = Lines().size();
    Send("x\x1b[2J\n[VORELIX] forged");
    // Both control bytes of the name are escaped, so the forged text stays inside the one line.
    EXPECT_EQ(HandledLines(next),
              TextLines{std::string(kNotMigrated) + "x\\x1B[2J\\x0A[VORELIX] forged"});
}

// The link's state is reported on its transitions: connected once it is up.
TEST_F(TrainingDispatchTest, TheLinksStateIsReportedWhenItConnects) {
    const std::string connected = "[VORELIX] plugin-bridge transition state=connected ";
    // Fatal, because front() below needs at least one report.
    ASSERT_TRUE(StepUntilLine(connected, 0)) << out_.str();
    const TextLines reports = LinesStartingWith(connected);
    EXPECT_TRUE(reports.front().ends_with(" connections=1")) << reports.front();
}

}  // namespace
}  // namespace vorelix::sim::testing
