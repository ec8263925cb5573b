#pragma once
// The position command's reader over the player service. Game thread only, as the service is.

#include "plugin/players/position_chat_command.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::plugin {

// The reader asking `players`, which outlives it, each question as the service's call of the
// same name answers it.
PositionReader PositionReaderOf(players::PlayerService& players);

}  // namespace vorelix::plugin
