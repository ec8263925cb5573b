// The bot replay playback group on the simulated server: its count of active playbacks, a failed
// start that leaves the group as pruning left it, StopAll in creation order, the refusal of a
// group never prepared, and callbacks that start the next playback through the group while the
// service that called them is still running (StopAll, a tick's stop, a start's own note).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "training/services/bot_replay_playback_group.h"
#include "unit/training/services/sim/bot_replay_playback_sim_fixture.h"

namespace vorelix::training::replay_sim {
namespace {

// Adds two more bots and a prepared group to the playback fixture, so that several playbacks can
// run side by side. The inherited event list and stop callback see the services the group creates,
// because the group is given the same binding.
class PlaybackGroupTest : public BotReplayPlaybackSimTest {
  protected:
    void SetUp() override {
        BotReplayPlaybackSimTest::SetUp();
        for (const char* name : {"Second", "Third"}) {
            bots_.push_back(ServerPlayerSimTest::Join(name, 2, true));
        }
        // The fixture's own bot goes in front of the two joined here, so bots_[0] is bot_ and the
        // index follows the order of joining.
        bots_.insert(bots_.begin(), bot_);
        BotReplayPlaybackBinding binding = Binding();
        binding.defaultBotName = "VORELIX-SPRAY";
        group_.Prepare(binding);
        // Whatever the setup recorded is dropped, so a test sees only its own events.
        events_.clear();
    }

    bool StartOn(const players::PlayerRef& bot, const BotReplayRecording& recording,
                 std::string& error, bool source_gate = false) {
        BotReplayPlaybackStartRequest request = Request(recording, bot);
        request.sourceGate = source_gate;
        return group_.StartPlayback(request, error);
    }

    // The stop events alone, in order.
    Lines Stops() const {
        Lines stops;
        for (const std::string& event : events_) {
            if (event.rfind("stopped ", 0) == 0) {
                // Cuts off the last field after the final space, so that stops of different
                // playbacks compare equal by reason. Which bot stopped is lost here; the test of
                // the order reads it from the stop summary instead.
                stops.push_back(event.substr(0, event.rfind(' ')));
            }
        }
        return stops;
    }

    std::vector<players::sim_fixture::ServerPlayer> bots_;
    // Long enough to be played; WalkRecording(1) is refused as too short.
    const BotReplayRecording recording_ = WalkRecording(3);
};

TEST_F(PlaybackGroupTest, CountsStartsPrunesAndStopsInCreationOrder) {
    std::string error;
    ASSERT_TRUE(StartOn(bots_[0].ref, recording_, error, true)) << error;
    ASSERT_TRUE(StartOn(bots_[1].ref, recording_, error)) << error;
    ASSERT_TRUE(StartOn(bots_[2].ref, recording_, error)) << error;
    EXPECT_EQ(group_.CountActive(), 3U);
    EXPECT_EQ(group_.ServiceCount(), 3U);
    // The name is read from the second bot's controller on the server, which shows that the group
    // passed its default bot name on to the service it created.
    const std::array<char, 128> name = GetField<std::array<char, 128>>(
        bots_[1].controller, "CBasePlayerController", "m_iszPlayerName");
    EXPECT_STREQ(name.data(), "VORELIX-SPRAY");

    // The first bot's playback ends by itself; its service waits to be pruned.
    players_.EndSession(bots_[0].slot);
    Tick();
    EXPECT_EQ(group_.CountActive(), 2U);
    EXPECT_EQ(group_.ServiceCount(), 3U);

    // A failed start prunes first and takes its own service away again.
    const BotReplayRecording one = WalkRecording(1);
    // The second bot already has a playback running, and the refused start must not disturb it.
    // The services go from 3 to 2 by pruning the ended one, and the one made for this start is
    // removed again.
    EXPECT_FALSE(StartOn(bots_[1].ref, one, error));
    EXPECT_EQ(error, "Bot replay recording is too short.");
    EXPECT_EQ(group_.ServiceCount(), 2U);
    EXPECT_EQ(group_.CountActive(), 2U);

    events_.clear();
    group_.StopAll("round-ready");
    // Two stops and not three, because the first bot's playback had already ended before the
    // events were cleared.
    EXPECT_EQ(Stops(), (Lines{"stopped round-ready", "stopped round-ready"}));
    EXPECT_EQ(group_.CountActive(), 0U);
    EXPECT_EQ(group_.ServiceCount(), 0U);
}

TEST_F(PlaybackGroupTest, StopAllStopsEveryPlaybackInCreationOrder) {
    std::string error;
    std::vector<std::int32_t> order;
    // The slots are collected from the summaries, since the lines from Stops are the same for all
    // three playbacks.
    onStopped_ = [&order](const BotReplayPlaybackStopSummary& summary) {
        order.push_back(summary.session.bot.slot);
    };
    for (const auto& bot : bots_) {
        ASSERT_TRUE(StartOn(bot.ref, recording_, error)) << error;
    }
    group_.StopAll("round-ready");
    EXPECT_EQ(order, (std::vector<std::int32_t>{bots_[0].slot, bots_[1].slot, bots_[2].slot}));
    // Parentheses, not braces: this makes three copies of the line.
    EXPECT_EQ(Stops(), Lines(3, "stopped round-ready"));
    EXPECT_EQ(group_.ServiceCount(), 0U);
}

TEST_F(PlaybackGroupTest, AGroupNeverPreparedRefusesEveryStart) {
    BotReplayPlaybackGroup never;
    BotReplayPlaybackStartRequest request = Request(recording_, bot_.ref);
    std::string error;
    EXPECT_FALSE(never.StartPlayback(request, error));
    EXPECT_EQ(error, "Bot replay playback group is not ready.");
    EXPECT_EQ(never.ServiceCount(), 0U);
    // Asking for a service directly is refused in the same words, with a null result.
    EXPECT_EQ(never.CreateService(error), nullptr);
    EXPECT_EQ(error, "Bot replay playback group is not ready.");

    // Reset takes a prepared group back to the refusing state, so it needs Prepare before the next
    // start.
    group_.Reset();
    EXPECT_FALSE(group_.StartPlayback(request, error));
    EXPECT_EQ(error, "Bot replay playback group is not ready.");
}

TEST_F(PlaybackGroupTest, ACallbackMayStartTheNextPlaybackWhileItsServiceRuns) {
    // Each case starts the second bot's playback from a callback of the first one's service.
    enum class Trigger { kStopAll, kStall, kStartNote };
    for (const Trigger trigger : {Trigger::kStopAll, Trigger::kStall, Trigger::kStartNote}) {
        SCOPED_TRACE(static_cast<int>(trigger));
        group_.StopAll("reset");
        std::string error;
        bool started = false;
        const auto startNext = [&] {
            if (started) {
                return;
            }
            // Set before the nested start, because that start can raise the same note and come
            // back in here. Without it the callback would start playbacks from within itself.
            started = true;
            std::string nested;
            EXPECT_TRUE(StartOn(bots_[1].ref, recording_, nested)) << nested;
        };
        onStopped_ = [&](const BotReplayPlaybackStopSummary& summary) {
            // Only the first bot's stop starts the next playback; a stop of the second one must
            // not set off another.
            if (summary.session.bot.slot == bots_[0].slot) {
                startNext();
            }
        };
        if (trigger == Trigger::kStartNote) {
            // With the stop callback removed, the diagnostic note is the only thing left that can
            // start the second playback.
            onStopped_ = nullptr;
            BotReplayPlaybackBinding binding = Binding();
            BotReplayDiagnosticCallback note = [&](std::uint8_t, std::string_view code,
                                                   std::string_view) {
                if (code == "replay-bot-stop-disabled") {
                    startNext();
                }
            };
            binding.diagnostic = &note;
            group_.Prepare(binding);
            // The second playback starts inside this call, before it has returned. Both must be
            // active afterwards, so the nested start may neither prune nor replace the service
            // still being started.
            ASSERT_TRUE(StartOn(bots_[0].ref, recording_, error)) << error;
            EXPECT_EQ(group_.CountActive(), 2U);
            EXPECT_EQ(group_.ServiceCount(), 2U);
            // The group's binding holds the address of the local callback, so the ordinary binding
            // is put back before that callback goes out of scope.
            group_.Prepare(Binding());
            continue;
        }
        ASSERT_TRUE(StartOn(bots_[0].ref, recording_, error)) << error;
        if (trigger == Trigger::kStopAll) {
            // The second playback comes into being while the group is stopping the first. StopAll
            // must not sweep it up, which leaves one service, and that one active.
            group_.StopAll("round-ready");
            EXPECT_TRUE(started);
            EXPECT_EQ(group_.ServiceCount(), 1U) << "the playback started meanwhile stays";
            EXPECT_EQ(group_.CountActive(), 1U);
        } else {
            // The ticks run just to the stall limit, so the first playback stops on the last of
            // them. The second one starts only then and has no stall behind it.
            Tick(BotReplayPlaybackService::kStallTickLimit);
            EXPECT_TRUE(started);
            EXPECT_EQ(group_.CountActive(), 1U);
            EXPECT_EQ(group_.ServiceCount(), 2U) << "the stalled service was running: kept";
            // The count stays at 2 because two changes cancel out: the stalled service is pruned
            // and the third bot's is added.
            ASSERT_TRUE(StartOn(bots_[2].ref, recording_, error)) << error;
            EXPECT_EQ(group_.ServiceCount(), 2U) << "a later start prunes it";
        }
    }
}

}  // namespace
}  // namespace vorelix::training::replay_sim
