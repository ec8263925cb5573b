#pragma once
// The desk's commands and a client's texts over a real connection, as the simulator runs the
// desk: every line through a new DeskScript (its diagnostics kept for the last line), every text
// sent and waited for until the desk recorded it (the desk queues its answers before it records).

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/desk/desk_script.h"
#include "sim/desk/desk_server.h"
#include "unit/os/websocket/websocket_dial.h"

namespace vorelix::os::tests {

class DeskLinkSession {
  public:
    DeskLinkSession(sim::desk::DeskServer& desk, WebSocketConnection& socket)
        : desk_(desk), socket_(socket) {}

    sim::desk::DeskScript::Outcome Run(std::string_view line) {
        diagnostics_.str("");
        return sim::desk::DeskScript(desk_, diagnostics_).Run(line);
    }
    std::string Diagnostics() const { return diagnostics_.str(); }

    void Send(std::string_view text) {
        std::string error;
        ASSERT_TRUE(socket_.Send(text, error)) << error;
        ASSERT_TRUE(desk_.WaitForCount(sim::desk::DeskEventKind::kText, ++sent_));
    }

  private:
    sim::desk::DeskServer& desk_;
    WebSocketConnection& socket_;
    std::ostringstream diagnostics_;
    std::size_t sent_ = 0;
};

}  // namespace vorelix::os::tests
