// The bot replay playback service on the simulated server: its refusals, what a start does to
// the bot and the session it builds (frame zero applied, or held for a grenade or the source),
// stop and replace with their callbacks, the final crouch of a completed playback, the per-tick
// task's watchdog and gates, the readiness of the initial grenade, early engagement, and how a
// frame is put onto the bot.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "content/replay/bot_replay_input_frame.h"
#include "players/player_motion.h"
#include "training/services/bot_replay_playback_service.h"
#include "unit/runtime/log_capture.h"
#include "unit/training/services/sim/bot_replay_playback_sim_fixture.h"

namespace vorelix::training::replay_sim {
namespace {

using PlaybackTest = BotReplayPlaybackSimTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST_F(PlaybackTest, RefusalsLeaveTheServiceAsItWas) {
    const BotReplayRecording two = WalkRecording(2);
    const BotReplayRecording one = WalkRecording(1);
    BotReplayPlaybackService unbound;
    const players::PlayerRef stale{bot_.slot, bot_.ref.sessionId + 99};
    struct Case {
        const char* label;
        BotReplayPlaybackService* service;
        const players::PlayerRef* bot;
        const BotReplayRecording* recording;
        const char* error;
    };
    const Case cases[] = {
        {"unbound", &unbound, &bot_.ref, &two, "Bot replay playback service is not ready."},
        {"no bot", &service_, nullptr, &two, "Bot replay playback requires a bot and recording."},
        {"no recording", &service_, &bot_.ref, nullptr,
         "Bot replay playback requires a bot and recording."},
        {"human", &service_, &owner_.ref, &two, "Bot replay playback requires a live bot."},
        {"stale bot", &service_, &stale, &two, "Bot replay playback requires a live bot."},
        {"one frame", &service_, &bot_.ref, &one, "Bot replay recording is too short."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BotReplayPlaybackStartRequest request = Request(two, bot_.ref);
        request.bot = c.bot;
        request.recording = c.recording;
        const std::uint64_t serial = c.service->PlaybackSerial();
        std::string error = "stale";
        EXPECT_FALSE(c.service->StartPlayback(request, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(c.service->IsActive());
        EXPECT_EQ(c.service->PlaybackSerial(), serial);
    }
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(engine_->Console().Commands().empty());

    std::string error;
    EXPECT_FALSE(unbound.PrepareBot(bot_.ref, two, error));
    EXPECT_EQ(error, "Bot replay playback service is not ready.");
    EXPECT_FALSE(service_.PrepareBot(owner_.ref, two, error));
    EXPECT_EQ(error, "Bot replay preparation requires a live bot.");
    EXPECT_TRUE(service_.PrepareBot(bot_.ref, WalkRecording(0), error)) << error;

    // Two frames are enough.
    EXPECT_TRUE(Start(two));
}

TEST_F(PlaybackTest, AStartNamesArmsAndPosesTheBotAndBuildsTheSession) {
    const BotReplayRecording recording = WalkRecording(3);
    // The start's own stop ("replace") raises the serial too.
    const std::uint64_t generation = service_.PlaybackSerial() + 2;
    ASSERT_TRUE(Start(recording));

    const std::array<char, 128> name = GetField<std::array<char, 128>>(
        bot_.controller, "CBasePlayerController", "m_iszPlayerName");
    EXPECT_STREQ(name.data(), "VORELIX-REPLAY");
    EXPECT_EQ(GetField<std::int32_t>(bot_.pawn, "CBaseEntity", "m_iHealth"), 100);
    EXPECT_EQ(GetField<std::int32_t>(bot_.pawn, "CCSPlayerPawn", "m_ArmorValue"), 100);
    EXPECT_EQ(Read<std::uint8_t>(Memory(bot_.pawn) + Offset("CBaseModelEntity", "m_Collision"),
                                 "CCollisionProperty", "m_CollisionGroup"),
              5);
    EXPECT_EQ(engine_->Console().Commands(), (Lines{"bot_stop 0\n"}));
    std::string error;
    players::PlayerVector position{};
    ASSERT_TRUE(players_.GetPosition(bot_.ref, position, error)) << error;
    EXPECT_EQ(position, (players::PlayerVector{100.0F, 200.0F, 0.0F}));
    EXPECT_EQ(events_, (Lines{"diag 1 replay-bot-stop-disabled replay-start",
                              "diag 2 replay-playback-start demo"}));

    ASSERT_TRUE(service_.IsActive());
    const BotReplayPlaybackSession& session = *service_.Session();
    void* services = nullptr;
    ASSERT_TRUE(players_.GetMovementServices(bot_.ref, services, error)) << error;
    EXPECT_EQ(session.bot.slot, bot_.slot);
    EXPECT_EQ(session.bot.userId, -1);
    EXPECT_EQ(session.bot.sessionId, bot_.ref.sessionId);
    EXPECT_EQ(session.owner.slot, owner_.slot);
    EXPECT_EQ(session.owner.sessionId, owner_.ref.sessionId);
    EXPECT_EQ(session.botTeam, 2);
    EXPECT_EQ(session.recording, recording);
    ASSERT_EQ(session.existingBots.size(), 1U);
    EXPECT_EQ(session.existingBots[0], owner_.ref);
    EXPECT_EQ(session.generation, generation);
    EXPECT_EQ(service_.PlaybackSerial(), generation);
    EXPECT_EQ(session.frameCursor, 0U);
    EXPECT_EQ(session.movementApplier.mode, kReplayModeInputDrivenSmooth);
    EXPECT_EQ(session.movementApplier.movementServices, services);
    EXPECT_EQ(service_.MovementServices(), services);
    EXPECT_EQ(session.movementApplier.cachedFrameIndex, std::optional<std::uint64_t>(0));
    EXPECT_EQ(session.movementApplier.applyAttempts, 1U);
    EXPECT_EQ(session.movementApplier.applySuccesses, 1U);
    EXPECT_EQ(session.inputStatistics.frameZeroApplications, 1U);
    EXPECT_FALSE(session.awaitingInitialWeapon);
    EXPECT_EQ(session.preparedBot.serial, static_cast<std::int64_t>(generation));
    EXPECT_EQ(session.preparedBot.bot.slot, bot_.slot);
    EXPECT_FALSE(session.preparedBot.sourceGateArmed);
    EXPECT_EQ(session.weaponStageNeutralCommand.commandViewAngles,
              (BotReplayAngles{10.0F, 90.0F, 0.0F}));
    EXPECT_EQ(session.weaponStageNeutralCommand.attack1StartHistoryIndex, -1);
    EXPECT_NE(service_.TickTaskId(), 0U);

    // Without an engine service there is no "bot_stop 0" and no note of it.
    service_.Prepare(Binding(false));
    events_.clear();
    ASSERT_TRUE(Start(recording));
    EXPECT_EQ(engine_->Console().Commands().size(), 1U);
    EXPECT_EQ(events_, (Lines{"diag 2 replay-playback-start demo"}));
}

}  // namespace
}  // namespace vorelix::training::replay_sim
