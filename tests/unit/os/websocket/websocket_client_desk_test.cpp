// The WebSocket client's Windows form, on WinHTTP, against the Linux desk program over loopback
// (desk_process.h says how the desks are started). The error numbers are WinHTTP's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "desk_process.h"
#include "websocket_dial.h"

namespace vorelix::os::tests {
namespace {

using ::testing::AnyOf;

class DeskClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(DeskProcess::FromEnvironment(desk_, error)) << error;
    }

    // Dials the desk and sends `hello`: once the desk printed it, its commands act on this
    // connection.
    Dialed DialAndGreet(std::string_view hello) {
        const std::size_t from = desk_.Lines().size();
        Dialed d = Dial(desk_.Port(), DialOptions{});
        std::string error;
        if (d.stage.empty()) {
            EXPECT_TRUE(d.socket.Send(hello, error)) << error;
            EXPECT_GE(
                desk_.WaitForLine(
                    [&](std::string_view line) { return line == "[desk] " + std::string(hello); },
                    from),
                0);
        }
        return d;
    }

    DeskProcess desk_;
};

TEST_F(DeskClientTest, ExchangesTextBothWaysAndClosesNormally) {
    const std::size_t from = desk_.Lines().size();
    Dialed d = DialAndGreet("hello");
    ASSERT_EQ(d.stage, "") << d.error;

    std::string error;
    ASSERT_TRUE(d.socket.Send("two\nlines\x7f", error)) << error;
    EXPECT_GE(desk_.WaitForLine(
                  [](std::string_view line) { return line == "[desk] two\\x0Alines\\x7F"; }, from),
              0);

    const std::string envelope = R"({"name":"start-training","payload":{}})";
    ASSERT_TRUE(desk_.Command("send " + envelope));
    Received r = ReceiveOnce(d.socket);
    ASSERT_TRUE(r.result) << r.error;
    EXPECT_EQ(r.type, WebSocketBufferType::kUtf8Message);
    EXPECT_EQ(r.data, envelope);

    EXPECT_TRUE(d.socket.Close(1000, "", error)) << error;
}

TEST_F(DeskClientTest, BinaryFragmentsAndThePeersCloseAreReportedAsSuch) {
    Dialed d = DialAndGreet("kinds");
    ASSERT_EQ(d.stage, "") << d.error;

    ASSERT_TRUE(desk_.Command("binary abc"));
    Received binary = ReceiveOnce(d.socket);
    ASSERT_TRUE(binary.result) << binary.error;
    EXPECT_EQ(binary.type, WebSocketBufferType::kBinaryMessage);
    EXPECT_EQ(binary.data, "abc");

    // One message of 40000 bytes in fragments of 16384, read through a buffer of 4096.
    ASSERT_TRUE(desk_.Command("huge 40000 16384"));
    std::size_t total = 0;
    for (;;) {
        Received chunk = ReceiveOnce(d.socket, 4096);
        ASSERT_TRUE(chunk.result) << chunk.error;
        ASSERT_LE(chunk.data.size(), 4096u);
        EXPECT_EQ(chunk.data.find_first_not_of('x'), std::string::npos);
        total += chunk.data.size();
        if (chunk.type == WebSocketBufferType::kUtf8Message) {
            break;
        }
        ASSERT_EQ(chunk.type, WebSocketBufferType::kUtf8Fragment);
    }
    EXPECT_EQ(total, 40000u);

    std::uint16_t status = 0;
    std::string reason;
    std::string error;
    EXPECT_EQ(d.socket.QueryCloseStatus(status, reason, error).windowsError,
              winhttp_error::kInvalidOperation);

    ASSERT_TRUE(desk_.Command("close 4001 bye"));
    Received close = ReceiveOnce(d.socket);
    ASSERT_TRUE(close.result) << close.error;
    EXPECT_EQ(close.type, WebSocketBufferType::kClose);
    EXPECT_EQ(close.data, "");
    ASSERT_TRUE(d.socket.QueryCloseStatus(status, reason, error)) << error;
    EXPECT_EQ(status, 4001);
    EXPECT_EQ(reason, "bye");
    // The peer already ended the handshake; closing our side is then no error.
    EXPECT_TRUE(d.socket.Close(1000, "", error)) << error;
}

TEST_F(DeskClientTest, HandshakeFailuresCarryWinHttpNumbers) {
    struct Case {
        const char* name;
        bool refusingDesk;
        std::string target;
        const char* stage;
        std::uint32_t code;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"wrong token", false, Target("plugin", std::string(64, 'f')), "http-status", 0, 403},
        {"wrong process", false, Target("desk"), "http-status", 0, 403},
        {"missing token", false, "/bridge?process=plugin", "http-status", 0, 403},
        {"refused with a status", true, Target(), "http-status", 0, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialOptions options;
        options.target = c.target;
        Dialed d = Dial(c.refusingDesk ? desk_.RefusingPort() : desk_.Port(), options);
        EXPECT_EQ(d.stage, c.stage) << d.error;
        EXPECT_EQ(d.code, c.code) << d.error;
        EXPECT_EQ(d.status, c.status);
        EXPECT_GT(d.responseBytes, 0u);
        EXPECT_LE(d.responseBytes, WebSocketRequest::kMaxResponseBytes);
        // The session token travels in the target and never into an error text.
        EXPECT_EQ(d.error.find(kToken), std::string::npos);
    }

    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    Dialed d = Dial(refusing.Port(), DialOptions{});
    EXPECT_EQ(d.stage, "http-send");
    EXPECT_EQ(d.code, winhttp_error::kCannotConnect) << d.error;
    EXPECT_EQ(d.responseBytes, 0u);
}

TEST_F(DeskClientTest, CloseFromAnotherThreadEndsABlockedReceive) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "wine's WinHttpWebSocketClose reads the socket beside a blocked receive "
                        "instead of cancelling it; both fail with 12152";
    }
    Dialed d = DialAndGreet("close-while-receiving");
    ASSERT_EQ(d.stage, "") << d.error;
    std::promise<void> started;
    auto receiver = std::async(std::launch::async, [&] {
        started.set_value();
        return ReceiveOnce(d.socket);
    });
    started.get_future().wait();
    std::string error;
    EXPECT_TRUE(d.socket.Close(1000, "", error)) << error;
    Received r = receiver.get();
    EXPECT_EQ(r.result.windowsError, winhttp_error::kOperationCancelled) << r.error;
}

TEST_F(DeskClientTest, AbortFromAnotherThreadEndsABlockedReceive) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "wine's WinHttpCloseHandle leaves a receive blocked on the WebSocket "
                        "until the peer sends";
    }
    Dialed d = DialAndGreet("abort-while-receiving");
    ASSERT_EQ(d.stage, "") << d.error;
    std::promise<void> started;
    auto receiver = std::async(std::launch::async, [&] {
        started.set_value();
        return ReceiveOnce(d.socket);
    });
    started.get_future().wait();
    d.socket.Abort();
    Received r = receiver.get();
    EXPECT_FALSE(r.result);
    // Cancelled while blocked, or refused when the abort came first: never left hanging.
    EXPECT_THAT(r.result.windowsError,
                AnyOf(winhttp_error::kOperationCancelled, winhttp_error::kInvalidHandle));
    std::string error;
    EXPECT_EQ(d.socket.Send("late", error).windowsError, winhttp_error::kInvalidHandle);
}

TEST_F(DeskClientTest, SendTimesOutWhenThePeerStopsReading) {
    DialOptions options;
    options.sendMs = 300;
    const std::size_t from = desk_.Lines().size();
    Dialed d = Dial(desk_.Port(), options);
    ASSERT_EQ(d.stage, "") << d.error;
    std::string error;
    ASSERT_TRUE(d.socket.Send("stalling", error)) << error;
    ASSERT_GE(
        desk_.WaitForLine([](std::string_view line) { return line == "[desk] stalling"; }, from),
        0);
    ASSERT_TRUE(desk_.Command("stop-reading"));
    const std::string block(1024 * 1024, 'x');
    WebSocketResult result;
    // Loopback buffers hold a few MiB; the bound only keeps a broken test from running away.
    for (int i = 0; i < 512 && result; ++i) {
        result = d.socket.Send(block, error);
    }
    ASSERT_FALSE(result);
    if (RunningUnderWine()) {
        GTEST_SKIP() << "wine reports the send time-out as WSAETIMEDOUT (10060), not as "
                        "ERROR_WINHTTP_TIMEOUT; it reported "
                     << result.windowsError;
    }
    EXPECT_EQ(result.windowsError, winhttp_error::kTimeout) << error;
}

TEST_F(DeskClientTest, CloseTimeOutIsTheSocketsOwn) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "wine refuses WINHTTP_OPTION_WEB_SOCKET_CLOSE_TIMEOUT with 12009";
    }
    Dialed d = Dial(desk_.Port(), DialOptions{});
    ASSERT_EQ(d.stage, "") << d.error;
    std::string error;
    EXPECT_TRUE(d.socket.SetCloseTimeout(1000, error)) << error;
    EXPECT_EQ(d.socket.SetCloseTimeout(0, error).windowsError, winhttp_error::kInvalidParameter);
    EXPECT_TRUE(d.socket.Close(1000, "", error)) << error;
}

// WinHTTP checks servers against the system's certificate stores only.
TEST(WinHttpClientTest, APrivateTrustedCaFileIsRefusedNotIgnored) {
    WebSocketClient client;
    std::string error;
    ASSERT_TRUE(client.Open(kAgent, error)) << error;
    EXPECT_EQ(client.SetTrustedCaFile("ca.pem", error).windowsError, winhttp_error::kNotSupported);
    EXPECT_THAT(error, ::testing::HasSubstr("system's certificate store"));
}

TEST(WinHttpClientTest, TimeOutsBelowMinusOneAreRefused) {
    WebSocketClient client;
    std::string error;
    ASSERT_TRUE(client.Open(kAgent, error)) << error;
    EXPECT_TRUE(client.SetTimeouts(-1, 0, 1, 3000, error)) << error;
    EXPECT_EQ(client.SetTimeouts(0, -2, 0, 0, error).windowsError,
              winhttp_error::kInvalidParameter);
    EXPECT_EQ(error, "WebSocket time-outs must be -1, 0 or a positive number of milliseconds.");
}

}  // namespace
}  // namespace vorelix::os::tests
