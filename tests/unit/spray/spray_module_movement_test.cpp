// The Spray bots' peek movement and the command override on the simulated server: a bot walked
// to its peek by velocity writes (approach, crouch near the peek, settle, arrival), the slot's
// path mover taking over when a training player owns the movement, its callbacks ignoring a
// session or wave they were not started in, the readiness check before a peek, a start that
// cannot run (a stale one unreported, a refused movement tick reported), and the override of
// the training player's, the bots' and other pawns' commands. The simulated server does not
// move players by their velocity: the tests put the bot where the game would have taken it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/usercmd/user_cmd_snapshot.h"
#include "players/player_service.h"
#include "training/loadout/weapon_catalog.h"
#include "training/services/bot_path_movement_service.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"
#include "user_command.pb.h"

namespace vorelix::spray {
namespace {

using MoveAccess = SprayControlModuleAccess;

// Session 7 and wave 3 differ, so a check that mixed up the two context values would not pass
// unnoticed. The staleness tests use the neighbouring waves 2 and 4 and session 8.
constexpr std::uint64_t kSprayMoveTestSession = 7;
constexpr std::uint64_t kSprayMoveTestWave = 3;
constexpr std::uint64_t kSprayMoveTestIndex = 1;
constexpr std::string_view kSprayMoveTestWeapon = "weapon_ak47";

// Puts the module straight into an active wave of an advanced session through the access class,
// with no countdown run first. Each test then changes one condition: who owns the movement, the
// wave, the flow state, or where the bot stands.
class SprayBotMovementSimTest : public SprayModuleSimTest {
  protected:
    void SetUp() override {
        SprayModuleSimTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this has to be
        // checked before module_ is used below.
        if (HasFatalFailure()) {
            return;
        }
        MoveAccess::BeginSession(*module_, kSprayMoveTestSession);
        MoveAccess::SetMode(*module_, SprayMode::kAdvanced);
        MoveAccess::SetWaveGeneration(*module_, kSprayMoveTestWave);
        MoveAccess::SetFlowState(*module_, SprayFlowState::kWaveActive);
        bot_ = JoinSpawned("Bot", true, 2);
        entry_.id = "bot_1";
        // The peek lies on the +x axis from the bot's place at the origin, so the whole speed
        // shows in the x component of the velocity, and a command with view yaw 0 has the peek
        // straight ahead.
        entry_.peek_position.position = {300.0F, 0.0F, 0.0F};
        entry_.peek_position.angles = {0.0F, 90.0F, 0.0F};
        entry_.peek_position.text = "setpos 300 0 0;setang 0 90 0";
        entry_.hide_position.text = "setpos 0 0 0;setang 0 0 0";
        entry_.weapon = std::string(kSprayMoveTestWeapon);
        Place({0.0F, 0.0F, 0.0F});
    }

    // A human training player on CT owning the bots' movements.
    void BindTrainingPlayer() {
        // Team 3 is CT. The bot joined on team 2, so the team check before a peek passes until a
        // test moves one of them.
        ann_ = JoinSpawned("Ann", false, 3);
        MoveAccess::BindTrainingPlayer(*module_, players::IdentityOf(ann_));
    }
    bool Start() {
        return MoveAccess::StartBotMovement(*module_, bot_, entry_, kSprayMoveTestWeapon,
                                            kSprayMoveTestIndex);
    }
    // Writes the position on the simulated server itself. The ASSERT returns from this helper and
    // does not stop the calling test, which carries on with the bot at its old place.
    void Place(const players::PlayerVector& position) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(bot_.slot, position, nullptr, error)) << error;
    }
    players::PlayerVector Velocity() {
        players::PlayerVector velocity{};
        std::string error;
        EXPECT_TRUE(players_.GetVelocity(bot_, velocity, error)) << error;
        return velocity;
    }
    // The override is asked about a command by the address of the pawn's movement services, passed
    // as a number. A failed lookup gives 0, a key the module refuses, so a test cannot go on to
    // match another pawn by accident.
    std::uint64_t Key(const players::PlayerRef& player) {
        void* services = nullptr;
        std::string error;
        EXPECT_TRUE(players_.GetMovementServices(player, services, error)) << error;
        return reinterpret_cast<std::uint64_t>(services);
    }
    // Read the list again after each tick, start or completion: records are added and removed by
    // those calls, so an element kept from before may be gone.
    const std::vector<SprayBotMovement>& Moving() const { return MoveAccess::MovingBots(*module_); }

    players::PlayerRef bot_;
    players::PlayerRef ann_;
    content::SprayBotScenario entry_;
};

TEST_F(SprayBotMovementSimTest, AVelocityMovedBotCrouchesNearItsPeekSettlesAndArrives) {
    entry_.crouching = true;
    const float speed = training::WeaponMaxSpeed(kSprayMoveTestWeapon);
    // No training player: the velocity route, driven by the movement tick.
    ASSERT_TRUE(Start()) << module_->Status().lastBotSetupError;
    // The ASSERT on the size guards the index on the next line; with an empty list Moving()[0]
    // would be undefined behaviour.
    ASSERT_EQ(Moving().size(), 1U);
    EXPECT_FALSE(Moving()[0].userCommandDriven);
    EXPECT_TRUE(MoveAccess::MovementTickActive(*module_));
    EXPECT_EQ(module_->Status().movingBots, 1U);
    EXPECT_FLOAT_EQ(Velocity()[0], speed) << "full speed toward the peek at once";
    // The bot is still at the origin, 300 units away and well outside the largest crouch distance
    // of 64, so this tick keeps full speed and leaves the crouch button off.
    Ticks();
    EXPECT_FLOAT_EQ(Velocity()[0], speed);
    EXPECT_FALSE(MoveAccess::BotInputCrouch(*module_, bot_.slot));

    // Inside clamp(speed x 0.18, 32, 64) of the peek the crouch button goes on.
    Place({300.0F - 30.0F, 0.0F, 0.0F});
    // At x = 270 the bot is 30 units from the peek. That is below the lower clamp bound of 32, so
    // the crouch is due whatever the weapon's speed is.
    Ticks();
    EXPECT_TRUE(MoveAccess::BotInputCrouch(*module_, bot_.slot));

    // Within 3 units: settling, then at its peek 8 ticks later.
    Place({299.0F, 0.5F, 0.0F});
    Ticks();
    // At (299, 0.5) the distance is sqrt(1 + 0.25), about 1.12, so this tick zeroes the velocity
    // but keeps the record. Arrival is counted later, when the settling ends.
    ASSERT_EQ(Moving().size(), 1U);
    EXPECT_EQ(Moving()[0].phase, SprayBotMovementPhase::kSettle);
    EXPECT_FLOAT_EQ(Velocity()[0], 0.0F);
    // Seven ticks after the one that began the settling nothing may be counted yet, and the eighth
    // completes it. Splitting the wait in 7 and 1 catches a count that is off by one in either
    // direction.
    Ticks(7);
    EXPECT_EQ(MoveAccess::MovementsCompleted(*module_), 0U);
    Ticks();
    EXPECT_EQ(MoveAccess::MovementsCompleted(*module_), 1U);
    EXPECT_TRUE(Moving().empty());
    EXPECT_EQ(module_->Status().movingBots, 0U);
    EXPECT_FALSE(MoveAccess::MovementTickActive(*module_)) << "the tick ends with the last record";
    EXPECT_TRUE(MoveAccess::BotInputCrouch(*module_, bot_.slot)) << "it stays crouched at its peek";
    EXPECT_EQ(MoveAccess::MovementFailures(*module_), 0U);
}

TEST_F(SprayBotMovementSimTest, LeavingTheWaveStopsAVelocityMovementOnTheNextTick) {
    ASSERT_TRUE(Start());
    // This changes the state alone. The movement tick has to notice by itself that the wave is
    // over, then stop the bot, drop its record and end, without counting an arrival.
    MoveAccess::SetFlowState(*module_, SprayFlowState::kRestartScheduled);
    Ticks();
    EXPECT_TRUE(Moving().empty());
    EXPECT_FALSE(MoveAccess::MovementTickActive(*module_));
    EXPECT_FLOAT_EQ(Velocity()[0], 0.0F) << "the bot is stopped where it is";
    EXPECT_EQ(MoveAccess::MovementsCompleted(*module_), 0U);
}

// A start made for a wave that has passed is normal and answers false quietly, while a missing
// weapon or a refused tick also raises botSetupFailures and leaves its text. In each case no
// record and no tick may remain.
TEST_F(SprayBotMovementSimTest, AStartThatCannotRunAnswersFalseAndReportsOnlyRealFailures) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::string_view weapon;
        std::string_view report;  // empty: a stale start, not reported
    };
    // The loop puts back the wave and the flow state, but does not undo RefuseMovementTick. That
    // row stands last; a row added after it would start with whatever the refusal left behind.
    const Row rows[] = {
        {"an old wave", [this] { MoveAccess::SetWaveGeneration(*module_, kSprayMoveTestWave + 1); },
         kSprayMoveTestWeapon, ""},
        {"out of the wave",
         [this] { MoveAccess::SetFlowState(*module_, SprayFlowState::kCountdown); },
         kSprayMoveTestWeapon, ""},
        {"no weapon", [] {}, "", "SprayControl bot movement requires a resolved weapon."},
        // Without its tick the bot would stand still for ever with its peek counted as started.
        {"the movement tick refused", [this] { MoveAccess::RefuseMovementTick(*module_); },
         kSprayMoveTestWeapon, "SprayControl bot movement scheduling failed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MoveAccess::SetWaveGeneration(*module_, kSprayMoveTestWave);
        MoveAccess::SetFlowState(*module_, SprayFlowState::kWaveActive);
        row.arrange();
        // Failures add up over the rows, so each row is compared with the count taken just before
        // its own start: the first two rows add 0 and the last two add 1 each.
        const std::uint64_t failures = module_->Status().botSetupFailures;
        // The last argument is the wave the start was meant for. It stays 3 in every row, so in
        // the first row, with the module at wave 4, the mismatch alone makes the start stale.
        EXPECT_FALSE(MoveAccess::StartBotMovement(*module_, bot_, entry_, row.weapon,
                                                  kSprayMoveTestIndex, kSprayMoveTestWave));
        EXPECT_TRUE(Moving().empty());
        EXPECT_EQ(module_->Status().movingBots, 0U);
        EXPECT_FALSE(MoveAccess::MovementTickActive(*module_));
        EXPECT_EQ(module_->Status().botSetupFailures, failures + (row.report.empty() ? 0 : 1));
        if (!row.report.empty()) {
            EXPECT_EQ(module_->Status().lastBotSetupError, row.report);
        }
    }
    EXPECT_FLOAT_EQ(Velocity()[0], 0.0F) << "a refused start leaves the bot standing";
}

TEST_F(SprayBotMovementSimTest, ABotAtItsPeekArrivesAtOnceWithoutARecord) {
    entry_.crouching = true;
    // From (301, 1) the peek is sqrt(1 + 1), about 1.41 units away, inside the arrival distance of
    // 3. The start succeeds with nothing to move, so it is not counted as started, yet the crouch
    // still has to be applied.
    Place({301.0F, 1.0F, 0.0F});
    EXPECT_TRUE(Start());
    EXPECT_TRUE(Moving().empty());
    EXPECT_FALSE(MoveAccess::MovementTickActive(*module_));
    EXPECT_TRUE(MoveAccess::BotInputCrouch(*module_, bot_.slot));
    EXPECT_EQ(MoveAccess::MovementsStarted(*module_), 0U);
}

TEST_F(SprayBotMovementSimTest, WithATrainingPlayerTheSlotMoverDrivesTheBotsCommands) {
    // The training player must be bound before the start, because the start picks the route:
    // without one, the same call writes velocities and runs the movement tick.
    BindTrainingPlayer();
    ASSERT_TRUE(Start()) << module_->Status().lastBotSetupError;
    // The mover belongs to the slot and not to a single movement, so this reference stays good
    // over the second start below and its counters cover both runs.
    training::BotPathMovementService& mover = MoveAccess::PathMover(*module_, bot_.slot);
    ASSERT_TRUE(mover.IsActive());
    ASSERT_TRUE(mover.Movement().has_value());
    EXPECT_EQ(mover.Movement()->mode, 1) << "command mode";
    EXPECT_EQ(mover.ActivePathName(), "bot_1");
    ASSERT_EQ(Moving().size(), 1U);
    EXPECT_TRUE(Moving()[0].userCommandDriven);
    EXPECT_FALSE(MoveAccess::MovementTickActive(*module_)) << "no velocity tick for it";
    EXPECT_TRUE(module_->WantsBotUserCmdOverride(Key(bot_)));
    // Once the mover has steered a tick, the bot's commands carry its moves.
    Ticks();
    // With a view yaw of 0 the +x direction is forward, so the steering towards the peek must show
    // as a positive forwardmove. Another yaw would move part of it, or all of it, into the side
    // move.
    CUserCmdMessage message;
    message.mutable_base()->mutable_viewangles()->set_y(0.0F);
    movement::UserCmdSnapshot snapshot;
    snapshot.message = &message;
    snapshot.commandNumber = 1;
    EXPECT_TRUE(module_->OverrideBotUserCmd(Key(bot_), snapshot));
    EXPECT_GT(message.base().forwardmove(), 0.0F) << "toward the peek ahead on +x";

    // A second start of the same bot replaces the first: one record, its mover restarted.
    ASSERT_TRUE(Start());
    EXPECT_EQ(Moving().size(), 1U);
    // Two starts with one stop between them show that the replacement ended the first run before
    // beginning the second, so two runs do not steer the same slot.
    EXPECT_EQ(mover.Counters().starts, 2U);
    EXPECT_EQ(mover.Counters().stops, 1U);
    EXPECT_TRUE(mover.IsActive());

    MoveAccess::StopAllBotMovement(*module_);
    EXPECT_FALSE(mover.IsActive());
    EXPECT_TRUE(Moving().empty());
    EXPECT_FALSE(module_->WantsBotUserCmdOverride(Key(bot_)));
}

TEST_F(SprayBotMovementSimTest, TheMoversCallbacksActOnlyForTheirSessionAndWave) {
    entry_.crouching = true;
    BindTrainingPlayer();
    ASSERT_TRUE(Start());
    // This is a copy, so its callbacks can still be called after the mover has moved on. Calling
    // them directly, with no ticks, lets the test choose the session, wave and distance each one
    // sees.
    const training::BotPathMovementState state =
        *MoveAccess::PathMover(*module_, bot_.slot).Movement();
    // Validity.
    EXPECT_TRUE(state.livenessCheck(kSprayMoveTestSession, kSprayMoveTestWave));
    EXPECT_FALSE(state.livenessCheck(kSprayMoveTestSession, kSprayMoveTestWave - 1));
    EXPECT_FALSE(state.livenessCheck(kSprayMoveTestSession + 1, kSprayMoveTestWave));
    // The session and wave still match here; leaving the active wave is enough by itself to make
    // the movement invalid.
    MoveAccess::SetFlowState(*module_, SprayFlowState::kRestartScheduled);
    EXPECT_FALSE(state.livenessCheck(kSprayMoveTestSession, kSprayMoveTestWave));
    MoveAccess::SetFlowState(*module_, SprayFlowState::kWaveActive);

    // Near target: nothing once the wave moved on, the crouch in its own wave.
    MoveAccess::SetWaveGeneration(*module_, kSprayMoveTestWave + 1);
    // 10 units is nearer than the 30 that switches the crouch on below, so the changed wave is the
    // one thing that can hold it back here.
    state.progressObserver(state, 10.0F, 200.0F);
    EXPECT_FALSE(MoveAccess::BotInputCrouch(*module_, bot_.slot));
    MoveAccess::SetWaveGeneration(*module_, kSprayMoveTestWave);
    state.progressObserver(state, 100.0F, 200.0F);
    EXPECT_FALSE(MoveAccess::BotInputCrouch(*module_, bot_.slot)) << "still too far";
    // 30 lies under the smallest crouch distance of 32, and the 100 tried before it lies over the
    // largest of 64, so both answers hold whatever speed is in use.
    state.progressObserver(state, 30.0F, 200.0F);
    EXPECT_TRUE(MoveAccess::BotInputCrouch(*module_, bot_.slot));

    // Completion: one of another wave finds no record; the movement's own one arrives.
    training::BotPathMovementCompletion done;
    // A completion is matched to its record by the bot's identity together with the session and
    // wave in the two context values. With wave 2 in place of 3 the record has to stay and nothing
    // may be counted.
    done.bot = players::IdentityOf(bot_);
    done.contextValue1 = kSprayMoveTestSession;
    done.contextValue2 = kSprayMoveTestWave - 1;
    state.completionCallback(done);
    EXPECT_EQ(Moving().size(), 1U);
    EXPECT_EQ(MoveAccess::MovementsCompleted(*module_), 0U);
    done.contextValue2 = kSprayMoveTestWave;
    state.completionCallback(done);
    EXPECT_TRUE(Moving().empty());
    EXPECT_EQ(MoveAccess::MovementsCompleted(*module_), 1U);
    state.completionCallback(done);
    EXPECT_EQ(MoveAccess::MovementsCompleted(*module_), 1U) << "a repeat finds no record";

    // A time-out is a failure, not an arrival.
    ASSERT_TRUE(Start());
    // The first completion removed the record, so the bot was started again. The same completion
    // is reused with just its outcome changed, which shows that the outcome decides between an
    // arrival and a failure.
    done.outcome = training::kBotPathOutcomeTimedOut;
    state.completionCallback(done);
    EXPECT_TRUE(Moving().empty());
    EXPECT_EQ(MoveAccess::MovementsCompleted(*module_), 1U);
    EXPECT_EQ(MoveAccess::MovementFailures(*module_), 1U);
    EXPECT_EQ(module_->Status().lastBotSetupError,
              "SprayControl UserCmd point movement timed out.");
    // The crouch switched on during the first run must not outlast the failed second one, as the
    // bot did not reach the peek where it would crouch.
    EXPECT_FALSE(MoveAccess::BotInputCrouch(*module_, bot_.slot));
}

TEST_F(SprayBotMovementSimTest, TheReadinessCheckBeforeAPeek) {
    ann_ = JoinSpawned("Ann", false, 3);
    MoveAccess::BindTrainingPlayer(*module_, players::IdentityOf(ann_));
    content::SprayScenario scenario;
    scenario.id = "s1";
    void* services = nullptr;
    std::string error;
    // A record counts as bound when it holds the movement services of its bot. This is the real
    // pointer, so rows that leave it alone begin with a bound bot.
    ASSERT_TRUE(players_.GetMovementServices(bot_, services, error)) << error;
    struct Row {
        const char* name;
        players::PlayerVector position;
        std::function<void(SprayBotRuntime&, content::SprayBotScenario&)> arrange;
        bool ready;
        std::string_view error;  // empty: any text (ready rows: none)
    };
    // Each row starts from a bound, prepared bot and spoils at most one precondition. Refusals are
    // things the check cannot mend, such as a dead record or a changed team; distance and a lost
    // binding are mended on the spot. 90 units lies inside the limit of 96 and 97 just outside it.
    const Row rows[] = {
        {"near its hide position", {90.0F, 0.0F, 0.0F}, {}, true, ""},
        {"a dead record",
         {0.0F, 0.0F, 0.0F},
         [](SprayBotRuntime& record, content::SprayBotScenario&) { record.dead = true; },
         false,
         "SprayControl bot is not ready for peek start."},
        {"another bot's record",
         {0.0F, 0.0F, 0.0F},
         [](SprayBotRuntime& record, content::SprayBotScenario&) { record.bot.sessionId += 1; },
         false,
         "SprayControl bot is not ready for peek start."},
        {"on the training player's team",
         {0.0F, 0.0F, 0.0F},
         [this](SprayBotRuntime&, content::SprayBotScenario&) {
             // Moves the human to the bot's team 2, not the bot to hers. The loop returns her to
             // team 3 before every row, so later rows are not affected.
             std::string team_error;
             ASSERT_TRUE(engine_->Server().SetTeam(ann_.slot, 2, team_error)) << team_error;
         },
         false,
         "SprayControl bot team changed before peek start."},
        {"a replay bot without its recording",
         {0.0F, 0.0F, 0.0F},
         [](SprayBotRuntime& record, content::SprayBotScenario& entry) {
             // The weapon is set here so that the missing recording is what gets reported. The
             // next row lacks both and reports the weapon, which shows that the weapon is checked
             // first.
             entry.movement = content::SprayBotMovement::kReplay;
             record.replayWeapon = "weapon_ak47";
         },
         false,
         "SprayControl replay Bot recording is not prepared."},
        {"a replay bot without its weapon",
         {0.0F, 0.0F, 0.0F},
         [](SprayBotRuntime&, content::SprayBotScenario& entry) {
             entry.movement = content::SprayBotMovement::kReplay;
         },
         false,
         "SprayControl bot weapon is not resolved before peek start."},
        // Past 96 units, or unbound, the bot is equipped, placed and bound again: the repair
        // makes it ready.
        {"drifted from its hide position", {97.0F, 0.0F, 0.0F}, {}, true, ""},
        {"unbound, near its hide position",
         {0.0F, 0.0F, 0.0F},
         [](SprayBotRuntime& record, content::SprayBotScenario&) {
             record.movementServices = nullptr;
         },
         true,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(engine_->Server().SetTeam(ann_.slot, 3, error)) << error;
        // A repaired bot has been moved by the check, so the place must be set again for every row
        // and not just for rows that name a distance.
        Place(row.position);
        SprayBotRuntime record;
        record.bot = bot_;
        record.movementServices = services;
        record.prepared = true;
        // The row changes a copy, so an entry switched to replay does not leak into the next row
        // or into the checks after the loop.
        content::SprayBotScenario entry = entry_;
        // Rows written with {} hold an empty std::function, and calling one would throw
        // std::bad_function_call.
        if (row.arrange) {
            row.arrange(record, entry);
        }
        // The old text shows that a success clears the error and that a refusal replaces it.
        error = "stale";
        EXPECT_EQ(MoveAccess::PrepareBotForPeek(*module_, bot_, scenario, entry, record, error),
                  row.ready);
        if (row.ready) {
            EXPECT_EQ(error, "");
        } else if (!row.error.empty()) {
            EXPECT_EQ(error, row.error);
        } else {
            EXPECT_NE(error, "");
            EXPECT_NE(error, "stale");
        }
    }
    // A mode that holds position takes a bound bot wherever it stands.
    MoveAccess::SetMode(*module_, SprayMode::kNormal);
    // 500 units is far past the limit of 96 that sends an advanced bot back to its hide position;
    // here the distance must not matter.
    Place({500.0F, 0.0F, 0.0F});
    SprayBotRuntime record;
    record.bot = bot_;
    record.movementServices = services;
    EXPECT_TRUE(MoveAccess::PrepareBotForPeek(*module_, bot_, scenario, entry_, record, error));
    // In this mode a lost binding is refused, while the advanced mode repaired the same loss in
    // the last row above.
    record.movementServices = nullptr;
    EXPECT_FALSE(MoveAccess::PrepareBotForPeek(*module_, bot_, scenario, entry_, record, error));
}

// ---- The command override -------------------------------------------------------------------

constexpr std::uint64_t kSprayOverridePlayer = 0x7000'1000;
// The pawn keys are plain numbers with no object behind them, so the override may compare them but
// must not follow them as pointers.
constexpr std::uint64_t kSprayOverrideBot = 0x7000'2000;
constexpr std::uint64_t kSprayOverrideOther = 0x7000'3000;
constexpr std::int32_t kSprayOverrideBotSlot = 9;
constexpr std::uint64_t kSprayOverrideAttack = 0x1;
constexpr std::uint64_t kSprayOverrideDuck = 0x4;
constexpr std::uint64_t kSprayOverrideForward = 0x8;
constexpr std::uint64_t kSprayOverrideJump = 0x2;
constexpr std::uint64_t kSprayOverrideReload = 0x2000;  // neither movement nor attack

TEST_F(SprayBotMovementSimTest, TheOverrideHoldsBackWhatEachPawnMayNotDo) {
    MoveAccess::SetTrainingIdentity(*module_, kSprayOverridePlayer);
    // The bits add up to 0x200F. Without the attack bit that leaves 0x200E, and a frozen player
    // keeps just 0x2000, the reload.
    constexpr std::uint64_t kAll = kSprayOverrideAttack | kSprayOverrideDuck |
                                   kSprayOverrideForward | kSprayOverrideJump |
                                   kSprayOverrideReload;
    struct Row {
        const char* name;
        SprayFlowState flow;
        std::uint64_t pawn;
        // The rows show the code as bits that add up: 0 is not controlled, 1 controlled and
        // hiding, 3 also at its peek, and 7 also with its fire unlocked.
        std::uint8_t code;  // the bot's row
        bool crouch;
        // wants is the answer for the pawn before its command is looked at, and changed tells
        // whether the command was altered. They differ for a bot with unlocked fire, which is
        // asked about but left as it was.
        bool wants;
        bool changed;
        std::uint64_t word0;  // word 0 after the command; words 1 and 2 held kAttack each
        bool attackKept;
    };
    const Row rows[] = {
        // The training player: frozen and locked before the wave, free in it.
        {"player before the wave", SprayFlowState::kCountdown, kSprayOverridePlayer, 0, false, true,
         true, kSprayOverrideReload, false},
        {"player after the round", SprayFlowState::kRestartScheduled, kSprayOverridePlayer, 0,
         false, true, true, kAll & ~kSprayOverrideAttack, false},
        {"player in the wave", SprayFlowState::kWaveActive, kSprayOverridePlayer, 0, false, false,
         false, kAll, true},
        // A bot: its fire held until it is at its peek with fire unlocked in an active wave.
        {"bot hiding", SprayFlowState::kWaveActive, kSprayOverrideBot, 1, false, true, true,
         kAll & ~kSprayOverrideAttack, false},
        {"bot at its peek, fire locked", SprayFlowState::kWaveActive, kSprayOverrideBot, 3, false,
         true, true, kAll & ~kSprayOverrideAttack, false},
        {"bot at its peek, fire unlocked", SprayFlowState::kWaveActive, kSprayOverrideBot, 7, false,
         true, false, kAll, true},
        {"bot unlocked after the wave", SprayFlowState::kRestartScheduled, kSprayOverrideBot, 7,
         false, true, true, kAll & ~kSprayOverrideAttack, false},
        {"bot not controlled", SprayFlowState::kWaveActive, kSprayOverrideBot, 0, true, true, false,
         kAll, true},
        // Another pawn is left alone.
        {"another pawn", SprayFlowState::kCountdown, kSprayOverrideOther, 1, false, false, false,
         kAll, true},
    };
    CUserCmdMessage message;
    // The message gives a frozen player's command moves that can be cleared, so the first row does
    // not latch the failure flag checked after the loop.
    message.mutable_base()->set_forwardmove(1.0F);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MoveAccess::SetFlowState(*module_, row.flow);
        MoveAccess::SetBotInputRow(*module_, kSprayOverrideBotSlot, kSprayOverrideBot, row.code,
                                   row.crouch);
        const std::uint64_t suppressed = MoveAccess::SuppressedBotAttacks(*module_);
        movement::UserCmdSnapshot snapshot;
        snapshot.message = &message;
        // Attack is set in all three button words, because holding back word 0 alone would still
        // let a shot through by the other two.
        snapshot.buttons = {kAll, kSprayOverrideAttack, kSprayOverrideAttack};
        EXPECT_EQ(module_->WantsBotUserCmdOverride(row.pawn), row.wants);
        EXPECT_EQ(module_->OverrideBotUserCmd(row.pawn, snapshot), row.changed);
        EXPECT_EQ(snapshot.buttons[0], row.word0);
        const std::uint64_t attack = row.attackKept ? kSprayOverrideAttack : 0;
        EXPECT_EQ(snapshot.buttons[1], attack);
        EXPECT_EQ(snapshot.buttons[2], attack);
        // The counter goes up by one for each held command, not for each of its three words, and
        // does not count the training player's held attacks.
        const bool bot_held = row.pawn == kSprayOverrideBot && !row.attackKept;
        EXPECT_EQ(MoveAccess::SuppressedBotAttacks(*module_), suppressed + (bot_held ? 1 : 0));
    }
    EXPECT_FALSE(MoveAccess::PlayerInput(*module_).movementSuppressionFailed.load());

    // A crouching bot's row adds the duck button.
    MoveAccess::SetFlowState(*module_, SprayFlowState::kWaveActive);
    // Code 7 leaves the attack alone, so the duck bit is the one change: 0x1 becomes 0x5. In the
    // uncontrolled row above the same crouch flag changed nothing.
    MoveAccess::SetBotInputRow(*module_, kSprayOverrideBotSlot, kSprayOverrideBot, 7, true);
    movement::UserCmdSnapshot snapshot;
    snapshot.buttons = {kSprayOverrideAttack, 0, 0};
    EXPECT_TRUE(module_->OverrideBotUserCmd(kSprayOverrideBot, snapshot));
    EXPECT_EQ(snapshot.buttons[0], kSprayOverrideAttack | kSprayOverrideDuck);

    // A frozen player's command whose moves cannot be cleared latches the failure, and its
    // buttons are still held back.
    MoveAccess::SetFlowState(*module_, SprayFlowState::kReady);
    // A fresh snapshot with no message set has no moves to clear. The forward button, 0x8, still
    // has to go, and the latched flag is what tells that the freeze was incomplete.
    snapshot = movement::UserCmdSnapshot{};
    snapshot.buttons = {kSprayOverrideForward, 0, 0};
    EXPECT_TRUE(module_->OverrideBotUserCmd(kSprayOverridePlayer, snapshot));
    EXPECT_EQ(snapshot.buttons[0], 0U);
    EXPECT_TRUE(MoveAccess::PlayerInput(*module_).movementSuppressionFailed.load());
    // Key 0 stands for no pawn and must match neither the player nor a bot, even in a state where
    // the player would be frozen.
    EXPECT_FALSE(module_->WantsBotUserCmdOverride(0));
    EXPECT_FALSE(module_->OverrideBotUserCmd(0, snapshot));
}

}  // namespace
}  // namespace vorelix::spray
