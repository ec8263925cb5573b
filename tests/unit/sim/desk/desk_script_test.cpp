/*
 * Feeds command lines to the desk's script runner and checks what arrives at the other end of a
 * real WebSocket connection, along with the outcome and the diagnostics of each line. Most tests
 * start the desk, dial it, run lines through one DeskScript and read the answers from the dialled
 * socket in the order sent. The desk numbers its envelopes desk-1, desk-2 and so on, and the tests
 * lean on this: a command that must send nothing is followed by stop-training, whose number and
 * place show that nothing went before it. Where the desk reacts to an incoming text, the test
 * waits for the desk to have recorded it before going on.
 */
#include "sim/desk/desk_script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string_view>

#include "bridge/client_command_probe.h"
#include "unit/os/websocket/link_test_support.h"

namespace vorelix::os::tests {
namespace {

using sim::desk::DeskScript;

// The desk program's commands, each checked by what the plug-in's side of the link sees.
TEST_F(WebSocketLinkTest, ScriptCommandsDriveTheConnection) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    std::ostringstream diagnostics;
    DeskScript script(*desk_, diagnostics);

    // A comment line succeeds and sends nothing, or the first receive below would get something
    // other than the stop-training text.
    EXPECT_EQ(script.Run("# a comment"), DeskScript::Outcome::kContinue);
    // The text goes out exactly as written, without a uuid, unlike the message commands that build
    // their own envelope.
    script.Run("send {\"name\":\"stop-training\"}");
    Received text = ReceiveOnce(d.socket);
    ASSERT_TRUE(text.result) << text.error;
    EXPECT_EQ(text.type, WebSocketBufferType::kUtf8Message);
    EXPECT_EQ(text.data, "{\"name\":\"stop-training\"}");

    script.Run("binary raw");
    Received binary = ReceiveOnce(d.socket);
    EXPECT_EQ(binary.type, WebSocketBufferType::kBinaryMessage);
    EXPECT_EQ(binary.data, "raw");

    // 40000 bytes in pieces of 16384 make two full pieces and a last one of 40000 - 32768 = 7232.
    script.Run("huge 40000 16384");
    std::size_t total = 0;
    std::vector<WebSocketBufferType> types;
    // Reads until the type is no longer a fragment. The number of receives is not checked, since
    // one receive need not match one piece sent; the total and the closing type are what must
    // hold.
    do {
        Received chunk = ReceiveOnce(d.socket, 65536);
        ASSERT_TRUE(chunk.result) << chunk.error;
        total += chunk.data.size();
        types.push_back(chunk.type);
    } while (types.back() == WebSocketBufferType::kUtf8Fragment);
    EXPECT_EQ(total, 40000U);
    EXPECT_EQ(types.back(), WebSocketBufferType::kUtf8Message);

    // The two failures are worded differently: a word that is no command is named alone, while a
    // known command with bad arguments is repeated as the whole line.
    script.Run("bogus 1");
    script.Run("close x");
    EXPECT_NE(diagnostics.str().find("desk: unknown command: bogus"), std::string::npos);
    EXPECT_NE(diagnostics.str().find("desk: command failed: close x"), std::string::npos);

    // The first word is the status and the rest of the line the reason, spaces included. It runs
    // after the failed "close x", so that line must have left the connection open.
    script.Run("close 4002 going away now");
    Received close = ReceiveOnce(d.socket);
    ASSERT_EQ(close.type, WebSocketBufferType::kClose);
    std::uint16_t status = 0;
    std::string reason;
    std::string error;
    ASSERT_TRUE(d.socket.QueryCloseStatus(status, reason, error)) << error;
    EXPECT_EQ(status, 4002);
    EXPECT_EQ(reason, "going away now");

    script.Run("refuse 409");
    // A new dial, as the first connection is closed by now. The refusal shows as the HTTP status
    // of the failed upgrade.
    EXPECT_EQ(Dial(desk_->Port(), DialOptions{}).status, 409U);
    script.Run("refuse 0");
    EXPECT_EQ(script.Run("wait-connected 1"), DeskScript::Outcome::kContinue);
    // The one line here that does not give kContinue or kFailed: it tells the caller to stop
    // reading commands.
    EXPECT_EQ(script.Run("quit"), DeskScript::Outcome::kQuit);
}

// "{uuid}" in `expected` stands for the uuid of the row: desk-1 for the first, and on.
std::string WithUuid(std::string expected, int number) {
    const std::string uuid = "desk-" + std::to_string(number);
    for (auto at = expected.find("{uuid}"); at != std::string::npos;
         at = expected.find("{uuid}", at)) {
        expected.replace(at, 6, uuid);
    }
    return expected;
}

TEST_F(WebSocketLinkTest, EachMessageCommandSendsOneEnvelopeNumberedByTheDesk) {
    struct Row {
        std::string_view line;
        // A string and not a view, because the probe's row is joined together at run time and a
        // view of that temporary would dangle.
        std::string expected;
    };
    // Taken from the bridge's constant, so the row follows the command the plug-in side recognises
    // if that ever changes.
    const std::string probe(bridge::kRoundTripProbeCommand);
    const Row rows[] = {
        {"start-training Prefire de_mirage",
         R"({"name":"start-training","payload":{"module":"Prefire","map":"de_mirage"},"uuid":"{uuid}"})"},
        {R"(start-training Nades de_dust2 "round":3 "locale":"de-DE")",
         R"({"name":"start-training","payload":{"module":"Nades","map":"de_dust2","round":3,"locale":"de-DE"},"uuid":"{uuid}"})"},
        {R"(start-training Pre"fire\ x)",
         R"({"name":"start-training","payload":{"module":"Pre\"fire\\","map":"x"},"uuid":"{uuid}"})"},
        {"stop-training", R"({"name":"stop-training","uuid":"{uuid}"})"},
        {"get-training-availability Prefire",
         R"({"name":"get-training-availability","payload":{"requestId":"{uuid}","module":"Prefire"},"uuid":"{uuid}"})"},
        {"get-training-availability Prefire req-9",
         R"({"name":"get-training-availability","payload":{"requestId":"req-9","module":"Prefire"},"uuid":"{uuid}"})"},
        {"training-usage-ack abc 1.5",
         R"({"name":"training-usage-ack","payload":{"id":"abc","revision":1.5},"uuid":"{uuid}"})"},
        {R"(training-usage-ack abc "1")",
         R"({"name":"training-usage-ack","payload":{"id":"abc","revision":"1"},"uuid":"{uuid}"})"},
        {"training-usage-account-boundary on acct-1",
         R"({"name":"training-usage-account-boundary","payload":{"enabled":true,"accountScope":"acct-1"},"uuid":"{uuid}"})"},
        {"training-usage-account-boundary off",
         R"({"name":"training-usage-account-boundary","payload":{"enabled":false},"uuid":"{uuid}"})"},
        {"set-locale zh-CN",
         R"({"name":"set-locale","payload":{"locale":"zh-CN"},"uuid":"{uuid}"})"},
        {"set-log-level DEBUG",
         R"({"name":"set-log-level","payload":{"level":"DEBUG"},"uuid":"{uuid}"})"},
        {"training-hotkey-action training.buyHint",
         R"({"name":"training-hotkey-action","payload":{"action":"training.buyHint","source":"desk"},"uuid":"{uuid}"})"},
        {"execute-client-command probe",
         R"({"name":"execute-client-command","payload":{"requestId":"{uuid}","command":")" + probe +
             R"("},"uuid":"{uuid}"})"},
        {"execute-client-command  say   hi ",
         R"({"name":"execute-client-command","payload":{"requestId":"{uuid}","command":"say   hi"},"uuid":"{uuid}"})"},
        {R"(scene-editor-hotkeys {"menuKey":"F7", "undoKey":"CTRL+Y"} )",
         R"({"name":"scene-editor-hotkeys","payload":{"menuKey":"F7", "undoKey":"CTRL+Y"},"uuid":"{uuid}"})"},
        // Sent as written even when it is no JSON object: the plug-in must refuse it.
        {R"(scene-editor-hotkeys [1)",
         R"({"name":"scene-editor-hotkeys","payload":[1,"uuid":"{uuid}"})"},
    };
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    std::ostringstream diagnostics;
    DeskScript script(*desk_, diagnostics);
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(script.Run(row.line), DeskScript::Outcome::kContinue);
        // Received row by row, so a command that sent two envelopes would shift the next row's
        // answer and fail there.
        EXPECT_EQ(ReceiveText(d.socket), WithUuid(row.expected, ++number));
    }
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(WebSocketLinkTest, MessageCommandsWithBadArgumentsFailAndSendNothing) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    std::ostringstream diagnostics;
    DeskScript script(*desk_, diagnostics);
    // Too few words, too many, a word outside the allowed choices, and Stop-Training, which fails
    // because command names are matched with their case.
    for (const std::string_view line : {
             "start-training",
             "start-training Prefire",
             "stop-training now",
             "get-training-availability",
             "get-training-availability Prefire r1 extra",
             "training-usage-ack abc",
             "training-usage-ack abc 1 2",
             "training-usage-account-boundary on",
             "training-usage-account-boundary off acct",
             "training-usage-account-boundary maybe",
             "set-locale",
             "set-locale en fr",
             "set-log-level",
             "training-hotkey-action",
             "execute-client-command",
             "scene-editor-hotkeys",
             "autoack maybe",
             "Stop-Training",
         }) {
        SCOPED_TRACE(line);
        diagnostics.str("");
        EXPECT_EQ(script.Run(line), DeskScript::Outcome::kFailed);
        EXPECT_EQ(diagnostics.str().rfind("desk: ", 0), 0U) << diagnostics.str();
    }
    // Nothing went out, and no failure used up a uuid.
    script.Run("stop-training");
    // Messages arrive in order, so a text sent by one of the failed lines would be received here
    // in place of this one.
    EXPECT_EQ(ReceiveText(d.socket), R"({"name":"stop-training","uuid":"desk-1"})");
}

TEST_F(WebSocketLinkTest, MessageCommandsFailWithoutAConnection) {
    // The desk listens but nobody dials it. The line itself is well formed, so the failure can
    // only come from the missing connection.
    StartDesk();
    std::ostringstream diagnostics;
    DeskScript script(*desk_, diagnostics);
    EXPECT_EQ(script.Run("set-locale en"), DeskScript::Outcome::kFailed);
    EXPECT_NE(diagnostics.str().find("desk: command failed: set-locale en"), std::string::npos);
}

// With autoack on the desk answers by itself from its receiving side; the script only sets the
// switch. A record needs a string id and a whole revision of at least 1 to be answered.
TEST_F(WebSocketLinkTest, AutoackAnswersEachUsageRecordWhileOn) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    std::ostringstream diagnostics;
    DeskScript script(*desk_, diagnostics);
    ASSERT_EQ(script.Run("autoack on"), DeskScript::Outcome::kContinue);
    // A running total over the whole test, as WaitForCount expects. Messages that get no answer
    // are counted too.
    std::size_t sent = 0;
    const auto send = [&](std::string_view text) {
        std::string error;
        ASSERT_TRUE(d.socket.Send(text, error)) << error;
        // The desk queues its answer before it records the message.
        ASSERT_TRUE(desk_->WaitForCount(sim::desk::DeskEventKind::kText, ++sent));
    };
    // None of these is a usage record the desktop application acknowledges.
    for (const std::string_view text : {
             R"({"name":"training-started","payload":{"id":"a","revision":1}})",
             R"({"name":"training-usage"})",
             R"({"name":"training-usage","payload":{"id":"a","revision":1.5}})",
             R"({"name":"training-usage","payload":{"id":"a","revision":0}})",
             R"({"name":"training-usage","payload":{"id":7,"revision":1}})",
             R"({"name":"training-usage","payload":{"id":"a"}})",
             R"({"name":"training-usage","payload":[1]})",
             "not json",
         }) {
        // The revision 1.5 is ignored here, although the training-usage-ack command sends that
        // value when it is typed by hand.
        SCOPED_TRACE(text);
        send(text);
    }
    send(
        R"({"name":"training-usage","payload":{"schemaVersion":1,"id":"u\"1","accountScope":"","revision":3,"module":"Prefire"},"uuid":"p-1"})");
    // Number desk-1 shows that the eight texts before it drew no answer and used no uuid. The id's
    // quote must come back escaped, and the record's other members are not echoed.
    EXPECT_EQ(
        ReceiveText(d.socket),
        R"({"name":"training-usage-ack","payload":{"id":"u\"1","revision":3},"uuid":"desk-1"})");

    ASSERT_EQ(script.Run("autoack off"), DeskScript::Outcome::kContinue);
    // A record that would have been answered a moment ago. The stop-training after it arrives next
    // and as desk-2, so it was not.
    send(R"({"name":"training-usage","payload":{"id":"b","revision":1}})");
    script.Run("stop-training");
    EXPECT_EQ(ReceiveText(d.socket), R"({"name":"stop-training","uuid":"desk-2"})");
}

// answer-authoring answers the newest library request it received, or the newest of the named
// operation, echoing the request's identity before the members written on the line.
TEST_F(WebSocketLinkTest, AnswerAuthoringAnswersTheNewestLibraryRequest) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    std::ostringstream diagnostics;
    DeskScript script(*desk_, diagnostics);
    const auto run = [&](std::string_view line) {
        diagnostics.str("");
        return script.Run(line);
    };

    // Refused before anything was received, although the members on the line are well formed.
    ASSERT_EQ(run(R"(answer-authoring "success":true)"), DeskScript::Outcome::kFailed);
    EXPECT_EQ(diagnostics.str(),
              "desk: answer-authoring: no scene-editor-authoring-request was received.\n");

    std::size_t sent = 0;
    const auto send = [&](std::string_view text) {
        std::string error;
        ASSERT_TRUE(d.socket.Send(text, error)) << error;
        ASSERT_TRUE(desk_->WaitForCount(sim::desk::DeskEventKind::kText, ++sent));
    };
    // The older request is the list one and the newer the status one, so the two ways of choosing
    // give different answers. The "scene" member is there to be left out of the echo.
    send(
        R"({"name":"scene-editor-authoring-request","payload":{"requestId":"17-1","operation":"list","module":"spray","map":"de_dust2","dataset":"normal","scene":"x"},"uuid":"p-1"})");
    send(
        R"({"name":"scene-editor-authoring-request","payload":{"requestId":"17-2","operation":"status","module":"prefire","map":"de_dust2"},"uuid":"p-2"})");
    // The newest text of all, but no library request, so the choice below must pass over it.
    send(R"({"name":"training-usage","payload":{"id":"a","revision":1},"uuid":"p-3"})");

    // With no operation and no members the answer is the bare identity. This request had no
    // dataset, and none is made up for it.
    ASSERT_EQ(run("answer-authoring"), DeskScript::Outcome::kContinue) << diagnostics.str();
    EXPECT_EQ(
        ReceiveText(d.socket),
        R"({"name":"scene-editor-authoring-response","payload":{"requestId":"17-2","operation":"status","module":"prefire","map":"de_dust2"},"uuid":"desk-1"})");
    // Naming the operation reaches back past the newer status request. In the raw string \n is a
    // backslash and an n, so the JSON escape passes through as written.
    ASSERT_EQ(run(R"(answer-authoring list "success":false,"code":"busy","message":"a\nb")"),
              DeskScript::Outcome::kContinue)
        << diagnostics.str();
    EXPECT_EQ(
        ReceiveText(d.socket),
        R"({"name":"scene-editor-authoring-response","payload":{"requestId":"17-1","operation":"list","module":"spray","map":"de_dust2","dataset":"normal","success":false,"code":"busy","message":"a\nb"},"uuid":"desk-2"})");

    ASSERT_EQ(run("answer-authoring batch"), DeskScript::Outcome::kFailed);
    EXPECT_EQ(diagnostics.str(),
              "desk: answer-authoring: no scene-editor-authoring-request of operation batch was "
              "received.\n");
    // The member lacks its value, so the joined object would not parse. The desk checks this
    // before sending, unlike scene-editor-hotkeys, which passes broken JSON on.
    ASSERT_EQ(run(R"(answer-authoring "success":)"), DeskScript::Outcome::kFailed);
    EXPECT_EQ(diagnostics.str().rfind("desk: answer-authoring's members do not complete a JSON "
                                      "object: ",
                                      0),
              0U)
        << diagnostics.str();
    // The refusals sent nothing and used no uuid.
    script.Run("stop-training");
    EXPECT_EQ(ReceiveText(d.socket), R"({"name":"stop-training","uuid":"desk-3"})");
}

}  // namespace
}  // namespace vorelix::os::tests
