#pragma once
// Shared helpers of the WebSocket client tests on Linux: a fixture with an in-process desk on
// 127.0.0.1 (the client's steps are in websocket_dial.h).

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
#include "websocket_dial.h"

namespace vorelix::os::tests {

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
