// What a recorded frame gives playback: the input frame applied to the bot's body, and the sniper
// AI control pair that says whether the recording or the bot aims and attacks.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include "content/replay/bot_replay_input_frame.h"
#include "unit/content/replay/bot_replay_fixture.h"

namespace vorelix::training {
namespace {

TEST(BotReplayInputFrameTest, TheBodyTurnsByYawAloneAndTheMovementValuesKeepTheirOrder) {
    BotReplayFrame frame = test::MakeTestFrame(3, 2, 1);
    frame.viewRotation = {1.5F, 89.75F, -2.25F};
    frame.absVelocity = {250.0F, -12.75F, 3.5F};
    frame.baseVelocity = {0.125F, 0.25F, -0.5F};
    frame.movementInput = {
        1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F, {7.0F, 8.0F, 9.0F}, {10.0F, 11.0F, 12.0F}};

    const BotReplayInputFrame input = BuildReplayInputFrame(frame);
    EXPECT_EQ(input.position, frame.position);
    EXPECT_EQ(input.bodyRotation, (BotReplayAngles{0.0F, 89.75F, 0.0F}));
    EXPECT_EQ(input.eyeAngles, frame.viewRotation);
    EXPECT_EQ(input.absVelocity, frame.absVelocity);
    EXPECT_EQ(input.baseVelocity, frame.baseVelocity);
    EXPECT_EQ(input.movementValues, (std::array<float, 12>{1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F, 7.0F,
                                                           8.0F, 9.0F, 10.0F, 11.0F, 12.0F}));
    // The command itself, with its lists, not a copy.
    EXPECT_EQ(input.userCmd, &frame.userCmd);
}

TEST(BotReplayInputFrameTest, TheSniperAiTakesRiflesAfterTheMarkersFrames) {
    // Speeds from the x and y velocity alone; z is large to show it does not count.
    const BotReplayVector speed25{15.0F, 20.0F, 400.0F};
    const BotReplayVector speed20{12.0F, -16.0F, 0.0F};
    const BotReplayVector speed15{-9.0F, 12.0F, -300.0F};
    const struct {
        const char* weapon;
        std::int32_t index;
        BotReplayVector velocity;
        std::pair<bool, bool> control;  // aim, attack from the recording
    } cases[] = {
        {"weapon_awp", 10, speed25, {true, true}},
        {"weapon_awp", 10, speed15, {true, false}},
        {"weapon_awp", 10, speed20, {true, false}},
        {"weapon_awp", 9, speed15, {true, true}},
        {"weapon_awp", 12, speed15, {false, false}},
        {"weapon_awp", 12, speed25, {false, true}},
        {"weapon_awp", -1, speed15, {true, true}},  // indices are signed
        {" WEAPON_SSG08\t", 20, speed15, {false, false}},
        {"weapon_ak47", 20, speed15, {false, false}},
        {"weapon_m4a1_silencer", 20, speed15, {false, false}},
        {"weapon_deagle", 20, speed15, {true, true}},
        {"weapon_knife", 20, speed15, {true, true}},
        {"", 20, speed15, {true, true}},
    };
    BotReplayRecording recording = test::MakeTestRecording(2, 0, 0);
    recording.sniperAi.emplace();
    recording.sniperAi->aimReleaseFrame = 12;
    recording.sniperAi->attackReleaseFrame = 10;
    BotReplayRecording unmarked = recording;
    unmarked.sniperAi.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.weapon << " at " << c.index);
        BotReplayFrame frame = test::MakeTestFrame(c.index, 0, 0, c.weapon);
        frame.absVelocity = c.velocity;
        EXPECT_EQ(recording.SniperAiControlAt(frame), c.control);
        EXPECT_EQ(unmarked.SniperAiControlAt(frame), std::make_pair(true, true));
    }
}

}  // namespace
}  // namespace vorelix::training
