#pragma once
// The usage activity's player lookup over the PlayerService. Game thread only.

#include "players/player_identity.h"
#include "players/player_service.h"
#include "plugin/usage/usage_activity.h"

namespace vorelix::plugin {

// The facts of `player` as the service reads them now: current only on a ready game-thread
// service whose slot holds a registered session with the identity's id; the other facts are read
// only for a current player (all false otherwise). Error texts are discarded.
UsagePlayerFacts ReadUsagePlayerFacts(players::PlayerService& players,
                                      const players::PlayerIdentity& player) noexcept;

}  // namespace vorelix::plugin
