#pragma once
// SniperRoundState: where a Sniper round stands. The round flow moves it; the module publishes
// its name as the session's flow state.

#include <cstdint>
#include <string_view>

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

// "idle", "preparing", "frozen", "ready", "countdown", "active", "restart_scheduled",
// "completed"; "unknown" for any other value.
std::string_view SniperRoundStateName(SniperRoundState state) noexcept;

// The movement latch is armed only while a session is active, the training player's input is
// bound and the round waits for the first movement key (ready); entering ready arms it, any
// other state disarms it.
constexpr bool SniperRoundArmsMovementLatch(bool session_active, bool input_bound,
                                            SniperRoundState state) noexcept {
    return session_active && input_bound && state == SniperRoundState::kReady;
}

// Whether the point path's crouch input stays armed on entering `state`: in the active round,
// and across a scheduled restart when it is armed and held for the next round; every other
// state disarms it.
constexpr bool SniperRoundKeepsCrouchInputArmed(SniperRoundState state, bool armed,
                                                bool held) noexcept {
    return state == SniperRoundState::kActive ||
           (state == SniperRoundState::kRestartScheduled && armed && held);
}

}  // namespace vorelix::sniper
