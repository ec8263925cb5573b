#pragma once
// SniperRoundState: where a Sniper round stands. The round flow moves it; the module publishes
// its name as the session's flow state.

#include <cstdint>

namespace vorelix::sniper {

enum class SniperRoundState : std::uint8_t {
    kIdle = 0,              // no session, or stopped
    kPreparing = 1,         // a session or round is being prepared
    kFrozen = 2,            // the round is frozen before it can start
    kReady = 3,             // waiting for the player's first movement key
    kCountdown = 4,         // the movement countdown runs
    kActive = 5,            // the round runs
    kRestartScheduled = 6,  // a restart of the round is scheduled
    kCompleted = 7,         // the round ended
};

}  // namespace vorelix::sniper
