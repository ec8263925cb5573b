#pragma once
// The client's steps in the desktop link's order, and a receive into a bounded buffer: shared
// by the client's tests on every platform.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "os/websocket_client.h"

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

// One whole text message, however many parts the receive gives it in, or the reason it got none
// ("receive failed: ...", "not one text message").
std::string ReceiveText(WebSocketConnection& socket);

}  // namespace vorelix::os::tests
