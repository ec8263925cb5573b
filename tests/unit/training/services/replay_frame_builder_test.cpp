// A user command and the pawn's reads as a replay frame: every field of the command in its place
// (the lists replaced, not appended to), the view in both places the playback reads it, the
// movement input as read or, unread, the command's moves.

#include <gtest/gtest.h>

#include "training/services/replay_frame_builder.h"

namespace vorelix::training {
namespace {

movement::BotReplayUserCmd DistinctCommand() {
    movement::BotReplayUserCmd command;
    command.buttons = {0x8, 0x21, 0x400};
    command.forwardMove = 0.5F;
    command.leftMove = -0.25F;
    command.upMove = 0.125F;
    command.impulse = 101;
    command.randomSeed = 7;
    command.mouseDx = -3;
    command.mouseDy = 4;
    command.consumedServerAngleChanges = 9;
    command.commandFlags = 2;
    command.attack1StartHistoryIndex = 1;
    command.attack2StartHistoryIndex = 0;
    command.viewAngles = {-10.0F, 135.0F, 0.5F};
    command.inputHistory = {{{1.0F, 2.0F, 3.0F}, {4.0F, 5.0F, 6.0F}, 0.25F, 0.75F},
                            {{7.0F, 8.0F, 9.0F}, {10.0F, 11.0F, 12.0F}, 0.5F, 0.125F}};
    command.subtickMoves = {{0x1, true, 0.3F, 0.1F, 0.2F, 0.4F, 0.6F},
                            {0x8, false, 0.9F, -1.0F, 0.0F, 0.0F, -0.5F}};
    return command;
}

TEST(ReplayFrameBuilderTest, TheCommandAndReadsLandInTheirFields) {
    const movement::BotReplayUserCmd command = DistinctCommand();
    const players::MovementReplayState movement{
        1.0F, 2.0F, 3.0F, 250.0F, -125.0F, 0.0F, {4.0F, 5.0F, 6.0F}, {7.0F, 8.0F, 9.0F}};
    BotReplayFrame frame;
    frame.index = 41;
    frame.activeWeaponDesignerName = "weapon_knife";
    // Storage left from another frame is replaced.
    frame.userCmd.subtickMoves.resize(5);
    frame.userCmd.inputHistory.resize(3);
    BuildReplayFrame(
        command,
        {{100.0F, 200.0F, 300.0F}, {10.0F, 20.0F, 30.0F}, {-1.0F, -2.0F, -3.0F}, &movement}, frame);

    BotReplayFrame expected;
    expected.index = 41;
    expected.activeWeaponDesignerName = "weapon_knife";
    expected.position = {100.0F, 200.0F, 300.0F};
    expected.viewRotation = {-10.0F, 135.0F, 0.5F};
    expected.absVelocity = {10.0F, 20.0F, 30.0F};
    expected.baseVelocity = {-1.0F, -2.0F, -3.0F};
    BotReplayUserCmd& cmd = expected.userCmd;
    cmd.buttons0 = 0x8;
    cmd.buttons1 = 0x21;
    cmd.buttons2 = 0x400;
    cmd.cmdForwardMove = 0.5F;
    cmd.cmdLeftMove = -0.25F;
    cmd.cmdUpMove = 0.125F;
    cmd.cmdImpulse = 101;
    cmd.cmdRandomSeed = 7;
    cmd.cmdMouseDx = -3;
    cmd.cmdMouseDy = 4;
    cmd.cmdConsumedServerAngleChanges = 9;
    cmd.cmdFlags = 2;
    cmd.attack1StartHistoryIndex = 1;
    cmd.attack2StartHistoryIndex = 0;
    cmd.commandViewAngles = {-10.0F, 135.0F, 0.5F};
    cmd.inputHistory = {{{1.0F, 2.0F, 3.0F}, {4.0F, 5.0F, 6.0F}, 0.25F, 0.75F},
                        {{7.0F, 8.0F, 9.0F}, {10.0F, 11.0F, 12.0F}, 0.5F, 0.125F}};
    cmd.subtickMoves = {{0x1, true, 0.3F, 0.1F, 0.2F, 0.4F, 0.6F},
                        {0x8, false, 0.9F, -1.0F, 0.0F, 0.0F, -0.5F}};
    expected.movementInput = {
        1.0F, 2.0F, 3.0F, 250.0F, -125.0F, 0.0F, {4.0F, 5.0F, 6.0F}, {7.0F, 8.0F, 9.0F}};
    EXPECT_EQ(frame, expected);
}

// Unread, the movement input is the command's three moves, in both its places, and nothing
// else of an earlier read stays.
TEST(ReplayFrameBuilderTest, AnUnreadMovementInputTakesTheCommandsMoves) {
    const movement::BotReplayUserCmd command = DistinctCommand();
    BotReplayFrame frame;
    frame.movementInput.LastMovementImpulses = {1.0F, 1.0F, 1.0F};
    frame.movementInput.OldViewAngles = {2.0F, 2.0F, 2.0F};
    BuildReplayFrame(command, {}, frame);
    const BotReplayMovementInput expected{0.5F, -0.25F, 0.125F, 0.5F, -0.25F, 0.125F, {}, {}};
    EXPECT_EQ(frame.movementInput, expected);
}

}  // namespace
}  // namespace vorelix::training
