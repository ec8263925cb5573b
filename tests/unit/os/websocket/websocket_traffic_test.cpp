// The link's counts on both sides: the client's record (os/websocket_traffic.h) and the desk's
// (DeskServer::Traffic), which the simulated server compares to pace its frames.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "link_test_support.h"
#include "os/websocket_traffic.h"

namespace vorelix::os::tests {
namespace {

using sim::desk::DeskTraffic;

// Polls `done` in real time: the counts move on the desk's and the reader's threads.
bool TrafficSettles(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

TEST_F(WebSocketLinkTest, BothSidesCountWhatPassedAndAClosedLinkOwesNothing) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    const DeskTraffic opened = desk_->Traffic();
    ASSERT_TRUE(opened.paced);
    const std::uint16_t port = opened.peerPort;
    std::optional<WebSocketTraffic> link = FindWebSocketTraffic(port);
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->open);
    EXPECT_EQ(link->messagesSent, 0U);

    // A send counts as it begins; the desk counts a message once read whole.
    std::string error;
    ASSERT_TRUE(d.socket.Send("one", error)) << error;
    ASSERT_TRUE(d.socket.Send("two", error)) << error;
    EXPECT_EQ(FindWebSocketTraffic(port)->messagesSent, 2U);
    EXPECT_TRUE(TrafficSettles([&] { return desk_->Traffic().received == 2; }));

    // A message the desk queued is delivered once its reader comes back for the next one.
    ASSERT_TRUE(desk_->SendText("three"));
    EXPECT_EQ(desk_->Traffic().queued, 1U);
    Received first = ReceiveOnce(d.socket);
    ASSERT_TRUE(first.result) << first.error;
    EXPECT_EQ(FindWebSocketTraffic(port)->messagesDelivered, 0U);
    std::future<Received> next =
        std::async(std::launch::async, [&d] { return ReceiveOnce(d.socket); });
    EXPECT_TRUE(TrafficSettles([&] { return FindWebSocketTraffic(port)->messagesDelivered == 1; }));

    // The desk's close ends the pending receive: nothing is owed on either side any more.
    ASSERT_TRUE(desk_->CloseConnection(1000, ""));
    EXPECT_FALSE(desk_->Traffic().paced);
    EXPECT_EQ(next.get().type, WebSocketBufferType::kClose);
    EXPECT_FALSE(FindWebSocketTraffic(port)->open);
}

TEST_F(WebSocketLinkTest, ADeskThatStopsReadingIsNotPaced) {
    StartDesk();
    Dialed d = DialDesk();
    ASSERT_EQ(d.stage, "") << d.error;
    ASSERT_TRUE(desk_->Traffic().paced);
    ASSERT_TRUE(desk_->StopReading());
    EXPECT_FALSE(desk_->Traffic().paced);
}

TEST(WebSocketTrafficTest, APortWithoutAConnectionHasNoRecord) {
    EXPECT_FALSE(FindWebSocketTraffic(0).has_value());
}

}  // namespace
}  // namespace vorelix::os::tests
