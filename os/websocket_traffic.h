#pragma once
// What this process's WebSocket client connections have carried, one record per connection by
// the local TCP port it connected from. A peer in the same process (the simulated server's
// desk) reads it to tell whether everything written on a connection has been read on the other
// side: a message counts as sent when its send begins, and as delivered once the caller that
// received it comes back for the next one (or gives the connection up), so that whatever the
// caller does with a message is done by then.
//
// Kept on Linux, where os/ is the simulated platform shared by the whole process; the Windows
// backend keeps no records (WinHTTP offers none), and every look-up there finds nothing.
// Thread-safe from any thread.

#include <cstdint>
#include <optional>

#include "os/export.h"

namespace vorelix::os {

struct WebSocketTraffic {
    // False once the connection is closing, dropped or failed: nothing more will pass on it.
    bool open = false;
    std::uint64_t messagesSent = 0;
    std::uint64_t messagesDelivered = 0;
};

// The record of the upgraded client connection whose local port is `local_port` (the newest
// one when a port was used again), or none.
VORELIX_OS_API std::optional<WebSocketTraffic> FindWebSocketTraffic(std::uint16_t local_port);

}  // namespace vorelix::os
