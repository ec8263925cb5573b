#pragma once
// What one recorded frame puts into a bot's body: its place, body and eye rotation, velocities,
// the twelve movement values of its movement services and the recorded user command.
//
// The body turns only about the vertical axis, so its rotation carries the view's yaw alone; the
// eyes take the whole view rotation. The command is not copied: `userCmd` points into the frame,
// and is valid while that frame lives and stays where it is.
//
// Pure function; any thread.

#include <array>

#include "content/replay/bot_replay_recording.h"

namespace vorelix::training {

struct BotReplayInputFrame {
    BotReplayVector position;
    BotReplayAngles bodyRotation;  // (0, view yaw, 0)
    BotReplayAngles eyeAngles;
    BotReplayVector absVelocity;
    BotReplayVector baseVelocity;
    // CmdForwardMove, CmdLeftMove, CmdUpMove, ForwardMove, LeftMove, UpMove,
    // LastMovementImpulses (x, y, z), OldViewAngles (pitch, yaw, roll).
    std::array<float, 12> movementValues{};
    const BotReplayUserCmd* userCmd = nullptr;
};

BotReplayInputFrame BuildReplayInputFrame(const BotReplayFrame& frame) noexcept;

}  // namespace vorelix::training
