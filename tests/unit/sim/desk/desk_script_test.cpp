#include "sim/desk/desk_script.h"

#include <gtest/gtest.h>

#include <sstream>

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

    EXPECT_EQ(script.Run("# a comment"), DeskScript::Outcome::kContinue);
    script.Run("send {\"name\":\"stop-training\"}");
    Received text = ReceiveOnce(d.socket);
    ASSERT_TRUE(text.result) << text.error;
    EXPECT_EQ(text.type, WebSocketBufferType::kUtf8Message);
    EXPECT_EQ(text.data, "{\"name\":\"stop-training\"}");

    script.Run("binary raw");
    Received binary = ReceiveOnce(d.socket);
    EXPECT_EQ(binary.type, WebSocketBufferType::kBinaryMessage);
    EXPECT_EQ(binary.data, "raw");

    script.Run("huge 40000 16384");
    std::size_t total = 0;
    std::vector<WebSocketBufferType> types;
    do {
        Received chunk = ReceiveOnce(d.socket, 65536);
        ASSERT_TRUE(chunk.result) << chunk.error;
        total += chunk.data.size();
        types.push_back(chunk.type);
    } while (types.back() == WebSocketBufferType::kUtf8Fragment);
    EXPECT_EQ(total, 40000U);
    EXPECT_EQ(types.back(), WebSocketBufferType::kUtf8Message);

    script.Run("bogus 1");
    script.Run("close x");
    EXPECT_NE(diagnostics.str().find("desk: unknown command: bogus"), std::string::npos);
    EXPECT_NE(diagnostics.str().find("desk: command failed: close x"), std::string::npos);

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
    EXPECT_EQ(Dial(desk_->Port(), DialOptions{}).status, 409U);
    script.Run("refuse 0");
    EXPECT_EQ(script.Run("wait-connected 1"), DeskScript::Outcome::kContinue);
    EXPECT_EQ(script.Run("quit"), DeskScript::Outcome::kQuit);
}

}  // namespace
}  // namespace vorelix::os::tests
