/*
 * Builds one replay frame from a recorded user command and the values read from the player's pawn.
 * Position and velocities come from the pawn, while the view, buttons and moves come from the
 * command. The movement input is taken from the pawn when it could be read and from the command
 * otherwise. The frame may be a used one, so its lists are emptied and its fallback input is reset
 * before they are filled.
 */
#include "training/services/replay_frame_builder.h"

namespace vorelix::training {
namespace {

BotReplayVector ReplayFrameVector(const players::PlayerVector& v) noexcept {
    return {v[0], v[1], v[2]};
}

BotReplayAngles ReplayFrameAngles(const std::array<float, 3>& v) noexcept {
    return {v[0], v[1], v[2]};
}

}  // namespace

// The scalar values are set before the lists are reserved. If a reserve throws, the frame is a mix
// of new and old content and should not be used.
void BuildReplayFrame(const movement::BotReplayUserCmd& command, const ReplayFrameReads& reads,
                      BotReplayFrame& frame) {
    frame.position = ReplayFrameVector(reads.position);
    frame.viewRotation = ReplayFrameAngles(command.viewAngles);
    frame.absVelocity = ReplayFrameVector(reads.absVelocity);
    frame.baseVelocity = ReplayFrameVector(reads.baseVelocity);

    BotReplayUserCmd& to = frame.userCmd;
    to.buttons0 = command.buttons[0];
    to.buttons1 = command.buttons[1];
    to.buttons2 = command.buttons[2];
    to.cmdForwardMove = command.forwardMove;
    to.cmdLeftMove = command.leftMove;
    to.cmdUpMove = command.upMove;
    to.cmdImpulse = command.impulse;
    to.cmdRandomSeed = command.randomSeed;
    to.cmdMouseDx = command.mouseDx;
    to.cmdMouseDy = command.mouseDy;
    to.cmdConsumedServerAngleChanges = command.consumedServerAngleChanges;
    to.cmdFlags = command.commandFlags;
    to.attack1StartHistoryIndex = command.attack1StartHistoryIndex;
    to.attack2StartHistoryIndex = command.attack2StartHistoryIndex;
    // Copies the view set above, so the frame and its command carry the same angles.
    to.commandViewAngles = frame.viewRotation;
    // Clearing keeps the vector's capacity, so a reused frame allocates only when a command has
    // more entries than it has room for.
    to.inputHistory.clear();
    to.inputHistory.reserve(command.inputHistory.size());
    for (const movement::UserCmdInputHistoryEntry& entry : command.inputHistory) {
        to.inputHistory.push_back({ReplayFrameAngles(entry.viewAngles),
                                   ReplayFrameVector(entry.shootPosition), entry.renderTickFraction,
                                   entry.playerTickFraction});
    }
    to.subtickMoves.clear();
    to.subtickMoves.reserve(command.subtickMoves.size());
    for (const movement::UserCmdSubtickMove& move : command.subtickMoves) {
        to.subtickMoves.push_back({move.button, move.pressed, move.when, move.forwardDelta,
                                   move.leftDelta, move.pitchDelta, move.yawDelta});
    }

    BotReplayMovementInput& input = frame.movementInput;
    if (reads.movement != nullptr) {
        const players::MovementReplayState& state = *reads.movement;
        input.CmdForwardMove = state.cmdForwardMove;
        input.CmdLeftMove = state.cmdLeftMove;
        input.CmdUpMove = state.cmdUpMove;
        input.ForwardMove = state.forwardMove;
        input.LeftMove = state.leftMove;
        input.UpMove = state.upMove;
        input.LastMovementImpulses = ReplayFrameVector(state.lastMovementImpulses);
        input.OldViewAngles = ReplayFrameAngles(state.oldViewAngles);
    } else {
        // Without this reset, a reused frame would keep the previous LastMovementImpulses and
        // OldViewAngles, for which the command has no value here.
        input = {};
        input.CmdForwardMove = command.forwardMove;
        input.CmdLeftMove = command.leftMove;
        input.CmdUpMove = command.upMove;
        // One command value fills both fields: a forwardMove of 1 gives CmdForwardMove 1 and
        // ForwardMove 1.
        input.ForwardMove = command.forwardMove;
        input.LeftMove = command.leftMove;
        input.UpMove = command.upMove;
    }
}

}  // namespace vorelix::training
