/*
 * Flattens one recorded frame by plain copies, with no allocation, scaling or range check.
 */
#include "content/replay/bot_replay_input_frame.h"

namespace vorelix::training {

BotReplayInputFrame BuildReplayInputFrame(const BotReplayFrame& frame) noexcept {
    const BotReplayMovementInput& movement = frame.movementInput;
    BotReplayInputFrame input;
    input.position = frame.position;
    input.bodyRotation = {0.0F, frame.viewRotation.yaw, 0.0F};
    input.eyeAngles = frame.viewRotation;
    input.absVelocity = frame.absVelocity;
    input.baseVelocity = frame.baseVelocity;
    // Position is the only link to a field: index 3 is ForwardMove, 9 the old pitch. Keep the
    // order in step with the header.
    input.movementValues = {movement.CmdForwardMove,
                            movement.CmdLeftMove,
                            movement.CmdUpMove,
                            movement.ForwardMove,
                            movement.LeftMove,
                            movement.UpMove,
                            movement.LastMovementImpulses.x,
                            movement.LastMovementImpulses.y,
                            movement.LastMovementImpulses.z,
                            movement.OldViewAngles.pitch,
                            movement.OldViewAngles.yaw,
                            movement.OldViewAngles.roll};
    // A temporary frame would bind to the parameter and leave this pointer dangling after the
    // call's full expression.
    input.userCmd = &frame.userCmd;
    return input;
}

}  // namespace vorelix::training
