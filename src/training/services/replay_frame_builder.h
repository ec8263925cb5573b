#pragma once
// The replay frame of one user command of a recorded player: what was read of his pawn and the
// command turned into the frame a bot replays. The frame's index and weapon are the recorder's.
//
// Pure; any thread.

#include "content/replay/bot_replay_recording.h"
#include "engine/usercmd/user_cmd.h"
#include "players/player_motion.h"
#include "players/player_view.h"

namespace vorelix::training {

// What was read of the pawn for the command. `movement` is null when the movement input could
// not be read: the command's forward, left and up moves then stand in for it.
struct ReplayFrameReads {
    players::PlayerVector position{};
    players::PlayerVector absVelocity{};
    players::PlayerVector baseVelocity{};
    const players::MovementReplayState* movement = nullptr;
};

// Fills `frame`'s position, view (the command's view angles), velocities, command and movement
// input, reusing the storage of its command's lists; its index and weapon name stay as they are.
// Throws only std::bad_alloc.
void BuildReplayFrame(const movement::BotReplayUserCmd& command, const ReplayFrameReads& reads,
                      BotReplayFrame& frame);

}  // namespace vorelix::training
