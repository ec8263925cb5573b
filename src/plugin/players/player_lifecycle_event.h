#pragma once
// What the plug-in's three training handlers read of the game's typed player_spawn,
// player_team and player_death events (the victim's slot for a death). The game-event service
// fills it when it subscribes the handlers; fields an event does not have stay as below.

#include <cstdint>

namespace vorelix::plugin {

struct PlayerLifecycleEvent {
    std::int32_t slot = -1;    // the event's "userid" as a player slot, -1 when it names none
    std::int32_t team = 0;     // player_team: the new team
    std::int32_t oldTeam = 0;  // player_team: the team left
    bool isBot = false;        // player_team: as the event says
};

}  // namespace vorelix::plugin
