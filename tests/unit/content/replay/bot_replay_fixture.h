#pragma once
// Recordings made in code for the replay tests: every written field set to a value of its own,
// so that a member read into the wrong field or lost on the way shows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "content/replay/bot_replay_recording.h"

namespace vorelix::training::test {

// Frame `i` of a recording: numbers derived from `i`, `history` input-history entries and
// `subticks` subtick moves, the weapon named unless `weapon` is empty. The fields the reader
// rebuilds (commandViewAngles, CmdForwardMove/CmdLeftMove/CmdUpMove) already hold what it
// rebuilds, so a recording read back compares equal as a whole.
inline BotReplayFrame MakeTestFrame(std::int32_t i, std::size_t history, std::size_t subticks,
                                    std::string weapon = "weapon_awp") {
    const float f = static_cast<float>(i);
    BotReplayFrame frame;
    frame.index = i;
    frame.position = {100.5F + f, -200.25F - f, 64.03125F};
    frame.viewRotation = {1.5F, 90.0F - f * 0.1F, 0.0F};
    frame.absVelocity = {250.0F, -12.75F, 0.0F};
    frame.baseVelocity = {0.0F, 0.0F, -0.5F};
    BotReplayUserCmd& cmd = frame.userCmd;
    cmd.buttons0 = 1U + static_cast<std::uint64_t>(i);
    cmd.buttons1 = 8589934592ULL;  // above 32 bits
    cmd.buttons2 = 3;
    cmd.cmdForwardMove = 1.0F;
    cmd.cmdLeftMove = -0.5F;
    cmd.cmdUpMove = 0.25F;
    cmd.cmdImpulse = 101;
    cmd.cmdRandomSeed = -123456789 + i;
    cmd.cmdMouseDx = -3;
    cmd.cmdMouseDy = 4;
    cmd.cmdConsumedServerAngleChanges = 4000000000U;
    cmd.cmdFlags = 2;
    cmd.attack1StartHistoryIndex = history > 0 ? 0 : -1;
    cmd.attack2StartHistoryIndex = -1;
    cmd.commandViewAngles = frame.viewRotation;
    for (std::size_t h = 0; h < history; ++h) {
        const float g = static_cast<float>(h);
        cmd.inputHistory.push_back(
            {{1.25F + g, 2.5F, -3.0F}, {10.0F, 20.0F + g, 64.0F}, 0.125F * g, 0.3F});
    }
    for (std::size_t s = 0; s < subticks; ++s) {
        const float g = static_cast<float>(s);
        cmd.subtickMoves.push_back(
            {1ULL << (s % 40), s % 2 == 0, 0.1F * g, 0.5F, -0.5F, 0.01F * g, -0.02F});
    }
    BotReplayMovementInput& movement = frame.movementInput;
    movement.CmdForwardMove = cmd.cmdForwardMove;
    movement.CmdLeftMove = cmd.cmdLeftMove;
    movement.CmdUpMove = cmd.cmdUpMove;
    movement.ForwardMove = 450.0F;
    movement.LeftMove = -225.0F;
    movement.UpMove = 0.0F;
    movement.LastMovementImpulses = {1.0F, 0.0F, -1.0F};
    movement.OldViewAngles = {1.0F, 89.5F, 0.0F};
    frame.activeWeaponDesignerName = std::move(weapon);
    return frame;
}

// A recording of `frames` frames on de_mirage, without a marker.
inline BotReplayRecording MakeTestRecording(std::size_t frames, std::size_t history = 1,
                                            std::size_t subticks = 2) {
    BotReplayRecording recording;
    recording.playerId = 7;
    recording.playerName = "Recorder";
    recording.team = 3;
    recording.map = "de_mirage";
    recording.createdAtUnixMs = 1700000000123;
    recording.frames.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        recording.frames.push_back(MakeTestFrame(static_cast<std::int32_t>(i), history, subticks));
    }
    return recording;
}

}  // namespace vorelix::training::test
