#include "os/websocket_traffic.h"

namespace vorelix::os {

std::optional<WebSocketTraffic> FindWebSocketTraffic(std::uint16_t) {
    return std::nullopt;
}

}  // namespace vorelix::os
