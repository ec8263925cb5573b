/*
 * Forwards each event's arguments unchanged to the bridge and returns its verdict, adding no queue
 * or retry here.
 */
#include "training/session/plugin_bridge_event_sender.h"

#include "bridge/plugin_bridge.h"

namespace vorelix::training {

bool PluginBridgeEventSender::Send(std::string_view name, std::string_view payload, bool droppable,
                                   std::string& error) {
    return bridge_.Send(name, payload, droppable, error);
}

}  // namespace vorelix::training
