#pragma once
// The notices' roster over the player service: the plug-in's players as TrainingNotices reads
// them. Game thread only, as the service is.

#include "plugin/notices/training_notices.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::plugin::notices {

// The roster reading `players`, which outlives it. A player counts as a current human while
// the service is ready, the reference is complete and its session holds the slot, and the
// client is valid, connected and human.
NoticeRoster RosterOf(players::PlayerService& players);

}  // namespace vorelix::plugin::notices
