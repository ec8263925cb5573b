#pragma once
// PluginGameEvents: the FireEvent service, the framework's player_spawn subscription id and the
// plug-in's own player_spawn and player_chat listeners on the resolved manager.

#include <cstdint>

#include "events/game_event_listener.h"
#include "events/game_event_service.h"

namespace vorelix::plugin {

struct PluginGameEvents {
    events::GameEventService service;
    std::uint64_t playerSpawnSubscription = 0;
    events::GameEventListener spawnListener;
    events::GameEventListener chatListener;
};

}  // namespace vorelix::plugin
