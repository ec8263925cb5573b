#pragma once
// SprayFlowState: where a Spray session stands. Within a session it moves Idle -> Preparing ->
// Ready -> Countdown -> WaveActive -> RestartScheduled -> Preparing ...; Stop and Shutdown
// return it to Idle. Its name is published as the session's flow state.

#include <cstdint>
#include <string_view>

namespace vorelix::spray {

enum class SprayFlowState : std::uint8_t {
    kIdle = 0,              // no session, or stopped
    kPreparing = 1,         // the training player and the bots are being prepared
    kReady = 2,             // everything is in place; waiting for the player to move
    kCountdown = 3,         // the countdown before the wave runs
    kWaveActive = 4,        // the wave runs: the bots peek and the player sprays
    kRestartScheduled = 5,  // the wave ended; its restart (or the next scenario) is scheduled
};

// "Idle", "Preparing", "Ready", "Countdown", "WaveActive", "RestartScheduled"; "Unknown" for
// any other value.
std::string_view SprayFlowStateName(SprayFlowState state) noexcept;

}  // namespace vorelix::spray
