// The command half of a bot replay playback on the simulated server: which frame each command
// gets and when the cursor moves, the smooth mode's drift and attack-edge corrections at their
// exact limits (and the authoritative mode's apply on every frame), the start gates' commands,
// the failures a command can meet, an engagement leaving the command alone, and the command's
// stage record.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "training/services/bot_replay_playback_service.h"
#include "unit/runtime/log_capture.h"
#include "unit/training/services/sim/bot_replay_playback_sim_fixture.h"

namespace vorelix::training::replay_sim {
namespace {

using UserCmdTest = BotReplayPlaybackSimTest;

// WalkRecording with each frame's forward move 10 * its index, so that a written command tells
// its frame.
BotReplayRecording NumberedRecording(std::size_t count) {
    BotReplayRecording recording = WalkRecording(count);
    // The factor keeps every written value exact in float: frame 2 carries 20, so the tests can
    // compare a command with EXPECT_EQ and need no tolerance.
    for (std::size_t i = 0; i < recording.frames.size(); ++i) {
        recording.frames[i].userCmd.cmdForwardMove = 10.0F * static_cast<float>(i);
    }
    return recording;
}

TEST_F(UserCmdTest, EachNewCommandTakesTheNextFrameAndARepeatTakesItsFrameAgain) {
    // Three frames are enough to walk the cursor through its whole range, 0 to 3, where 3 means
    // that no frame is left to consume.
    ASSERT_TRUE(Start(NumberedRecording(3)));
    struct Step {
        std::int32_t number;
        std::uint64_t frame;
        bool fresh;
        std::uint64_t next;
    };
    // The rows share one session, so each starts from the cursor the row before it left and the
    // order matters. Number 5 twice keeps frame 0, while number 0 moves on to frame 1 and then
    // frame 2. From cursor 3 every command gets frame 2 with newCommandFrame false, even when its
    // number, 6, has not been seen before.
    const Step steps[] = {
        {5, 0, true, 1},                     // the first command: frame 0
        {5, 0, false, 1},                    // run again: the same frame, the cursor stays
        {0, 1, true, 2},                     // unnumbered commands never reuse a frame
        {0, 2, true, 3},  {0, 2, false, 3},  // past the end: the last frame again
        {6, 2, false, 3}, {6, 2, false, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.number << " -> " << step.frame);
        const BotReplayUserCmdResult result = Command(step.number);
        EXPECT_TRUE(result.applied);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.frameIndex, std::optional<std::uint64_t>(step.frame));
        EXPECT_EQ(result.newCommandFrame, step.fresh);
        EXPECT_EQ(result.nextFrameIndex, step.next);
        EXPECT_EQ(result.commandNumber, static_cast<std::uint32_t>(step.number));
        // Checks the message itself and not just the result: a command served from frame 2 must
        // carry 20, also when the frame is a repeat.
        EXPECT_EQ(command_.base().forwardmove(), 10.0F * static_cast<float>(step.frame));
        EXPECT_EQ(command_.base().viewangles().y(), 90.0F);
    }
    const BotReplayPlaybackSession& session = *service_.Session();
    // Repeats count here as well: all seven rows apply and write their input, but only the three
    // rows marked fresh add a drift sample.
    EXPECT_EQ(session.inputStatistics.inputApplications, 7U);
    EXPECT_EQ(session.inputStatistics.inputMutationsApplied, 7U);
    EXPECT_EQ(session.inputStatistics.driftSamples, 3U) << "only new frames are measured";
    // The per-tick task completes the playback once every frame is played.
    Tick();
    // Cursor 3 alone did not end the session. The statistics have to be read before the Tick,
    // because the session is no longer active after it.
    EXPECT_FALSE(service_.IsActive());
    EXPECT_EQ(events_.back(), "completed complete");
}

TEST_F(UserCmdTest, TheSmoothModeCorrectsAtThirtyTwoUnitsOrTwoAtAnAttackEdge) {
    // A row describes two commands in a new session. The first sets the attack state that the
    // second is compared with, so an edge can only show on frame 1.
    struct Case {
        const char* label;
        std::uint64_t attack0;  // first button words of frames 0 and 1
        std::uint64_t attack1;
        float drift0;  // the bot's distance from frame 0, then frame 1, along +y
        float drift1;
        // Corrections made by the 32-unit limit alone. A correction on an attack edge is counted
        // in edgeCorrections instead, never in both.
        std::uint64_t driftCorrections;
        std::uint64_t edgeCorrections;
        // Counts changes of the attack state whether or not they led to a correction: the 1.9 case
        // has one edge and no correction.
        std::uint64_t edges;
        // The limit is inclusive in spite of the name: a drift of exactly 4 counts, and one of 2
        // does not.
        std::uint64_t overFour;
    };
    // Without an edge the bot is put on the frame from 32 units up; with one, from 2 units up. A
    // drift of 40 on an edge passes both limits and still counts once, as an edge correction. The
    // 1.9 row uses the raw bit 0x800 in place of kReplayAttack, and that change is an edge too.
    const Case cases[] = {
        {"hard snap at exactly 32", 0, 0, 0.0F, 32.0F, 1, 0, 0, 1},
        {"31.9 is left to the input", 0, 0, 0.0F, 31.9F, 0, 0, 0, 1},
        {"4 is counted, not corrected", 0, 0, 0.0F, 4.0F, 0, 0, 0, 1},
        {"an edge at exactly 2", 0, kReplayAttack, 0.0F, 2.0F, 0, 1, 1, 0},
        {"an edge at 1.9", 0, 0x800, 0.0F, 1.9F, 0, 0, 1, 0},
        {"a release is an edge too", kReplayAttack, 0, 0.0F, 2.0F, 0, 1, 1, 0},
        {"an edge over 32 is an edge correction", 0, kReplayAttack, 0.0F, 40.0F, 0, 1, 1, 1},
        {"the first new frame is never an edge", kReplayAttack, kReplayAttack, 2.0F, 0.0F, 0, 0, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BotReplayRecording recording = WalkRecording(3);
        recording.frames[0].userCmd.buttons0 = c.attack0;
        recording.frames[1].userCmd.buttons0 = c.attack1;
        // Each case starts its own playback, so the counts below belong to its two commands alone
        // and driftSamples can be exactly 2.
        ASSERT_TRUE(Start(recording));
        const float drifts[] = {c.drift0, c.drift1};
        for (std::size_t i = 0; i < 2; ++i) {
            // The bot is placed relative to the frame the next command will take. With the offset
            // on y alone, the measured distance equals the offset.
            BotReplayVector at = recording.frames[i].position;
            at.y += drifts[i];
            Place(at);
            // The numbers 1 and 2 differ, so each command takes a new frame. A repeated number
            // would reuse frame 0 and add no drift sample.
            ASSERT_TRUE(Command(static_cast<std::int32_t>(i + 1)).applied);
        }
        const BotReplayInputStatistics& statistics = service_.Session()->inputStatistics;
        EXPECT_EQ(statistics.driftCorrections, c.driftCorrections);
        EXPECT_EQ(statistics.attackEdgeCorrections, c.edgeCorrections);
        EXPECT_EQ(statistics.attackEdges, c.edges);
        EXPECT_EQ(statistics.driftSamplesOverThreshold, c.overFour);
        EXPECT_EQ(statistics.driftSamples, 2U);
        // Adding 31.9 to a coordinate and measuring it back can round in float, hence the
        // tolerance.
        EXPECT_NEAR(statistics.maximumDrift, std::max(c.drift0, c.drift1), 1e-4);
        // Every correction in the table falls on frame 1, so the final position tells whether one
        // was made: 32 units off ends at frame.y, 31.9 units off stays at frame.y + 31.9.
        const bool corrected = c.driftCorrections + c.edgeCorrections != 0;
        const BotReplayVector& frame = recording.frames[1].position;
        // Exact comparison works for the uncorrected case because the expected y repeats the same
        // float addition that placed the bot.
        EXPECT_EQ(Position(), (players::PlayerVector{
                                  frame.x, corrected ? frame.y : frame.y + c.drift1, frame.z}));
    }
}

TEST_F(UserCmdTest, TheAuthoritativeModePutsEveryNewFrameOnTheBotWithoutReadingIt) {
    const BotReplayRecording recording = NumberedRecording(3);
    BotReplayPlaybackStartRequest request = Request(recording, bot_.ref);
    // The mode is set on the request by hand, before StartPlayback reads it.
    request.mode = kReplayModeAuthoritative;
    std::string error;
    ASSERT_TRUE(service_.StartPlayback(request, error)) << error;
    for (std::int32_t number : {1, 2}) {
        // Frame zero lies at (100, 200, 0), so a bot sent to the origin can only match its frame
        // if the command itself moved it there.
        Place({0.0F, 0.0F, 0.0F});
        ASSERT_TRUE(Command(number).applied);
        // Commands are numbered from 1 and frames from 0, so command 2 is checked against frame 1.
        const BotReplayVector& frame =
            recording.frames[static_cast<std::size_t>(number - 1)].position;
        EXPECT_EQ(Position(), (players::PlayerVector{frame.x, frame.y, frame.z}));
    }
    Place({0.0F, 0.0F, 0.0F});
    // Number 2 again: the command is still applied as input, but the bot must stay at the origin
    // where it was just placed.
    ASSERT_TRUE(Command(2).applied);
    const BotReplayPlaybackSession& session = *service_.Session();
    // Frame zero at the start, then frames 0 and 1: the repeat puts nothing on the bot.
    EXPECT_EQ(session.movementApplier.applySuccesses, 3U);
    // Both counters stay at 0: the mode does not try to measure drift, which differs from trying
    // and failing, as the smooth mode does with a dead bot.
    EXPECT_EQ(session.inputStatistics.driftSamples, 0U);
    EXPECT_EQ(session.inputStatistics.driftUnmeasured, 0U);
    EXPECT_EQ(Position(), (players::PlayerVector{0.0F, 0.0F, 0.0F})) << "the repeat moved it";
}

TEST_F(UserCmdTest, WhatACommandCanMeet) {
    struct Case {
        const char* label;
        // Null leaves the schema whole. A removed field makes the movement-input write fail while
        // the rest of the frame can still be applied.
        const char* removedField;  // of CPlayer_MovementServices
        bool authoritative;
        // Runs once the playback has started and the start's events are cleared, so it changes
        // only what the command meets.
        std::function<void()> spoil;  // before the command
        bool nullMessage;
        // Passes the owner's MovementServices instead of the bot's, so the command belongs to a
        // pawn that is not being played back.
        bool otherServices;
        bool applied;
        bool failed;
        const char* error;
        std::vector<std::string> events;
        // The frame cursor afterwards: 1 when the command consumed frame 0, and 0 when it failed
        // or was refused, so the frame is still there for the next command.
        std::uint64_t cursor;
        std::uint64_t unmeasured;
    };
    const std::string movementText =
        "MovementServices CmdForwardMove is unavailable or unwritable.";
    // The first two rows lack the same field. A failed write alone is a warning, and the command
    // goes through and moves the cursor to 1. If the MovementServices are lost as well, the
    // command fails and the cursor stays at 0. The last row is neither applied nor failed: a
    // command of another pawn is simply not the service's business.
    const Case cases[] = {
        {"a failed movement-input write is still applied",
         "m_flCmdForwardMove",
         true,
         {},
         false,
         false,
         true,
         false,
         "MovementServices CmdForwardMove is unavailable or unwritable.",
         {"diag 1 replay-tick-apply-warning " + movementText},
         1,
         0},
        {"the applier loses its MovementServices",
         "m_flCmdForwardMove",
         true,
         [this] {
             // The warning is reported from inside ApplyBotUserCmd, before the input is written.
             // Clearing the pointer at that moment is how the test changes the session halfway
             // through a command, and the input step then finds the mismatch.
             onDiagnostic_ = [this](std::string_view) {
                 if (service_.Session()) {
                     service_.Session()->movementApplier.movementServices = nullptr;
                 }
             };
         },
         false,
         false,
         false,
         true,
         "Replay input MovementServices mismatch.",
         {"diag 1 replay-tick-apply-warning " + movementText},
         0,
         0},
        {"no message to write into",
         nullptr,
         false,
         {},
         true,
         false,
         false,
         true,
         "UserCmd protobuf message address is invalid.",
         {},
         0,
         0},
        {"a dead bot is corrected without a report",
         nullptr,
         false,
         [this] { SetField<std::uint8_t>(bot_.pawn, "CBaseEntity", "m_lifeState", 2); },
         false,
         false,
         true,
         false,
         "",
         {},
         1,
         1},
        {"another pawn's command is not touched",
         nullptr,
         false,
         {},
         false,
         true,
         false,
         false,
         "",
         {},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sim::engine::SimEngineOptions options;
        if (c.removedField != nullptr) {
            ASSERT_TRUE(options.schema.RemoveField("CPlayer_MovementServices", c.removedField));
        }
        // Begin takes the options by move, so the schema has to be edited before it.
        Begin(std::move(options));
        onDiagnostic_ = nullptr;
        const BotReplayRecording recording = NumberedRecording(3);
        BotReplayPlaybackStartRequest request = Request(recording, bot_.ref);
        request.mode = c.authoritative ? kReplayModeAuthoritative : kReplayModeInputDrivenSmooth;
        std::string error;
        ASSERT_TRUE(service_.StartPlayback(request, error)) << error;
        // Drops what the start reported, so that the comparison with c.events covers the command
        // alone.
        events_.clear();
        if (c.spoil) {
            c.spoil();
        }
        command_.Clear();
        // The snapshot is built by hand because the cases need a null message or foreign services.
        // The 0x20 in the first button word is a marker that a command which is not applied must
        // leave as it is.
        snapshot_ = {};
        snapshot_.message = c.nullMessage ? nullptr : &command_;
        snapshot_.commandNumber = 1;
        snapshot_.buttons = {0x20, 0, 0};
        void* services = service_.MovementServices();
        if (c.otherServices) {
            ASSERT_TRUE(players_.GetMovementServices(owner_.ref, services, error)) << error;
        }
        const BotReplayUserCmdResult result = service_.ApplyBotUserCmd(services, snapshot_);
        onDiagnostic_ = nullptr;
        EXPECT_EQ(result.applied, c.applied);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(events_, c.events);
        // A failed command does not end the playback: the session is still active and can be read
        // below.
        ASSERT_TRUE(service_.IsActive());
        EXPECT_EQ(service_.Session()->frameCursor, c.cursor);
        if (!c.applied) {
            EXPECT_EQ(snapshot_.buttons, (std::array<std::uint64_t, 3>{0x20, 0, 0}));
        }
        const BotReplayInputStatistics& statistics = service_.Session()->inputStatistics;
        // Only the null message counts as a failed mutation. The MovementServices mismatch fails
        // the command too, but leaves this counter at 0.
        EXPECT_EQ(statistics.inputMutationFailures, c.nullMessage ? 1U : 0U);
        // The same missing field is counted only when the command went through. In the second case
        // the warning is reported, yet the counter stays at 0.
        EXPECT_EQ(statistics.movementInputWriteFailures,
                  c.removedField != nullptr && c.applied ? 1U : 0U);
        EXPECT_EQ(statistics.driftUnmeasured, c.unmeasured);
    }
}

TEST_F(UserCmdTest, TheStartGatesServeTheirOwnCommandsUntilFrameZeroIsPlayed) {
    // The grenade's wait: neutral input with frame zero's view, nothing consumed.
    ASSERT_TRUE(Start(WalkRecording(3, "weapon_flashbang", kReplayAttack)));
    BotReplayUserCmdResult result = Command(1);
    EXPECT_TRUE(result.applied);
    // No frame index means that a gate served the command and not the recording.
    EXPECT_EQ(result.frameIndex, std::nullopt);
    // Frame zero holds the attack, so three empty words show that the gate kept the button back.
    EXPECT_EQ(snapshot_.buttons, (std::array<std::uint64_t, 3>{}));
    EXPECT_EQ(command_.base().viewangles().y(), 90.0F);
    EXPECT_EQ(command_.attack1_start_history_index(), -1);
    // Points into the current session, so it has to be fetched again after the second Start below.
    BotReplayPlaybackSession* session = &*service_.Session();
    EXPECT_TRUE(session->initialNeutralInputApplied);
    EXPECT_EQ(session->frameCursor, 0U);
    // Ready: frame zero is applied once and consumed by the same command.
    session->initialWeaponReady = true;
    // A value other than 0, so that the reset made by the next command can be seen.
    session->stallTicks = 9;
    result = Command(2);
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(result.frameIndex, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(result.newCommandFrame);
    EXPECT_FALSE(session->awaitingInitialWeapon);
    EXPECT_EQ(session->stallTicks, 0U);
    EXPECT_EQ(session->inputStatistics.frameZeroApplications, 1U);
    EXPECT_EQ(session->frameCursor, 1U);
    // The first write of the playback presses the held attack.
    EXPECT_EQ(snapshot_.buttons[1] & kReplayAttack, kReplayAttack);

    // The source gate: the pose is held (frame zero's place and crouch) with its own neutral
    // input until the source releases frame zero.
    ASSERT_TRUE(Start(WalkRecording(3, "weapon_ak47", kReplayDuck), true));
    session = &*service_.Session();
    // Two commands, with the bot moved away before each, show that the pose is put back on every
    // command and not just on the first.
    for (std::int32_t number : {1, 2}) {
        Place({0.0F, 0.0F, 0.0F});
        result = Command(number);
        EXPECT_TRUE(result.applied);
        EXPECT_EQ(result.frameIndex, std::nullopt);
        EXPECT_EQ(Position(), (players::PlayerVector{100.0F, 200.0F, 0.0F}));
        // The held pose keeps the crouch button of frame zero, whereas the weapon gate above sends
        // no buttons at all.
        EXPECT_EQ(snapshot_.buttons, (std::array<std::uint64_t, 3>{kReplayDuck, 0, 0}));
        EXPECT_TRUE(session->preparedBot.poseStaged);
    }
    bool crouched = false;
    std::string error;
    ASSERT_TRUE(players_.GetCrouchState(bot_.ref, crouched, error)) << error;
    EXPECT_TRUE(crouched);
    // Placing the bot on frame zero to hold the pose does not count as playing the frame; that
    // happens once, after the release.
    EXPECT_EQ(session->inputStatistics.frameZeroApplications, 0U);
    session->preparedBot.gateReleased = true;
    result = Command(3);
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(result.frameIndex, std::optional<std::uint64_t>(0));
    EXPECT_EQ(session->inputStatistics.frameZeroApplications, 1U);
    EXPECT_TRUE(session->preparedBot.gateConsumed);
    EXPECT_EQ(session->frameCursor, 1U);

    // A failed gate gets the weapon stage's neutral input from then on.
    session->preparedBot.gateInputFailed = true;
    result = Command(4);
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(result.frameIndex, std::nullopt);
    // The crouch button of the pose hold is gone too, and the cursor stays at 1 although command 4
    // is a new number.
    EXPECT_EQ(snapshot_.buttons, (std::array<std::uint64_t, 3>{}));
    EXPECT_EQ(session->frameCursor, 1U);
}

TEST_F(UserCmdTest, AnEngagementStopsThePlaybackAndLeavesTheCommandAlone) {
    const BotReplayRecording recording = NumberedRecording(3);
    BotReplayPlaybackStartRequest request = Request(recording, bot_.ref);
    // Reports an engagement whenever it is asked. The start still succeeds, so it is the first
    // command that stops the playback.
    request.earlyEngagement = [](const players::PlayerRef&, const players::PlayerRef&,
                                 std::string&) { return true; };
    std::string error;
    ASSERT_TRUE(service_.StartPlayback(request, error)) << error;
    events_.clear();
    // An empty message has a size of 0 bytes, so the size check after the call shows whether
    // anything was written into it.
    command_.Clear();
    snapshot_ = {};
    snapshot_.message = &command_;
    snapshot_.commandNumber = 1;
    snapshot_.buttons = {0x8, 0, 0};
    const BotReplayUserCmdResult result =
        service_.ApplyBotUserCmd(service_.MovementServices(), snapshot_);
    EXPECT_FALSE(result.applied);
    // Stopping for an engagement is a normal outcome: the command is neither applied nor failed.
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(command_.ByteSizeLong(), 0U);
    EXPECT_EQ(snapshot_.buttons, (std::array<std::uint64_t, 3>{0x8, 0, 0}));
    EXPECT_FALSE(service_.IsActive());
    ASSERT_GE(events_.size(), 2U);
    EXPECT_EQ(events_[0], "diag 2 replay-early-engagement usercmd");
    // rfind with position 0 tests for a prefix, so the rest of the event's text is left open.
    EXPECT_EQ(events_[1].rfind("stopped trace-engagement-replay ", 0), 0U);
}

TEST_F(UserCmdTest, TheCommandsStageRecordSaysWhatItDid) {
    diagnostics_.enabled = true;
    // With a threshold of 0 the record appears however quickly the command runs.
    diagnostics_.slowThresholdUs = 0;
    ASSERT_TRUE(Start(NumberedRecording(3)));
    // Created after the start, so it captures the lines of the command and not those of the start.
    runtime::testing::LogCapture log;
    ASSERT_TRUE(Command(7).applied);
    std::string line;
    // Keeps the last matching line. If none matches, line stays empty and the searches below fail.
    for (const std::string& captured : log.lines()) {
        if (captured.find("operation=bot-replay-playback.input-mutation ") != std::string::npos) {
            line = captured;
        }
    }
    const std::string generation = std::to_string(service_.Session()->generation);
    EXPECT_NE(line.find("module=nades"), std::string::npos) << line;
    // Searched as one piece, so the order of the fields is checked as well. Number 7 gets frame 0:
    // the first command of a playback may carry any number.
    EXPECT_NE(line.find("generation=" + generation +
                        " frameIndex=0 nextFrameIndex=1 "
                        "frameCount=3 mode=input-driven-smooth commandNumber=7 "
                        "newCommandFrame=true applied=true failed=false mutationError=none"),
              std::string::npos)
        << line;
}

}  // namespace
}  // namespace vorelix::training::replay_sim
