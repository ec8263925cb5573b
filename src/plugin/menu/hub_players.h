#pragma once
// The hub's players over the player service: the plug-in's players as TrainingMenuHub reads
// them. Game thread only, as the service is.

#include "plugin/menu/training_menu_hub.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::plugin::menu {

// The players reading `players`, which outlives them.
HubPlayers HubPlayersOf(players::PlayerService& players);

}  // namespace vorelix::plugin::menu
