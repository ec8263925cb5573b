#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostile_upgrade_peer.h"
#include "link_test_support.h"
#include "test_certificates.h"
#include "unit/param_names.h"

namespace vorelix::os::tests {
namespace {

using sim::desk::DeskEvent;
using sim::desk::DeskEventKind;
using sim::desk::DeskServer;
using ::testing::AnyOf;

constexpr std::size_t k16MiB = 16U * 1024 * 1024;

TEST_F(WebSocketLinkTest, ExchangesTextBothWaysAndClosesNormally) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    EXPECT_EQ(FindEvent(desk_->Events(), DeskEventKind::kConnected)->text, kAgent);

    std::string error;
    ASSERT_TRUE(d.socket.Send("hello", error)) << error;
    ASSERT_TRUE(d.socket.Send("two\nlines\x7f", error)) << error;
    ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kText, 2));
    EXPECT_THAT(Texts(desk_->Events()), ::testing::ElementsAre("hello", "two\nlines\x7f"));
    // One printed line per message, whatever bytes it holds.
    EXPECT_THAT(Lines(), ::testing::ElementsAre("[desk] hello", "[desk] two\\x0Alines\\x7F"));

    const std::string envelope = R"({"name":"start-training","payload":{}})";
    ASSERT_TRUE(desk_->SendText(envelope));
    Received r = ReceiveOnce(d.socket);
    ASSERT_TRUE(r.result) << r.error;
    EXPECT_EQ(r.type, WebSocketBufferType::kUtf8Message);
    EXPECT_EQ(r.data, envelope);

    ASSERT_TRUE(d.socket.Close(1000, "", error)) << error;
    ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kClosed, 1));
    EXPECT_EQ(FindEvent(desk_->Events(), DeskEventKind::kClosed)->status, 1000U);
}

struct HandshakeCase {
    const char* name;
    void (*arrange)(DeskServer&);
    std::string target;
    int receiveMs;
    const char* stage;
    std::uint32_t code;
    std::uint32_t status;
};

void PrintTo(const HandshakeCase& c, std::ostream* os) {
    param_names::PrintExcerpt(c.target, os);
}

class HandshakeFailureTest : public WebSocketLinkTest,
                             public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeFailureTest, FailsAtTheExpectedStepWithWinHttpCodes) {
    const HandshakeCase& c = GetParam();
    StartDesk();
    c.arrange(*desk_);
    DialOptions options;
    options.target = c.target;
    options.receiveMs = c.receiveMs;
    Dialed d = DialDesk(options);
    EXPECT_EQ(d.stage, c.stage) << d.error;
    EXPECT_EQ(d.code, c.code) << d.error;
    EXPECT_EQ(d.status, c.status);
    // The session token travels in the target and never into an error text.
    EXPECT_EQ(d.error.find(kToken), std::string::npos);
}

void Nothing(DeskServer&) {}

INSTANTIATE_TEST_SUITE_P(
    Desk, HandshakeFailureTest,
    ::testing::Values(
        HandshakeCase{"WrongToken", Nothing, Target("plugin", std::string(64, 'f')), 10000,
                      "http-status", 0, 403},
        HandshakeCase{"WrongProcess", Nothing, Target("desk"), 10000, "http-status", 0, 403},
        HandshakeCase{"MissingToken", Nothing, "/bridge?process=plugin", 10000, "http-status", 0,
                      403},
        HandshakeCase{"RefusedWithStatus", [](DeskServer& d) { d.RefuseUpgrades(404); }, Target(),
                      10000, "http-status", 0, 404},
        HandshakeCase{"StalledResponseTimesOut", [](DeskServer& d) { d.StallUpgrades(true); },
                      Target(), 200, "http-response", winhttp_error::kTimeout, 0}),
    [](const auto& test) { return std::string(test.param.name); });

struct HostileResponseCase {
    const char* name;
    std::string head;
    std::string filler;  // streamed after the head until the client stops reading
};

void PrintTo(const HostileResponseCase& c, std::ostream* os) {
    param_names::PrintExcerpt(c.head, os);
}

class HostileResponseTest : public ::testing::TestWithParam<HostileResponseCase> {};

// Whatever the server sends in place of an upgrade, the request reads at most 64 KiB of it and
// fails as a response that cannot be used, the same way as one that is not HTTP at all.
TEST_P(HostileResponseTest, UpgradeReadsAtMostItsBoundAndFailsAsAnInvalidResponse) {
    const HostileResponseCase& c = GetParam();
    // Several times the bound and more than Beast's own body limit: a client without a bound
    // of its own reads far past 64 KiB before it gives up.
    constexpr std::size_t kStreamLimit = 64U * 1024 * 1024;
    HostileUpgradePeer peer(c.head, c.filler, kStreamLimit);
    ASSERT_NE(peer.Port(), 0);
    Dialed d = Dial(peer.Port(), DialOptions{});
    EXPECT_EQ(d.stage, "http-response") << d.error;
    EXPECT_EQ(d.code, winhttp_error::kInvalidServerResponse) << d.error;
    EXPECT_LE(d.responseBytes, WebSocketRequest::kMaxResponseBytes);
    EXPECT_GT(d.responseBytes, 0u);
    EXPECT_EQ(d.error.find(kToken), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Peer, HostileResponseTest,
    ::testing::Values(
        HostileResponseCase{"FourGigabyteBody",
                            "HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\n",
                            std::string(4096, 'x')},
        // A body that could never be held: a client that reserves what it announces fails in
        // its allocator before it reads a byte of it.
        HostileResponseCase{"UnholdableBody",
                            "HTTP/1.1 200 OK\r\nContent-Length: 9000000000000000000\r\n\r\n",
                            std::string(4096, 'x')},
        HostileResponseCase{"BodyUntilClose", "HTTP/1.1 200 OK\r\n\r\n", std::string(4096, 'x')},
        HostileResponseCase{"ChunkedBody", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                            "1000\r\n" + std::string(4096, 'x') + "\r\n"},
        HostileResponseCase{"EndlessHead", "HTTP/1.1 101 Switching Protocols\r\n",
                            "X-Filler: 0123456789abcdef\r\n"},
        HostileResponseCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n\r\n", ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(WebSocketClientTest, NothingListeningCannotConnect) {
    // A bound socket that never listens keeps the port from being reused while it refuses.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    Dialed d = Dial(ntohs(address.sin_port), DialOptions{});
    ::close(fd);
    EXPECT_EQ(d.stage, "http-send");
    EXPECT_EQ(d.code, winhttp_error::kCannotConnect) << d.error;
}

TEST(WebSocketClientTest, RequestTargetsThatWouldSplitTheRequestLineAreRefused) {
    WebSocketClient client;
    WebSocketEndpoint endpoint;
    std::string error;
    ASSERT_TRUE(client.Open(kAgent, error));
    ASSERT_TRUE(client.Connect("127.0.0.1", 9, endpoint, error));
    const std::string_view targets[] = {"bridge", "/a\r\nX-Injected: 1", "/a b",
                                        std::string_view("/a\0b", 4), "/a\x7f"};
    for (const std::string_view target : targets) {
        WebSocketRequest request;
        EXPECT_EQ(endpoint.OpenRequest(target, false, request, error).windowsError,
                  winhttp_error::kInvalidParameter)
            << target;
        EXPECT_FALSE(request.IsOpen());
    }
}

TEST_F(WebSocketLinkTest, BinaryAndCloseAreReportedAsSuch) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;

    const std::string bytes("\x00\x01\xff", 3);
    ASSERT_TRUE(desk_->SendBinary(bytes));
    Received binary = ReceiveOnce(d.socket);
    ASSERT_TRUE(binary.result) << binary.error;
    EXPECT_EQ(binary.type, WebSocketBufferType::kBinaryMessage);
    EXPECT_EQ(binary.data, bytes);

    std::uint16_t status = 0;
    std::string reason;
    std::string error;
    EXPECT_FALSE(d.socket.QueryCloseStatus(status, reason, error));

    ASSERT_TRUE(desk_->CloseConnection(4001, "bye"));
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

TEST_F(WebSocketLinkTest, FragmentedMessagesArriveAsFragmentsThenAFinalPart) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    constexpr std::size_t kBuffer = 16384;
    for (const std::size_t size : {k16MiB, k16MiB + 1}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(desk_->SendFragmentedText(size, 65536));
        std::size_t total = 0;
        std::size_t fragments = 0;
        bool intact = true;
        for (;;) {
            Received chunk = ReceiveOnce(d.socket, kBuffer);
            ASSERT_TRUE(chunk.result) << chunk.error;
            ASSERT_LE(chunk.data.size(), kBuffer);
            intact = intact && chunk.data.find_first_not_of('x') == std::string::npos;
            total += chunk.data.size();
            if (chunk.type == WebSocketBufferType::kUtf8Message) {
                break;
            }
            ASSERT_EQ(chunk.type, WebSocketBufferType::kUtf8Fragment);
            ++fragments;
        }
        EXPECT_TRUE(intact);
        EXPECT_EQ(total, size);
        EXPECT_GE(fragments, size / kBuffer - 1);
    }
}

TEST_F(WebSocketLinkTest, OneThreadSendsWhileAnotherReceives) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    constexpr int kCount = 64;
    auto receiver = std::async(std::launch::async, [&d] {
        std::vector<std::string> got;
        for (int i = 0; i < kCount; ++i) {
            Received r = ReceiveOnce(d.socket);
            if (!r.result || r.type != WebSocketBufferType::kUtf8Message) {
                break;
            }
            got.push_back(r.data);
        }
        return got;
    });
    std::vector<std::string> expectedIn;
    std::vector<std::string> expectedOut;
    std::string error;
    for (int i = 0; i < kCount; ++i) {
        expectedIn.push_back("desk-" + std::to_string(i));
        expectedOut.push_back("plugin-" + std::to_string(i));
        ASSERT_TRUE(desk_->SendText(expectedIn.back()));
        ASSERT_TRUE(d.socket.Send(expectedOut.back(), error)) << error;
    }
    EXPECT_EQ(receiver.get(), expectedIn);
    ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kText, kCount));
    EXPECT_EQ(Texts(desk_->Events()), expectedOut);
}

TEST_F(WebSocketLinkTest, AbortFromAnotherThreadEndsABlockedReceive) {
    StartDesk();
    Dialed d = DialDesk();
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
    // As WinHTTP refuses an option on a closed handle.
    EXPECT_EQ(d.socket.SetCloseTimeout(1000, error).windowsError, winhttp_error::kInvalidHandle);
}

TEST_F(WebSocketLinkTest, CloseFromAnotherThreadCancelsABlockedReceive) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    std::promise<void> started;
    auto receiver = std::async(std::launch::async, [&] {
        started.set_value();
        return ReceiveOnce(d.socket);
    });
    started.get_future().wait();
    std::string error;
    ASSERT_TRUE(d.socket.SetCloseTimeout(10000, error)) << error;
    EXPECT_TRUE(d.socket.Close(1000, "", error)) << error;
    Received r = receiver.get();
    EXPECT_EQ(r.result.windowsError, winhttp_error::kOperationCancelled) << r.error;
    ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kClosed, 1));
}

TEST_F(WebSocketLinkTest, SendTimesOutWhenThePeerStopsReading) {
    StartDesk();
    DialOptions options;
    options.sendMs = 300;
    Dialed d = DialDesk(options);
    ASSERT_EQ(d.stage, "") << d.error;
    ASSERT_TRUE(desk_->StopReading());
    const std::string block(1024 * 1024, 'x');
    std::string error;
    WebSocketResult result;
    // Loopback buffers hold a few MiB; the bound only keeps a broken test from running away.
    for (int i = 0; i < 512 && result; ++i) {
        result = d.socket.Send(block, error);
    }
    EXPECT_EQ(result.windowsError, winhttp_error::kTimeout) << error;
    EXPECT_EQ(d.socket.Send("after", error).windowsError, winhttp_error::kConnectionError) << error;
}

struct TlsCase {
    const char* name;
    const char* serverNames;
    bool trustServerCa;
    const char* host;
    std::uint32_t code;  // 0: the upgrade succeeds
};

void PrintTo(const TlsCase& c, std::ostream* os) {
    *os << c.host << " against " << c.serverNames << (c.trustServerCa ? "" : " (untrusted CA)");
}

class SecureLinkTest : public WebSocketLinkTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(SecureLinkTest, VerifiesTheServerCertificate) {
    const TlsCase& c = GetParam();
    TestCertificates server(c.serverNames);
    TestCertificates stranger("DNS:localhost");
    StartDesk(server.chainFile(), server.keyFile());
    DialOptions options;
    options.secure = true;
    options.host = c.host;
    options.caFile = c.trustServerCa ? server.caFile() : stranger.caFile();
    Dialed d = DialDesk(options);
    if (c.code != 0) {
        EXPECT_EQ(d.stage, "http-send");
        EXPECT_EQ(d.code, c.code) << d.error;
        return;
    }
    ASSERT_EQ(d.stage, "") << d.error;
    std::string error;
    ASSERT_TRUE(d.socket.Send("over tls", error)) << error;
    ASSERT_TRUE(desk_->WaitForCount(DeskEventKind::kText, 1));
    EXPECT_THAT(Texts(desk_->Events()), ::testing::ElementsAre("over tls"));
}

INSTANTIATE_TEST_SUITE_P(
    Desk, SecureLinkTest,
    ::testing::Values(
        TlsCase{"TrustedCaByAddress", "IP:127.0.0.1,DNS:localhost", true, "127.0.0.1", 0},
        TlsCase{"TrustedCaByName", "IP:127.0.0.1,DNS:localhost", true, "localhost", 0},
        TlsCase{"UntrustedCa", "IP:127.0.0.1,DNS:localhost", false, "127.0.0.1",
                winhttp_error::kSecureFailure},
        TlsCase{"NameMismatch", "DNS:other.example", true, "127.0.0.1",
                winhttp_error::kSecureFailure}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vorelix::os::tests
