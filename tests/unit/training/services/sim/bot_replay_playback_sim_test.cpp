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

// Used as a weapon's attack ratio to reach the non-finite check; NaN compares false with every
// bound, so a range check alone can let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs each unacceptable request and expects the exact message, no session, an unmoved serial, and
// neither a callback nor a console command. A refusal therefore has to come before the start does
// any of its work, including its own "replace" stop, which would raise the serial.
TEST_F(PlaybackTest, RefusalsLeaveTheServiceAsItWas) {
    const BotReplayRecording two = WalkRecording(2);
    const BotReplayRecording one = WalkRecording(1);
    // Prepare is not called on this one, so it has no binding and has to refuse before it looks at
    // the bot, which is a good one here.
    BotReplayPlaybackService unbound;
    // The slot is right and only the sessionId is off by 99, which shows that a matching slot does
    // not make a reference current.
    const players::PlayerRef stale{bot_.slot, bot_.ref.sessionId + 99};
    struct Case {
        const char* label;
        BotReplayPlaybackService* service;
        const players::PlayerRef* bot;
        const BotReplayRecording* recording;
        const char* error;
    };
    // Each row spoils one thing and leaves the rest valid, so the message can only come from the
    // check under test.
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
        // The helper takes references and cannot express a missing bot or recording, so a valid
        // request is built first and its pointers are then overwritten with the row's, null
        // included.
        BotReplayPlaybackStartRequest request = Request(two, bot_.ref);
        request.bot = c.bot;
        request.recording = c.recording;
        // The serial belongs to a service, so it is read from the row's own service and not from
        // service_.
        const std::uint64_t serial = c.service->PlaybackSerial();
        // The seed makes a refusal that forgets to write its message fail the comparison below.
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
    // PrepareBot has its own wording for a human, different from the one StartPlayback gives.
    EXPECT_FALSE(service_.PrepareBot(owner_.ref, two, error));
    EXPECT_EQ(error, "Bot replay preparation requires a live bot.");
    // An empty recording is fine for preparing a bot. The two-frame minimum applies to
    // StartPlayback alone.
    EXPECT_TRUE(service_.PrepareBot(bot_.ref, WalkRecording(0), error)) << error;

    // Two frames are enough.
    EXPECT_TRUE(Start(two));
}

// Follows one start from its effects on the game objects (name, health, armor, collision group,
// position) to the session record left behind, then repeats the start without an engine service.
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
    // The group is a field of the CCollisionProperty embedded in the pawn, so the read starts at
    // the pawn's address plus the offset of m_Collision. The expected 5 is the binding's
    // collisionGroup.
    EXPECT_EQ(Read<std::uint8_t>(Memory(bot_.pawn) + Offset("CBaseModelEntity", "m_Collision"),
                                 "CCollisionProperty", "m_CollisionGroup"),
              5);
    // The whole list is compared, so a second command or a lost newline would fail as well.
    EXPECT_EQ(engine_->Console().Commands(), (Lines{"bot_stop 0\n"}));
    std::string error;
    players::PlayerVector position{};
    ASSERT_TRUE(players_.GetPosition(bot_.ref, position, error)) << error;
    // This is frame zero's position: x is 100 + 4 * 0. Frame one would have given 104.
    EXPECT_EQ(position, (players::PlayerVector{100.0F, 200.0F, 0.0F}));
    // The order counts: bots are released from "bot_stop" before the start is announced, and the
    // announcement carries the request's reason, "demo".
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
    // Frame zero has been put onto the bot, yet the cursor still stands at 0: applying it during
    // the start does not consume it.
    EXPECT_EQ(session.frameCursor, 0U);
    EXPECT_EQ(session.movementApplier.mode, kReplayModeInputDrivenSmooth);
    EXPECT_EQ(session.movementApplier.movementServices, services);
    EXPECT_EQ(service_.MovementServices(), services);
    // An optional, so "frame 0 is cached" stays distinct from "nothing is cached".
    EXPECT_EQ(session.movementApplier.cachedFrameIndex, std::optional<std::uint64_t>(0));
    // One attempt and one success, both from the start itself, since no tick and no command has
    // run yet.
    EXPECT_EQ(session.movementApplier.applyAttempts, 1U);
    EXPECT_EQ(session.movementApplier.applySuccesses, 1U);
    EXPECT_EQ(session.inputStatistics.frameZeroApplications, 1U);
    EXPECT_FALSE(session.awaitingInitialWeapon);
    // The prepared bot keeps the serial as a signed number while the generation is unsigned, hence
    // the cast.
    EXPECT_EQ(session.preparedBot.serial, static_cast<std::int64_t>(generation));
    EXPECT_EQ(session.preparedBot.bot.slot, bot_.slot);
    EXPECT_FALSE(session.preparedBot.sourceGateArmed);
    EXPECT_EQ(session.weaponStageNeutralCommand.commandViewAngles,
              (BotReplayAngles{10.0F, 90.0F, 0.0F}));
    EXPECT_EQ(session.weaponStageNeutralCommand.attack1StartHistoryIndex, -1);
    EXPECT_NE(service_.TickTaskId(), 0U);

    // Without an engine service there is no "bot_stop 0" and no note of it.
    service_.Prepare(Binding(false));
    // Cleared after Prepare, so only the next start is seen. That start reports neither "stopped
    // replace" nor a reused loadout, which shows that Prepare left it no running session and no
    // loadout to reuse.
    events_.clear();
    ASSERT_TRUE(Start(recording));
    // The console log still holds the first start's command; a second "bot_stop 0" would make it
    // two.
    EXPECT_EQ(engine_->Console().Commands().size(), 1U);
    EXPECT_EQ(events_, (Lines{"diag 2 replay-playback-start demo"}));
}

// The stage record of `operation` among the captured lines carries `result`.
bool Recorded(const Lines& lines, std::string_view operation, std::string_view result) {
    // The first line naming the operation decides and later ones are not looked at. The space
    // after each value keeps a longer name that merely begins the same way from matching.
    for (const std::string& line : lines) {
        if (line.find("operation=" + std::string(operation) + " ") != std::string::npos) {
            return line.find(" result=" + std::string(result) + " ") != std::string::npos;
        }
    }
    return false;
}

// Frame zero waits when its weapon is a grenade and an attack button is down in that frame, or
// when the source gate is armed. Otherwise the start applies it at once.
TEST_F(PlaybackTest, FrameZeroIsAppliedUnlessAGrenadeOrTheSourceHoldsIt) {
    diagnostics_.enabled = true;
    // With a threshold of zero no stage is too quick to be recorded, and Recorded needs the record
    // of the initial frame.
    diagnostics_.slowThresholdUs = 0;
    struct Case {
        const char* weapon;
        std::uint64_t buttons;
        std::uint64_t pressedSubtick;
        bool gate;
        const char* result;
        std::uint64_t attack;
    };
    // Attack bits are those within 0x801, so 0x800 | 0x4 yields 0x800. The bits are stored for the
    // rifle too, but only a grenade waits for them. The capitalised "Weapon_flashbang" does not
    // count as a grenade, nor does a flashbang without an attack make frame zero wait. When a
    // grenade and the gate both apply, the weapon is the reason given.
    const Case cases[] = {
        {"weapon_flashbang", kReplayAttack, 0, false, "waiting-for-weapon", 0x1},
        {"weapon_hegrenade", 0x800 | kReplayDuck, 0, false, "waiting-for-weapon", 0x800},
        {"weapon_smokegrenade", 0, kReplayAttack, false, "waiting-for-weapon", 0x1},
        {"weapon_ak47", kReplayAttack, 0, false, "aligned", 0x1},
        {"Weapon_flashbang", kReplayAttack, 0, false, "aligned", 0x1},
        {"weapon_flashbang", 0, 0, false, "aligned", 0},
        {"weapon_ak47", kReplayDuck, 0, true, "waiting-for-source-gate", 0},
        {"weapon_decoy", kReplayAttack, 0, true, "waiting-for-weapon", 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.weapon << " " << c.buttons << " " << c.gate);
        BotReplayRecording recording = WalkRecording(3, c.weapon, c.buttons);
        if (c.pressedSubtick != 0) {
            // The press here is 0x1 and the 0x800 entry is a release. The expected attack of 0x1
            // shows that only pressed subtick moves count.
            recording.frames[0].userCmd.subtickMoves = {{c.pressedSubtick, true}, {0x800, false}};
        }
        // Made anew for each row, so a record from an earlier start cannot satisfy the search.
        runtime::testing::LogCapture log;
        ASSERT_TRUE(Start(recording, c.gate));
        // Any result but "aligned" means frame zero was held back, and then both application
        // counters must still be zero.
        const bool held = std::string_view(c.result) != "aligned";
        EXPECT_TRUE(Recorded(log.lines(), "bot-replay.start.initial-frame", c.result));
        const BotReplayPlaybackSession& session = *service_.Session();
        EXPECT_EQ(session.awaitingInitialWeapon,
                  std::string_view(c.result) == "waiting-for-weapon");
        EXPECT_EQ(session.initialAttackButtons, c.attack);
        EXPECT_EQ(session.inputStatistics.frameZeroApplications, held ? 0U : 1U);
        EXPECT_EQ(session.movementApplier.applyAttempts, held ? 0U : 1U);
        EXPECT_EQ(session.preparedBot.sourceGateArmed, c.gate);
        // The pose-hold command keeps the crouch and drops the attack: buttons 0x804 leave 0x4.
        // The bot can thus wait in the recorded stance without throwing.
        EXPECT_EQ(session.poseHoldNeutralCommand.buttons0, c.buttons & kReplayDuck);
        EXPECT_EQ(session.poseHoldNeutralCommand.commandViewAngles,
                  (BotReplayAngles{10.0F, 90.0F, 0.0F}));
        // The weapon-stage command drops the crouch as well, unlike the pose-hold command above.
        EXPECT_EQ(session.weaponStageNeutralCommand.buttons0, 0U);
    }
}

// A stopped callback may start the next playback on the same service while a start replaces the
// running one: the callback's playback stands and the replacing start gives way.
TEST_F(PlaybackTest, APlaybackStartedByTheReplacedOnesStopStands) {
    const BotReplayRecording recording = WalkRecording(3);
    ASSERT_TRUE(Start(recording));
    bool restarted = false;
    int stops = 0;
    // Only the first stop starts a playback. The callback also runs for the "done" stop at the
    // end, and without the counter it would start yet another one there.
    onStopped_ = [&](const BotReplayPlaybackStopSummary&) {
        if (stops++ == 0) {
            restarted = Start(recording);
        }
    };
    // Calls the service directly because the Start helper expects success, and this outer start
    // must fail.
    BotReplayPlaybackStartRequest request = Request(recording, bot_.ref);
    std::string error;
    EXPECT_FALSE(service_.StartPlayback(request, error));
    EXPECT_EQ(error, "Bot replay playback was started again while the previous one stopped.");
    ASSERT_TRUE(restarted);
    ASSERT_TRUE(service_.IsActive());
    const std::uint64_t generation = service_.Session()->generation;
    // The outer start must give way without taking the standing playback's tick task with it.
    EXPECT_NE(service_.TickTaskId(), 0U);
    // The standing playback is the one its own stop ends.
    events_.clear();
    ASSERT_TRUE(service_.StopPlayback("done").has_value());
    EXPECT_EQ(events_.front(), "stopped done " + std::to_string(generation));
}

// A handler of the weapon selection's note may end the playback whose session the selection is
// working on: the selection stops there (clean under ASan).
TEST_F(PlaybackTest, AWeaponNoteWhoseHandlerStopsThePlaybackEndsTheSelection) {
    ASSERT_TRUE(Start(WalkRecording(3)));
    diagnostics_.enabled = true;
    diagnostics_.slowThresholdUs = 1'000'000;
    onDiagnostic_ = [this](std::string_view code) {
        if (code == "replay-weapon-inventory-reconciled") {
            static_cast<void>(service_.StopPlayback("note-handler"));
        }
    };
    // A reference into the service's own session, which is gone once the handler stops the
    // playback. After the reconcile call the test therefore asks only service_, and code that
    // sends notes must likewise check that its session still stands before using it again.
    BotReplayPlaybackSession& session = *service_.Session();
    // The selection state is set by hand to one already under way for the Deagle, and the frame
    // below asks for the same weapon, so the call goes on with a pending selection.
    session.weapon = {};
    session.weapon.pendingWeapon = "weapon_deagle";
    session.weapon.selectionAttempts = 1;
    BotReplayFrame frame = session.recording.frames.front();
    frame.activeWeaponDesignerName = "weapon_deagle";
    events_.clear();
    service_.ReconcileWeaponInventory(bot_.identity, frame, 8, session);
    EXPECT_FALSE(service_.IsActive());
    // No select attempt was made for the session that ended.
    ASSERT_FALSE(events_.empty());
    // The stop's own note has to be the last event; anything after it would mean the selection
    // carried on.
    EXPECT_EQ(events_.back(), "diag 2 replay-playback-stop note-handler");
}

// Covers the three ways into a stop: a start replacing a running playback, a caller's stop, and a
// stop with nothing running.
TEST_F(PlaybackTest, StopAndReplaceReportOnceAndMoveTheSerial) {
    const BotReplayRecording recording = WalkRecording(3);
    ASSERT_TRUE(Start(recording));
    const std::uint64_t first = service_.PlaybackSerial();
    events_.clear();
    ASSERT_TRUE(Start(recording));
    // The replacing start raises the serial twice, once for its stop and once for the new session:
    // with a first generation of 5, the stop makes it 6 and the new session is 7.
    EXPECT_EQ(service_.Session()->generation, first + 2);
    // The old playback is fully reported, callback first and note second, before the new one does
    // anything. The same bot and recording let the new start reuse the loadout.
    EXPECT_EQ(
        events_,
        (Lines{"stopped replace " + std::to_string(first), "diag 2 replay-playback-stop replace",
               "diag 1 replay-loadout-reused demo", "diag 1 replay-bot-stop-disabled replay-start",
               "diag 2 replay-playback-start demo"}));

    events_.clear();
    const std::optional<BotReplayPlaybackStopSummary> summary = service_.StopPlayback("caller");
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->stopReason, "caller");
    EXPECT_EQ(summary->modeName, "input-driven-smooth");
    EXPECT_EQ(summary->session.generation, first + 2);
    EXPECT_EQ(summary->applierSettings.attackButtonMask, 0x801U);
    EXPECT_EQ(summary->applierSettings.hardSnapThreshold, 32.0F);
    // The one success is frame zero from the start; the summary keeps the counters although the
    // session is gone.
    EXPECT_EQ(summary->statistics.applySuccesses, 1U);
    EXPECT_EQ(summary->statistics.input.frameZeroApplications, 1U);
    EXPECT_FALSE(service_.IsActive());
    EXPECT_EQ(service_.TickTaskId(), 0U);
    EXPECT_EQ(service_.MovementServices(), nullptr);
    EXPECT_EQ(events_, (Lines{"stopped caller " + std::to_string(first + 2),
                              "diag 2 replay-playback-stop caller"}));

    events_.clear();
    const std::uint64_t serial = service_.PlaybackSerial();
    EXPECT_FALSE(service_.StopPlayback("caller").has_value());
    // A stop with nothing to end returns no summary and reports nothing, but still raises the
    // serial. A changed serial is therefore no proof that a playback ended.
    EXPECT_EQ(service_.PlaybackSerial(), serial + 1);
    EXPECT_TRUE(events_.empty());
    Tick(3);
    EXPECT_TRUE(events_.empty()) << "the tick task went with the session";
}

// The crouch depends on both the reason and the last frame: "complete" without the duck button and
// "caller" with it both leave the bot standing.
TEST_F(PlaybackTest, OnlyACompletedPlaybackTakesTheLastFramesCrouch) {
    struct Case {
        const char* reason;
        std::uint64_t lastButtons;
        bool crouched;
    };
    const Case cases[] = {
        {"complete", kReplayDuck, true},
        {"complete", 0, false},
        {"caller", kReplayDuck, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.reason << " " << c.lastButtons);
        std::string error;
        // The rows share one bot and the first leaves it crouched, so each row begins by standing
        // it up.
        ASSERT_TRUE(players_.SetCrouchState(bot_.identity, false, error)) << error;
        const BotReplayRecording recording = WalkRecording(4, "weapon_ak47", 0, c.lastButtons);
        ASSERT_TRUE(Start(recording));
        const std::uint64_t generation = service_.Session()->generation;
        events_.clear();
        if (std::string_view(c.reason) == "complete") {
            // Four frames have indices 0 to 3, so a cursor of 4 means every frame has been
            // consumed; the next tick notices this and ends the playback.
            service_.Session()->frameCursor = 4;
            Tick();
            // The completed callback comes after both the stopped callback and the stop's note. A
            // caller's stop does not belong to this path.
            EXPECT_EQ(events_,
                      (Lines{"stopped complete " + std::to_string(generation),
                             "diag 2 replay-playback-stop complete", "completed complete"}));
        } else {
            ASSERT_TRUE(service_.StopPlayback(c.reason).has_value());
        }
        EXPECT_FALSE(service_.IsActive());
        // Seeded with the opposite of the expected value, so a read that leaves it untouched
        // cannot pass.
        bool crouched = !c.crouched;
        ASSERT_TRUE(players_.GetCrouchState(bot_.ref, crouched, error)) << error;
        EXPECT_EQ(crouched, c.crouched);
    }
}

// The limit is 128 ticks in a row without a cursor move, not 128 in total: here 100 + 1 + 127 =
// 228 ticks pass before the one that stops the playback.
TEST_F(PlaybackTest, TheWatchdogStopsAPlaybackWhoseCursorStandsStill) {
    ASSERT_TRUE(Start(WalkRecording(300)));
    const std::uint64_t generation = service_.Session()->generation;
    events_.clear();
    Tick(100);
    service_.Session()->frameCursor = 1;  // a command consumed a frame: the count starts over
    Tick(1);
    // The tick that sees the cursor moved sets the count to 0, not 1, so a full 128 still ticks
    // must follow.
    EXPECT_EQ(service_.Session()->stallTicks, 0U);
    Tick(127);
    EXPECT_TRUE(service_.IsActive());
    EXPECT_TRUE(events_.empty());
    // The 128th still tick. The warning is written first, and then the stop reports its callback
    // and its note.
    Tick(1);
    EXPECT_FALSE(service_.IsActive());
    EXPECT_EQ(events_,
              (Lines{"diag 3 replay-input-stalled Bot UserCmd did not advance for 128 simulation "
                     "ticks.",
                     "stopped input-stalled " + std::to_string(generation),
                     "diag 2 replay-playback-stop input-stalled"}));
}

// Takes the gate through its stages: armed, pose staged, neutral command completed by a tick, then
// released. IsActivePlaybackBot is true only between the last two.
TEST_F(PlaybackTest, TheSourceGateWaitsForItsReleaseAndGivesUpAfter320Ticks) {
    ASSERT_TRUE(Start(WalkRecording(3), true));
    const std::uint64_t generation = service_.Session()->generation;
    // Points into the service's state and is used only while the session lives; once the playback
    // has stopped, it must not be read.
    BotReplayPreparedBot* gate = service_.PreparedBot();
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(service_.IsActivePlaybackBot(generation, bot_.ref));
    gate->poseStaged = true;  // the command path staged the pose
    EXPECT_FALSE(service_.IsActivePlaybackBot(generation, bot_.ref)) << "not before the tick";
    Tick();
    // The tick turns a staged pose into a completed neutral command and clears the staged mark, so
    // each staging counts once.
    EXPECT_TRUE(gate->neutralCommandCompleted);
    EXPECT_FALSE(gate->poseStaged);
    EXPECT_TRUE(service_.IsActivePlaybackBot(generation, bot_.ref));
    EXPECT_TRUE(gate->Matches(generation, bot_.ref));
    // Generation and bot must both match: a later generation, another player and generation 0 are
    // each turned down.
    EXPECT_FALSE(service_.IsActivePlaybackBot(generation + 1, bot_.ref));
    EXPECT_FALSE(service_.IsActivePlaybackBot(generation, owner_.ref));
    EXPECT_FALSE(service_.IsActivePlaybackBot(0, bot_.ref));
    // A released gate no longer reports its bot here, though the playback itself goes on.
    gate->gateReleased = true;
    EXPECT_FALSE(service_.IsActivePlaybackBot(generation, bot_.ref));

    events_.clear();
    // One tick ran above, so 318 more make 319, and the next is the 320th. The release does not
    // stop the count, because the timeout also waits for frame zero to be consumed and no command
    // has come.
    Tick(318);
    EXPECT_TRUE(service_.IsActive());
    EXPECT_EQ(service_.PreparedBot()->gateTicks, 319U);
    Tick();
    EXPECT_FALSE(service_.IsActive());
    EXPECT_EQ(events_, (Lines{"diag 3 replay-start-gate-timeout Observer handshake did not release "
                              "and consume frame zero within 320 simulation ticks.",
                              "stopped start-gate-timeout " + std::to_string(generation),
                              "diag 2 replay-playback-stop start-gate-timeout"}));
}

TEST_F(PlaybackTest, TheSourceGateEndsWhenTheBotsContextIsGone) {
    struct Case {
        const char* label;
        std::function<void()> spoil;
        const char* message;
        const char* reason;
    };
    // The lambdas read bot_ when they run, so they act on the bot that joined in the row's own
    // Begin. The dead bot's row expects an empty message, since its lookups do not fail.
    const Case cases[] = {
        {"session ended", [this] { players_.EndSession(bot_.slot); },
         "PlayerObject lookup found no registered PlayerObject.", "start-gate-context-failed"},
        {"bot dead", [this] { SetField<std::uint8_t>(bot_.pawn, "CBaseEntity", "m_lifeState", 2); },
         "", "start-gate-context-failed"},
        {"input failed", [this] { service_.PreparedBot()->gateInputFailed = true; },
         "Could not stage the initial pose or apply neutral input.", "start-gate-input-failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row ruins the bot or its session, so the next one needs a new server and new
        // players.
        Begin({});
        ASSERT_TRUE(Start(WalkRecording(3), true));
        // Five quiet ticks first show that the gate waits normally, so the stop that follows comes
        // from the spoiling.
        Tick(5);
        events_.clear();
        c.spoil();
        Tick();
        EXPECT_FALSE(service_.IsActive());
        ASSERT_EQ(events_.size(), 3U);
        // With an empty message the line still ends in the space after the code, and the
        // comparison needs it.
        EXPECT_EQ(events_[0], "diag 3 replay-" + Text(c.reason) + " " + c.message);
        // rfind with position 0 can match only at the start of the string, so this tests a prefix;
        // the generation that follows is left unchecked.
        EXPECT_EQ(events_[1].rfind("stopped " + Text(c.reason) + " ", 0), 0U) << events_[1];
        EXPECT_EQ(events_[2], "diag 2 replay-playback-stop " + Text(c.reason));
    }
}

// No command passes through the service here, so the neutral input stays unapplied and the grenade
// cannot become ready: 127 ticks keep waiting and the 128th gives up.
TEST_F(PlaybackTest, AGrenadeThatNeverBecomesReadyTimesOutAfter128Ticks) {
    ASSERT_TRUE(Start(WalkRecording(3, "weapon_flashbang", kReplayAttack)));
    // The start's loadout gave the bot the recording's flashbang.
    const std::int32_t flashbang = Given("weapon_flashbang");
    const std::uint64_t generation = service_.Session()->generation;
    events_.clear();
    Tick(127);
    ASSERT_TRUE(service_.IsActive());
    // The weapon that the wait settled on is the very one the loadout gave, by handle and not
    // merely by name.
    EXPECT_EQ(service_.Session()->initialWeaponHandle, flashbang);
    EXPECT_EQ(service_.Session()->initialWeaponTicks, 127U);
    EXPECT_FALSE(service_.Session()->initialWeaponReady) << "no neutral command was written";
    EXPECT_TRUE(events_.empty());
    Tick();
    EXPECT_FALSE(service_.IsActive());
    EXPECT_EQ(events_, (Lines{"diag 3 replay-initial-weapon-timeout Initial grenade did not become "
                              "ready and receive frame zero within 128 simulation ticks.",
                              "stopped initial-weapon-timeout " + std::to_string(generation),
                              "diag 2 replay-playback-stop initial-weapon-timeout"}));
}

// Readiness needs two things: the neutral command applied and the weapon's next attack time
// reached on the player's own tick base.
TEST_F(PlaybackTest, TheGrenadeIsReadyOnceItsClockAndTheNeutralCommandAllowIt) {
    ASSERT_TRUE(Start(WalkRecording(3, "weapon_smokegrenade", kReplayAttack)));
    const std::int32_t smoke = Given("weapon_smokegrenade");
    void* weapon = Object(static_cast<std::uint32_t>(smoke));
    // Tick and ratio together form one time, 70 + 0.5 = 70.5. Tick base 70 is before it and 71 is
    // past it.
    Write<std::int32_t>(weapon, "CBasePlayerWeapon", "m_nNextPrimaryAttackTick", 70);
    Write<float>(weapon, "CBasePlayerWeapon", "m_flNextPrimaryAttackTickRatio", 0.5F);
    SetField<std::uint32_t>(bot_.controller, "CBasePlayerController", "m_nTickBase", 70);
    // Set by hand in place of a command through the service, so only the clock is left to decide.
    service_.Session()->initialNeutralInputApplied = true;
    Tick();
    EXPECT_FALSE(service_.Session()->initialWeaponReady) << "70.5 is after tick 70";
    SetField<std::uint32_t>(bot_.controller, "CBasePlayerController", "m_nTickBase", 71);
    Tick();
    EXPECT_TRUE(service_.Session()->initialWeaponReady);
    // Becoming ready ends neither the wait for frame zero nor the playback; a command still has to
    // carry the frame.
    EXPECT_TRUE(service_.IsActive());
}

// Whatever the clock check cannot read must stop the playback at once with its own message, and
// not leave the bot to wait out the 128 ticks.
TEST_F(PlaybackTest, EachUnreadableAttackClockEndsTheGrenadesWait) {
    using Spoil = std::function<void(void* weapon)>;
    // Gives server options whose schema lacks one field, so the field is missing from the moment
    // the server starts. The expectation inside catches a misspelt class or field, which would
    // otherwise remove nothing.
    const auto without = [](const char* klass, const char* field) {
        sim::engine::SimEngineOptions options;
        EXPECT_TRUE(options.schema.RemoveField(klass, field));
        return options;
    };
    // Writes the secondary attack's ratio only. NaN fails as non-finite, while 1.5 is finite but
    // no valid fraction of a tick, so the two reach different messages.
    const auto ratio = [this](float value) {
        return Spoil([this, value](void* weapon) {
            Write<float>(weapon, "CBasePlayerWeapon", "m_flNextSecondaryAttackTickRatio", value);
        });
    };
    struct Case {
        const char* message;
        sim::engine::SimEngineOptions options;
        Spoil spoil;
        bool engine = true;
    };
    const Case cases[] = {
        {"Live engine attack clock is unavailable.", {}, {}, false},
        {"Weapon readiness Controller TickBase Schema is unavailable.",
         without("CBasePlayerController", "m_nTickBase"),
         {}},
        {"Weapon readiness player NextAttack Schema is unavailable.",
         without("CCSPlayer_WeaponServices", "m_flNextAttack"),
         {}},
        {"Weapon readiness primary attack tick Schema is unavailable.",
         without("CBasePlayerWeapon", "m_nNextPrimaryAttackTick"),
         {}},
        {"Weapon readiness primary attack ratio Schema is unavailable.",
         without("CBasePlayerWeapon", "m_flNextPrimaryAttackTickRatio"),
         {}},
        {"Weapon readiness secondary attack tick Schema is unavailable.",
         without("CBasePlayerWeapon", "m_nNextSecondaryAttackTick"),
         {}},
        {"Weapon readiness secondary attack ratio Schema is unavailable.",
         without("CBasePlayerWeapon", "m_flNextSecondaryAttackTickRatio"),
         {}},
        {"Weapon readiness received non-finite attack state.", {}, ratio(kNaN)},
        {"Live attack clock contains invalid tick/fraction values.", {}, ratio(1.5F)},
        {"Weapon readiness requires the current Pawn's active weapon.",
         {},
         [this](void*) {
             // The weapon itself stays as it was; only the active weapon handle is emptied, so the
             // weapon taken for frame zero is no longer the one in hand.
             void* services = Services(bot_.pawn, "m_pWeaponServices");
             Write<std::int32_t>(services, "CPlayer_WeaponServices", "m_hActiveWeapon", -1);
         }},
        {"Weapon readiness requires the current playing Pawn.",
         {},
         [this](void*) {
             // The bot's controller now points at the owner's pawn, so the pawn the playback was
             // started on is no longer the current one.
             SetField<std::int32_t>(bot_.controller, "CBasePlayerController", "m_hPawn",
                                    static_cast<std::int32_t>(owner_.pawn));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Begin(c.options);
        if (!c.engine) {
            // Binds the service again without the engine. The start still succeeds and only the
            // later look at the attack clock fails.
            service_.Prepare(Binding(false));
        }
        ASSERT_TRUE(Start(WalkRecording(3, "weapon_flashbang", kReplayAttack)));
        const std::int32_t flashbang = Given("weapon_flashbang");
        const std::uint64_t generation = service_.Session()->generation;
        // Rows without a spoil are broken from the start and must fail on their first tick. The
        // others need one good tick first, so that the failure comes from a weapon already chosen.
        if (c.spoil) {
            Tick();  // the first look takes the weapon in hand as frame zero's
            ASSERT_TRUE(service_.IsActive());
            c.spoil(Object(static_cast<std::uint32_t>(flashbang)));
        }
        events_.clear();
        Tick();
        EXPECT_FALSE(service_.IsActive());
        EXPECT_EQ(events_,
                  (Lines{"diag 3 replay-initial-weapon-clock-failed " + Text(c.message),
                         "stopped initial-weapon-clock-failed " + std::to_string(generation),
                         "diag 2 replay-playback-stop initial-weapon-clock-failed"}));
    }
}

// The request's callback is asked with the bot and its owner, and a true answer ends the playback,
// whether the question came from the command path or from the tick.
TEST_F(PlaybackTest, AnEngagingBotEndsItsPlayback) {
    struct Case {
        bool engaged;
        const char* reason;
        bool throughTick;
        const char* message;
    };
    // An empty reason is replaced by the name of the place that asked: "usercmd" when called
    // directly here, "tick" from the tick task. A reason given with a false answer is dropped.
    const Case cases[] = {
        {true, "owner in sight", false, "owner in sight"},
        {true, "", false, "usercmd"},
        {true, "", true, "tick"},
        {false, "ignored", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.engaged << " " << c.reason << " " << c.throughTick);
        const BotReplayRecording recording = WalkRecording(3);
        BotReplayPlaybackStartRequest request = Request(recording, bot_.ref);
        std::vector<std::pair<std::int32_t, std::int32_t>> asked;
        // Writes down who was asked, so the test can prove that the callback ran exactly once and
        // got the bot first and the owner second.
        request.earlyEngagement = [&asked, c](const players::PlayerRef& bot,
                                              const players::PlayerRef& owner,
                                              std::string& reason) {
            asked.emplace_back(bot.slot, owner.slot);
            reason = c.reason;
            return c.engaged;
        };
        std::string error;
        ASSERT_TRUE(service_.StartPlayback(request, error)) << error;
        const std::uint64_t generation = service_.Session()->generation;
        // A question for a generation other than the running one is answered false without calling
        // the callback, so a late caller cannot end a newer playback.
        EXPECT_FALSE(service_.CheckEarlyEngagement(generation + 1, "usercmd"));
        EXPECT_TRUE(asked.empty()) << "another generation asks nothing";
        events_.clear();
        if (c.throughTick) {
            Tick();
        } else {
            EXPECT_EQ(service_.CheckEarlyEngagement(generation, "usercmd"), c.engaged);
        }
        EXPECT_EQ(asked,
                  (std::vector<std::pair<std::int32_t, std::int32_t>>{{bot_.slot, owner_.slot}}));
        if (!c.engaged) {
            EXPECT_TRUE(service_.IsActive());
            EXPECT_TRUE(events_.empty());
            continue;
        }
        EXPECT_FALSE(service_.IsActive());
        // The reason in the first note is the callback's text, but the stop itself is always
        // reported under the fixed reason "trace-engagement-replay".
        EXPECT_EQ(events_, (Lines{"diag 2 replay-early-engagement " + Text(c.message),
                                  "stopped trace-engagement-replay " + std::to_string(generation),
                                  "diag 2 replay-playback-stop trace-engagement-replay"}));
    }
}

// Drives the applier directly. The return value, the message and the counters are separate
// answers: a failed view or movement write still counts as a success, with the message set and one
// input failure.
TEST_F(PlaybackTest, AFrameReachesTheBotAndTheFirstFailureIsTheMessage) {
    struct Case {
        const char* label;
        const char* removedField;  // of CPlayer_MovementServices
        bool withServices;
        bool staleBot;
        float eyePitch;
        bool aim;
        bool result;
        const char* error;
        std::array<std::uint64_t, 4> counts;  // attempts, successes, failures, input failures
    };
    // Where two things fail, the first message is kept: the view error outranks the movement
    // error, and the stale bot outranks the view of 5000 degrees. With aim off that same pitch is
    // never tried, so it causes no error.
    const Case cases[] = {
        {"applied with aim", nullptr, true, false, 10.0F, true, true, "", {1, 1, 0, 0}},
        {"no MovementServices",
         nullptr,
         false,
         false,
         10.0F,
         true,
         false,
         "Replay frame apply requires MovementServices.",
         {1, 0, 1, 0}},
        {"movement write fails",
         "m_flCmdForwardMove",
         true,
         false,
         10.0F,
         true,
         true,
         "MovementServices CmdForwardMove is unavailable or unwritable.",
         {1, 1, 0, 1}},
        {"view before movement",
         "m_flCmdForwardMove",
         true,
         false,
         5000.0F,
         true,
         true,
         "Player view-angle write requires a ready game-thread player and finite angles.",
         {1, 1, 0, 1}},
        {"unaimed view is not written",
         nullptr,
         true,
         false,
         5000.0F,
         false,
         true,
         "",
         {1, 1, 0, 0}},
        {"stale bot first",
         nullptr,
         true,
         true,
         5000.0F,
         true,
         false,
         "PlayerObject lookup rejected a stale or replaced player.",
         {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sim::engine::SimEngineOptions options;
        // The field must go before Begin, because the server takes its schema from these options
        // when it starts.
        if (c.removedField != nullptr) {
            ASSERT_TRUE(options.schema.RemoveField("CPlayer_MovementServices", c.removedField));
        }
        Begin(std::move(options));
        std::string error;
        void* services = nullptr;
        ASSERT_TRUE(players_.GetMovementServices(bot_.ref, services, error)) << error;
        ReplayMovementApplier applier;
        applier.movementServices = c.withServices ? services : nullptr;
        // One frame is enough here, since the two-frame minimum belongs to the service's start and
        // not to the applier.
        BotReplayFrame frame = WalkRecording(1).frames[0];
        frame.viewRotation = {c.eyePitch, 45.0F, 0.0F};
        frame.movementInput.OldViewAngles = {1.0F, 2.0F, 3.0F};
        frame.movementInput.ForwardMove = 250.0F;
        const players::PlayerRef bot =
            c.staleBot ? players::PlayerRef{bot_.slot, bot_.ref.sessionId + 1} : bot_.ref;
        error = "stale";
        // A true result does not promise an empty error, so a caller who needs to know about
        // partial writes has to look at the message or the counters too.
        EXPECT_EQ(applier.ApplyReplayFrameToMovementServices(
                      players_, bot, BuildReplayInputFrame(frame), error, c.aim, true),
                  c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ((std::array<std::uint64_t, 4>{applier.applyAttempts, applier.applySuccesses,
                                                applier.applyFailures,
                                                applier.movementInputWriteFailures}),
                  c.counts);
        players::MovementReplayState state;
        // With a schema field removed the read-back itself may fail, so it is required to succeed
        // only in the other rows.
        ASSERT_TRUE(c.removedField != nullptr || players_.ReadMovementInput(services, state, error))
            << error;
        if (c.removedField == nullptr) {
            // Only missing MovementServices prevent the write. In the stale bot's row the call
            // returns false, yet the forward move still reads 250, so a failed apply may have
            // changed the movement input.
            const bool written = c.withServices;
            EXPECT_EQ(state.forwardMove, written ? 250.0F : 0.0F);
            // The old view angles go with the aim: without it the forward move is written and
            // these stay zero.
            EXPECT_EQ(state.oldViewAngles,
                      (written && c.aim ? players::PlayerVector{1.0F, 2.0F, 3.0F}
                                        : players::PlayerVector{}));
        }
    }
}

}  // namespace
}  // namespace vorelix::training::replay_sim
