// The replay recording on the simulated server: the ".record" words and the start's refusals,
// the frames the owner's commands append (the analysis window closed), the end's texts and the
// last recording it leaves (or keeps, for one frame), the cap at 19200 frames, the cancel and
// the owner's disconnection.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "nades/core/throws/replay_recorder.h"
#include "players/player_service.h"
#include "sim/server/sim_weapons.h"
#include "training/services/bot_replay_playback_service.h"
#include "unit/nades/core/nades_data_flow_fixture.h"
#include "user_command.pb.h"

namespace vorelix::nades::data_flow::replay_recorder {
namespace {

constexpr std::string_view kStarted = "[Nades] Recording started. Type .record end to save it.";
constexpr std::string_view kAlreadyActive = "[Nades] A recording is already in progress.";
constexpr std::string_view kNotActive = "[Nades] No recording is currently active.";
constexpr std::string_view kTooShort = "[Nades] Recording was too short and was discarded.";
constexpr std::string_view kCancelled = "[Nades] Recording cancelled.";
constexpr std::string_view kUsage =
    "[Nades] Usage: .record start, .record end, .record cancel, .record save [--clean] [name], "
    ".replay [name], .replay stop.";
// As the fixture's "de" bundle names the sentence of this key of its own.
constexpr std::string_view kMustBeAlive = "[Nades] mustBeAlive";
constexpr std::string_view kPlaybackActive =
    "[Nades] Replay is already active. Type .replay stop to stop it.";
constexpr std::uint64_t kForwardButton = 0x8;

// A chat line as the client shows it.
Lines Told(std::string_view text) {
    return {" " + std::string(text)};
}

std::string StoppedText(std::size_t frames, std::string_view seconds,
                        const training::BotReplayRecording& recording) {
    return "[Nades] Recording saved: " + std::to_string(frames) + " frames, " +
           std::string(seconds) + "s, approx " +
           training::FormatByteSize(recording.EstimateMemoryBytes()) +
           ". Type .replay to play it with a bot.";
}

// A running session with a living human on CT bound as the training player; throws are not
// analysed (no debug mode, no capture armed), so only a recording reads his commands.
class NadesReplayRecorderSimTest : public NadesDataFlowSimTest {
  protected:
    void SetUp() override {
        NadesDataFlowSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        StartSession();
        trainee_ = JoinBoundTrainee();
        SpeakReplayKeyNames();
    }

    // Says `text` as `player`: what he was told.
    Lines Say(const players::PlayerRef& player, std::string_view text) {
        const std::size_t mark = ChatMark();
        EXPECT_TRUE(
            commands_.DispatchChat(commands::ChatMessage{players::IdentityOf(player), false, text}))
            << text;
        return ChatTo(player, mark);
    }

    // The bound pawn's next command, as the server runs it; without a message it cannot be read.
    void Command(std::uint64_t buttons, float forward = 0.0F, bool readable = true) {
        message_.Clear();
        message_.mutable_base()->mutable_buttons_pb()->set_buttonstate1(buttons);
        message_.mutable_base()->set_forwardmove(forward);
        message_.mutable_base()->mutable_viewangles()->set_x(5.0F);
        message_.mutable_base()->mutable_viewangles()->set_y(90.0F);
        // Parts a throw sample does not read, which a frame keeps.
        message_.mutable_base()->set_upmove(0.5F);
        message_.mutable_base()->set_mousedx(-7);
        message_.set_attack1_start_history_index(0);
        message_.add_input_history()->set_render_tick_fraction(0.25F);
        movement::UserCmdSnapshot snapshot;
        snapshot.message = readable ? &message_ : nullptr;
        snapshot.commandNumber = ++commandNumber_;
        snapshot.buttons = {buttons, 0, 0};
        const std::uint64_t pawn = Access::Context(*module_).trainingPlayer.pawn;
        if (module_->WantsUserCmdSnapshot(pawn)) {
            module_->ObserveUserCmdSnapshot(pawn, snapshot);
        }
    }

    // `count` readable commands.
    void Commands(int count) {
        for (int i = 0; i < count; ++i) {
            Command(0);
        }
    }

    void MoveTo(const players::PlayerRef& player, float x) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(player.slot, {x, 50.0F, 0.0F}, nullptr, error))
            << error;
    }

    ReplayRecorder& Recorder() { return Access::Recorder(*module_); }
    const std::optional<training::BotReplayRecording>& Last() { return Recorder().LastRecording(); }

    players::PlayerRef trainee_;
    std::int32_t commandNumber_ = 0;
    CUserCmdMessage message_;
};

// ---- The words and the start ----------------------------------------------------------------

// The first word alone chooses, in any letter case; a word that only begins with a known one,
// or none, gets the usage; nothing recording, end and cancel answer as their state says.
TEST_F(NadesReplayRecorderSimTest, RecordWordsChooseTheActionIgnoringCase) {
    const struct {
        std::string_view line;
        std::optional<std::string_view> reply;  // none: no reply at all
        bool recordingAfter;
    } steps[] = {
        {".record", kUsage, false},
        {".record dance start", kUsage, false},
        {".record saveit walk", kUsage, false},
        {".record startnow", kUsage, false},
        {".record cancel", std::nullopt, false},
        {".record END", kNotActive, false},
        {".record START", kStarted, true},
        {".record begin", kAlreadyActive, true},
        {".record Finish", kTooShort, false},
        {".record Begin", kStarted, true},
        {".record CANCEL", kCancelled, false},
        {".record start", kStarted, true},
        {".record stop", kTooShort, false},
    };
    for (const auto& step : steps) {
        const Lines told = Say(trainee_, step.line);
        if (step.reply.has_value()) {
            EXPECT_EQ(told, Told(*step.reply)) << step.line;
        } else {
            EXPECT_TRUE(told.empty()) << step.line;
        }
        EXPECT_EQ(Recorder().IsRecording(), step.recordingAfter) << step.line;
    }
    EXPECT_FALSE(Last().has_value());
    // The cancel with nothing recording left no line either.
    EXPECT_EQ(LinesWith("recording cancelled reason=chat-cancel frames=0").size(), 1U);
}

// A recording in progress (whoever's), a replay bot playing, a dead player and a bot cannot
// start one; nothing changes.
TEST_F(NadesReplayRecorderSimTest, StartIsRefusedWhileBusyAndForDeadPlayersAndBots) {
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    const players::PlayerRef bot = JoinSpawned("VORELIX-REPLAY", true, 2);
    std::string error;

    // Only the training player's chat lines are his commands; the host's hotkey path starts one
    // for another player.
    std::size_t mark = ChatMark();
    Recorder().StartReplayRecording(other);
    ASSERT_EQ(ChatTo(other, mark), Told(kStarted));
    EXPECT_EQ(Say(trainee_, ".record start"), Told(kAlreadyActive));
    // Not his recording: the end is refused and the recording goes on.
    EXPECT_EQ(Say(trainee_, ".record end"), Told(kAlreadyActive));
    ASSERT_TRUE(Recorder().IsRecording());
    EXPECT_EQ(Recorder().ActiveRecording()->owner.slot, other.slot);
    mark = ChatMark();
    module_->EndReplayRecording(players::IdentityOf(trainee_));
    EXPECT_EQ(ChatTo(trainee_, mark), Told(kAlreadyActive));
    EXPECT_TRUE(Recorder().IsRecording());
    Recorder().CancelReplayRecording("test", false);

    // A replay bot playing.
    training::BotReplayRecording recording;
    recording.map = "de_dust2";
    recording.frames.resize(2);
    training::BotReplayPlaybackStartRequest request;
    request.bot = &bot;
    request.recording = &recording;
    request.reason = "test";
    ASSERT_TRUE(Access::ReplayPlaybackService(*module_).StartPlayback(request, error)) << error;
    EXPECT_EQ(Say(trainee_, ".record start"), Told(kPlaybackActive));
    EXPECT_FALSE(Recorder().IsRecording());
    Access::ReplayPlaybackService(*module_).Reset();

    // A bot, through the host's hotkey path, and a dead player.
    EXPECT_FALSE(module_->StartReplayRecording(players::IdentityOf(bot)));
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    EXPECT_EQ(Say(trainee_, ".record start"), Told(kMustBeAlive));
    EXPECT_FALSE(Recorder().IsRecording());
    EXPECT_TRUE(LinesWith("recording started").size() == 1U);
}

// ---- The frames -----------------------------------------------------------------------------

// The owner walking with no analysis window: each readable command becomes the next frame with
// his position, the whole command, his movement input and his weapon (read again when another is
// taken); an unreadable one is logged,
// counted and skipped. The end reports the frames, their seconds and size and keeps them as the
// last recording of the map, with no team.
TEST_F(NadesReplayRecorderSimTest, WalkingCommandsBecomeFramesOfTheLastRecording) {
    ASSERT_FALSE(Access::LiveCapture(*module_).Window().has_value());
    ASSERT_EQ(Say(trainee_, ".record start"), Told(kStarted));
    void* services = nullptr;
    std::string error;
    ASSERT_TRUE(players_.GetMovementServices(trainee_, services, error)) << error;
    Write<float>(services, "CPlayer_MovementServices", "m_flForwardMove", 250.0F);
    // A knife in hand, then a grenade from the third frame on.
    const std::uint32_t pawn = engine_->Server().Players().Entities(trainee_.slot).pawn;
    sim::server::SimWeapons& arms = engine_->Server().Weapons();
    const std::uint32_t knife = arms.Give(pawn, "weapon_knife");
    const std::uint32_t smoke = arms.Give(pawn, "weapon_smokegrenade");
    ASSERT_TRUE(arms.Select(pawn, knife) || arms.ActiveWeapon(pawn) == knife);
    const std::array<float, 4> path = {100.0F, 110.0F, 120.0F, 130.0F};
    const std::array<std::string_view, 4> weapons = {"weapon_knife", "weapon_knife",
                                                     "weapon_smokegrenade", "weapon_smokegrenade"};
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i == 2) {
            ASSERT_TRUE(arms.Select(pawn, smoke));
        }
        MoveTo(trainee_, path[i]);
        Command(kForwardButton, 1.0F);
        if (i == 1) {
            Command(kForwardButton, 1.0F, false);
        }
    }
    EXPECT_EQ(Recorder().CaptureFailures(), 1U);
    EXPECT_EQ(LinesWith("[VORELIX] Nades replay nades-replay-usercmd-capture-failed: ").size(), 1U);
    ASSERT_TRUE(Recorder().IsRecording());
    ASSERT_EQ(Recorder().ActiveRecording()->frames.size(), path.size());

    const Lines told = Say(trainee_, ".record end");
    ASSERT_TRUE(Last().has_value());
    const training::BotReplayRecording& last = *Last();
    EXPECT_EQ(told, Told(StoppedText(4, "0.06", last)));
    EXPECT_FALSE(Recorder().IsRecording());
    EXPECT_EQ(last.playerName, "trainee");
    EXPECT_EQ(last.playerId, players_.GetUserId(trainee_));
    EXPECT_EQ(last.team, 0);
    EXPECT_EQ(last.map, "de_dust2");
    EXPECT_EQ(last.createdAtUnixMs, training::CurrentUnixTimeMilliseconds());
    for (std::size_t i = 0; i < last.frames.size(); ++i) {
        const training::BotReplayFrame& frame = last.frames[i];
        EXPECT_EQ(frame.index, static_cast<std::int32_t>(i));
        EXPECT_EQ(frame.position, (training::BotReplayVector{path[i], 50.0F, 0.0F})) << i;
        EXPECT_EQ(frame.viewRotation, (training::BotReplayAngles{5.0F, 90.0F, 0.0F})) << i;
        EXPECT_EQ(frame.userCmd.buttons0, kForwardButton) << i;
        EXPECT_EQ(frame.userCmd.cmdForwardMove, 1.0F) << i;
        EXPECT_EQ(frame.userCmd.cmdUpMove, 0.5F) << i;
        EXPECT_EQ(frame.userCmd.cmdMouseDx, -7) << i;
        EXPECT_EQ(frame.userCmd.attack1StartHistoryIndex, 0) << i;
        ASSERT_EQ(frame.userCmd.inputHistory.size(), 1U) << i;
        EXPECT_EQ(frame.userCmd.inputHistory[0].renderTickFraction, 0.25F) << i;
        EXPECT_EQ(frame.movementInput.ForwardMove, 250.0F) << i;
        EXPECT_EQ(frame.activeWeaponDesignerName, weapons[i]) << i;
    }
    EXPECT_EQ(LinesWith("[VORELIX] Nades replay recording finished frames=4 duration=0.06 "
                        "sizeEstimate=" +
                        std::to_string(last.EstimateMemoryBytes()))
                  .size(),
              1U);
}

// Two frames are enough (0.03 s); one is discarded and the earlier last recording stays.
TEST_F(NadesReplayRecorderSimTest, OneFrameIsDiscardedAndTwoAreKept) {
    ASSERT_EQ(Say(trainee_, ".record start"), Told(kStarted));
    Commands(2);
    ASSERT_TRUE(Last().has_value() == false);
    const Lines kept = Say(trainee_, ".record end");
    ASSERT_TRUE(Last().has_value());
    EXPECT_EQ(kept, Told(StoppedText(2, "0.03", *Last())));
    const training::BotReplayRecording earlier = *Last();

    ASSERT_EQ(Say(trainee_, ".record start"), Told(kStarted));
    Commands(1);
    EXPECT_EQ(Say(trainee_, ".record end"), Told(kTooShort));
    ASSERT_TRUE(Last().has_value());
    EXPECT_EQ(*Last(), earlier);
}

// The append that reaches 19200 frames ends the recording for its owner, as ".record end".
TEST_F(NadesReplayRecorderSimTest, TheRecordingEndsItselfAt19200Frames) {
    ASSERT_EQ(Say(trainee_, ".record start"), Told(kStarted));
    for (std::size_t i = 0; i + 1 < training::kBotReplayMaxFrames; ++i) {
        Recorder().AppendReplayFrame(training::BotReplayFrame{});
    }
    ASSERT_TRUE(Recorder().IsRecording());
    const std::size_t mark = ChatMark();
    Recorder().AppendReplayFrame(training::BotReplayFrame{});
    EXPECT_FALSE(Recorder().IsRecording());
    ASSERT_TRUE(Last().has_value());
    ASSERT_EQ(Last()->frames.size(), training::kBotReplayMaxFrames);
    EXPECT_EQ(Last()->frames.back().index, 19199);
    EXPECT_EQ(ChatTo(trainee_, mark), Told(StoppedText(19200, "300.00", *Last())));
}

// A frame whose building fails is taken back: the recording goes on from the frames before it.
TEST_F(NadesReplayRecorderSimTest, AFrameWhoseBuildingThrowsIsTakenBack) {
    ASSERT_EQ(Say(trainee_, ".record start"), Told(kStarted));
    Commands(2);
    const auto fill = [](training::BotReplayFrame& frame) {
        frame.activeWeaponDesignerName = "weapon_flashbang";
        frame.userCmd.subtickMoves.resize(3);
        throw std::bad_alloc();
    };
    EXPECT_THROW(Recorder().AppendReplayFrameInPlace(fill), std::bad_alloc);
    ASSERT_TRUE(Recorder().IsRecording());
    ASSERT_EQ(Recorder().ActiveRecording()->frames.size(), 2u);
    Recorder().AppendReplayFrameInPlace([](training::BotReplayFrame& frame) {
        frame.position = {1.0F, 2.0F, 3.0F};
    });
    const auto& frames = Recorder().ActiveRecording()->frames;
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames.back().index, 2);
    EXPECT_EQ(frames.back().position, (training::BotReplayVector{1.0F, 2.0F, 3.0F}));
    EXPECT_EQ(frames.back().activeWeaponDesignerName, "");
}

// ---- Cancel and disconnection ---------------------------------------------------------------

// ".record cancel" drops the frames and tells the owner; another player's disconnection leaves
// the recording alone, the owner's drops it without a word. The last recording is untouched.
TEST_F(NadesReplayRecorderSimTest, CancelAndTheOwnersDisconnectionDropTheRecording) {
    const players::PlayerRef other = JoinSpawned("other", false, 2);
    ASSERT_EQ(Say(trainee_, ".record start"), Told(kStarted));
    Commands(3);
    EXPECT_EQ(Say(trainee_, ".record cancel"), Told(kCancelled));
    EXPECT_FALSE(Recorder().IsRecording());
    EXPECT_EQ(
        LinesWith("[VORELIX] Nades replay recording cancelled reason=chat-cancel frames=3").size(),
        1U);

    ASSERT_EQ(Say(trainee_, ".record start"), Told(kStarted));
    Commands(2);
    module_->OnClientDisconnected(players::IdentityOf(other), 0);
    EXPECT_TRUE(Recorder().IsRecording());
    const std::size_t mark = ChatMark();
    module_->OnClientDisconnected(players::IdentityOf(trainee_), 0);
    EXPECT_FALSE(Recorder().IsRecording());
    EXPECT_TRUE(ChatTo(trainee_, mark).empty());
    EXPECT_EQ(LinesWith("[VORELIX] Nades replay recording cancelled reason=owner-disconnected "
                        "frames=2")
                  .size(),
              1U);
    EXPECT_FALSE(Last().has_value());
}

}  // namespace
}  // namespace vorelix::nades::data_flow::replay_recorder
