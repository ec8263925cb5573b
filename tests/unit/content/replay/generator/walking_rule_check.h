#pragma once
// Whether a recording is what the game's walking rule makes of its own commands, frame to frame.

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "content/replay/bot_replay_recording.h"
#include "engine/walk/walk_move.h"

namespace vorelix::content {

// Each frame's command given to the walking rule from the frame's position and velocity gives
// the next frame's, exactly: what the game does with a bot that sends the frames' commands.
inline void ExpectTheWalkingRuleMovesFrameToFrame(const training::BotReplayRecording& recording) {
    ASSERT_FALSE(recording.frames.empty());
    const training::BotReplayFrame& first = recording.frames.front();
    movement::WalkMotion motion{{first.position.x, first.position.y, first.position.z},
                                {first.absVelocity.x, first.absVelocity.y, first.absVelocity.z},
                                std::nullopt};
    for (const training::BotReplayFrame& frame : recording.frames) {
        SCOPED_TRACE(frame.index);
        ASSERT_EQ(motion.origin,
                  (std::array<float, 3>{frame.position.x, frame.position.y, frame.position.z}));
        ASSERT_EQ(motion.velocity, (std::array<float, 3>{frame.absVelocity.x, frame.absVelocity.y,
                                                         frame.absVelocity.z}));
        const training::BotReplayUserCmd& cmd = frame.userCmd;
        motion = movement::WalkMove::Step(motion,
                                          {cmd.cmdForwardMove, cmd.cmdLeftMove,
                                           cmd.commandViewAngles.yaw, (cmd.buttons0 & 0x2) != 0},
                                          1.0F / 64.0F);
    }
}

}  // namespace vorelix::content
