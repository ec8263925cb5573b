#pragma once
// Shared helpers of the WebSocket client tests: the client's steps in the desktop link's order,
// a receive into a bounded buffer, and a fixture with an in-process desk on 127.0.0.1.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "os/websocket_client.h"
#include "sim/desk/desk_server.h"

namespace vorelix::os::tests {

inline constexpr char kToken[] = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
inline constexpr char kAgent[] = "VORELIX-Native/1.0";

std::string Target(std::string_view process = "plugin", std::string_view token = kToken);

struct DialOptions {
    std::string host = "127.0.0.1";
    std::string target = Target();
    bool secure = false;
    std::filesystem::path caFile;
    int sendMs = 10000;
    int receiveMs = 10000;
};

// The client's steps in the order the desktop link takes them; `stage` names the failed one.
struct Dialed {
    std::string stage;
    std::uint32_t code = 0;
    std::uint32_t status = 0;
    std::string error;
    std::uint64_t responseBytes = 0;  // read by the request before the upgrade or its failure
    WebSocketConnection socket;
};

Dialed Dial(std::uint16_t port, const DialOptions& options);

struct Received {
    WebSocketResult result;
    WebSocketBufferType type = WebSocketBufferType::kClose;
    std::string data;
    std::string error;
};

Received ReceiveOnce(WebSocketConnection& socket, std::size_t buffer_size = 16384);

std::vector<std::string> Texts(const std::vector<sim::desk::DeskEvent>& events);
const sim::desk::DeskEvent* FindEvent(const std::vector<sim::desk::DeskEvent>& events,
                                      sim::desk::DeskEventKind kind);

class WebSocketLinkTest : public ::testing::Test {
  protected:
    void StartDesk(const std::filesystem::path& chain = {}, const std::filesystem::path& key = {});
    // On success also waits until the desk took the connection, so that its commands reach it.
    Dialed DialDesk(DialOptions options = {});
    std::vector<std::string> Lines();

    // Declared before the desk, so that they outlive its thread, which prints into them.
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
    std::size_t accepted_ = 0;
    std::unique_ptr<sim::desk::DeskServer> desk_;
};

}  // namespace vorelix::os::tests
