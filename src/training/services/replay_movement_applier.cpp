/*
 * Applies a recorded frame to a bot through the PlayerService in up to three writes: pose with
 * velocities, view angles, and movement values. Small converters turn the recording's vectors,
 * angles and flat value array into the player types those writes take. The caller must set
 * movementServices first, since a null pointer ends the call before any write.
 */
#include "training/services/replay_movement_applier.h"

#include "players/player_motion.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"

namespace vorelix::training {
namespace {

players::PlayerVector ApplierVector(const BotReplayVector& value) noexcept {
    return {value.x, value.y, value.z};
}

players::PlayerVector ApplierAngles(const BotReplayAngles& value) noexcept {
    return {value.pitch, value.yaw, value.roll};
}

}  // namespace

// The mapping is by position, so the recording must fill movementValues in this order: 0 to 2
// command moves, 3 to 5 moves, 6 to 8 impulses, 9 to 11 old view angles.
players::MovementReplayState ReplayMovementState(const BotReplayInputFrame& frame) noexcept {
    const auto& v = frame.movementValues;
    players::MovementReplayState state;
    state.cmdForwardMove = v[0];
    state.cmdLeftMove = v[1];
    state.cmdUpMove = v[2];
    state.forwardMove = v[3];
    state.leftMove = v[4];
    state.upMove = v[5];
    state.lastMovementImpulses = {v[6], v[7], v[8]};
    state.oldViewAngles = {v[9], v[10], v[11]};
    return state;
}

std::string_view ReplayModeName(std::uint8_t mode) noexcept {
    switch (mode) {
        case kReplayModeAuthoritative:
            return "authoritative";
        case kReplayModeInputDrivenSmooth:
            return "input-driven-smooth";
        default:
            return "unknown";
    }
}

bool ReplayMovementApplier::ApplyReplayFrameToMovementServices(
    players::PlayerService& players, const players::PlayerRef& bot,
    const BotReplayInputFrame& frame, std::string& error, bool aim_from_recording,
    bool /*attack_from_recording*/) noexcept {
    error.clear();
    // Each attempt ends as one success or one failure, decided by the pose write alone.
    ++applyAttempts;
    if (movementServices == nullptr) {
        ++applyFailures;
        runtime::AssignErrorView(error, "Replay frame apply requires MovementServices.");
        return false;
    }
    const players::PlayerIdentity identity = players::IdentityOf(bot);
    std::string step;
    const bool applied = players.ApplyReplayFrame(
        identity, movementServices, ApplierVector(frame.position), ApplierVector(frame.absVelocity),
        ApplierVector(frame.baseVelocity), step);
    if (applied) {
        ++applySuccesses;
    } else {
        ++applyFailures;
        runtime::AssignErrorView(error, step);
    }
    // The view is written even after a failed pose; the error.empty() test only protects the
    // earlier text.
    if (aim_from_recording && !players.SetViewAngles(bot, ApplierAngles(frame.eyeAngles), step) &&
        error.empty()) {
        runtime::AssignErrorView(error, step);
    }
    if (!players.WriteMovementInput(movementServices, ReplayMovementState(frame),
                                    aim_from_recording, step)) {
        // Counted apart from applyFailures: a good pose with a failed input write adds one to
        // applySuccesses and one here, and returns true with error filled.
        ++movementInputWriteFailures;
        runtime::AssignErrorIfEmpty(error, step);
    }
    return applied;
}

}  // namespace vorelix::training
