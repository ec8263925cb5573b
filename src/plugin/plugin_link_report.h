#pragma once
// PluginLinkReport: what the desktop link's state report last printed and saw.

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/plugin_bridge.h"

namespace vorelix::plugin {

// The desktop link's state as the last transition line printed it.
struct BridgeReport {
    bridge::BridgeState state = bridge::BridgeState::kStopped;
    std::string stage;
    std::uint32_t windowsError = 0;
    std::uint64_t attempts = 0;
    std::uint64_t connections = 0;
};

struct PluginLinkReport {
    BridgeReport last;
    // The link's status-change count when the report last read the status; the report reads
    // it again only once the count has moved.
    std::optional<std::uint64_t> readAtChange;
    // The connection count the Nades coordinate capture was last reset for, and whether the
    // link was down when the status was last read (the reset then repeats at every report).
    std::uint64_t lastSeenConnections = 0;
    bool linkDown = true;
};

}  // namespace vorelix::plugin
