// The target's path start on the simulated server in the test process, with the process clock
// held: the movement countdown starting a point path (two points steer the bot through its own
// commands, three set its velocity; each times out after its length at its speed) or a replay
// path (a cross target on 20 health), the refusals, the crouch written into the bot's commands
// near and at its last point, the bot command slots answering for the target's services only,
// late mover completions, and the playback's outcome callbacks with their bot, owner, round and
// path checks.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_replay_playback_session.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"
#include "user_command.pb.h"

namespace vorelix::sniper {
namespace {

using Access = SniperModuleAccess;

constexpr std::int64_t kPathStartTestMs = 1'000'000;
constexpr std::uint64_t kPathStartTestDuck = 4;
// The "ps" scenario's paths, in file order.
constexpr std::uint64_t kPathStartCrossCrouch =
    0;  // x2: cross, (0 0 0) to (300 0 0), ends crouching
constexpr std::uint64_t kPathStartDuelPoints = 1;   // d2: duel, the same two points
constexpr std::uint64_t kPathStartThreePoints = 2;  // c3: cross, (0 0 0), (215 0 0), (430 0 0)
constexpr std::uint64_t kPathStartCrossReplay = 3;  // r0: cross replay of "rec"
constexpr std::uint64_t kPathStartDuelReplay = 4;   // r1: duel replay of "rec" with trace
constexpr std::string_view kPathStartTestLivePairText =
    "Sniper path start requires a live player and bot.";

// A recording of `count` frames walking along +x from the origin, ending with `weapon`.
std::shared_ptr<const training::BotReplayRecording> PathStartWalkRecording(
    std::size_t count, std::string_view weapon) {
    auto recording = std::make_shared<training::BotReplayRecording>();
    recording->playerName = "walker";
    recording->team = 2;
    recording->map = "de_inferno";
    for (std::size_t i = 0; i < count; ++i) {
        training::BotReplayFrame frame;
        frame.index = static_cast<std::int32_t>(i);
        frame.position = {4.0F * static_cast<float>(i), 0.0F, 0.0F};
        frame.activeWeaponDesignerName = std::string(weapon);
        recording->frames.push_back(std::move(frame));
    }
    return recording;
}

class SniperPathStartTest : public SniperHeldClockSimTest {
  protected:
    void SetUp() override {
        SniperModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const std::string two = R"("points":["setpos 0 0 0;setang 0 0 0",)"
                                R"("setpos 300 0 0;setang 0 0 0"])";
        std::ofstream(scenes_ / "sniper" / "de_inferno" / "ps.json")
            << R"({"map":"de_inferno","scenarios":[{"id":"ps",)"
            << R"("playerSpawn":"setpos 0 0 0;setang 0 0 0","paths":[)"
            << R"({"id":"x2","mode":"cross","crouching":true,)" << two << "},"
            << R"({"id":"d2","mode":"duel",)" << two << "},"
            << R"({"id":"c3","points":["setpos 0 0 0;setang 0 0 0",)"
            << R"("setpos 215 0 0;setang 0 0 0","setpos 430 0 0;setang 0 0 0"]},)"
            << R"({"id":"r0","movement":"replay","replay":"rec"},)"
            << R"({"id":"r1","mode":"duel","movement":"replay","replay":"rec","trace":true}]}]})";
        training::StartTrainingPayload payload = Payload();
        payload.targetId = "ps";
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 5, error)) << error;
        // The entry and the ready probes stay out of the way: the round is driven here.
        Access::SetEntryGates(*module_, false, true, false);
        player_ = JoinSpawned("Ann", false, 3);
        sniperClock_.Advance(1'000'000'000);
        bot_ = JoinSpawned("Bot", true, 2);
        players::PlayerIdentity bound;
        ASSERT_TRUE(Access::ResolveTrainingPlayer(*module_, bound, error)) << error;
        ASSERT_TRUE(Access::ResolveTrainingBot(*module_, bound, error)) << error;
        ASSERT_EQ(bound.slot, bot_.slot);
        botKey_ = Key(bot_);
        // Each case counts the desk's messages from here.
        sender_.sent.clear();
    }

    // `path` selected and the bot set up for it: a point path's equipment and place (the
    // preparation's bot stage), a replay path's recording as the preparation's load leaves it.
    void Select(std::uint64_t path, std::string_view final_weapon = "weapon_ak47") {
        std::string error;
        ASSERT_TRUE(Access::SelectPath(*module_, path, error)) << error;
        if (Access::ActivePath(*module_).movement == content::SniperPathMovement::kReplay) {
            ASSERT_TRUE(Access::StorePreparedReplay(*module_,
                                                    PathStartWalkRecording(8, final_weapon), error))
                << error;
            Access::SetManagedBotReady(*module_, true);
            return;
        }
        players::PlayerIdentity ignored;
        ASSERT_TRUE(
            Access::EnsureTrainingBot(*module_, players::IdentityOf(player_), true, &ignored))
            << module_->State().lastBotError;
        ASSERT_TRUE(module_->State().managedBotReady);
    }
    // The round made ready and its countdown run out: the target's path starts.
    void StartRound() {
        ASSERT_TRUE(Access::MakeRoundReady(*module_, player_, bot_))
            << module_->State().lastBotError;
        ASSERT_EQ(Round(), SniperRoundState::kCountdown);
        // The countdown's timer counts from the next pass.
        Wall(0);
        Wall(2500);
    }

    SniperRoundState Round() const { return module_->State().roundState; }
    using SniperModuleSimTest::Progress;
    std::size_t Progress(std::int32_t percent) const {
        return EventsWith(R"("progress":)" + std::to_string(percent) + ",").size();
    }

    std::uint64_t Key(const players::PlayerRef& player) {
        void* services = nullptr;
        std::string error;
        EXPECT_TRUE(players_.GetMovementServices(player, services, error)) << error;
        return reinterpret_cast<std::uint64_t>(services);
    }
    // One of the bot's commands through the slots as the hook hands it over; whether the slots
    // wrote it.
    bool Command(std::int32_t number, std::uint64_t key = 0) {
        message_.mutable_base()->mutable_viewangles()->set_y(0.0F);
        message_.mutable_base()->set_forwardmove(0.0F);
        snapshot_ = movement::UserCmdSnapshot{};
        snapshot_.message = &message_;
        snapshot_.commandNumber = number;
        const std::uint64_t pawn = key != 0 ? key : botKey_;
        return module_->WantsBotUserCmdOverride(pawn) &&
               module_->OverrideBotUserCmd(pawn, snapshot_);
    }
    void Place(const players::PlayerVector& position, const players::PlayerVector& velocity) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetPosition(bot_.slot, position, nullptr, error)) << error;
        ASSERT_TRUE(players_.SetVelocity(players::IdentityOf(bot_), velocity, error)) << error;
    }
    // `weapon` given to the bot (kept when it has one) and put in its hand.
    void HoldWeapon(std::string_view weapon) {
        std::string error;
        const players::PlayerIdentity bot = players::IdentityOf(bot_);
        if (!players_.SelectWeaponByName(bot, weapon, error)) {
            ASSERT_TRUE(players_.GiveNamedItem(bot, weapon, error).has_value()) << error;
            ASSERT_TRUE(players_.SelectWeaponByName(bot, weapon, error)) << error;
        }
        ASSERT_EQ(ActiveWeapon(bot_), weapon);
    }
    std::string ActiveWeapon(const players::PlayerRef& player) {
        std::string name;
        std::string error;
        EXPECT_TRUE(players_.GetActiveWeaponName(player, name, error)) << error;
        return name;
    }
    std::int32_t Health(const players::PlayerRef& player) {
        std::int32_t pawn = -1;
        std::string error;
        EXPECT_TRUE(players_.GetPawnHandle(player, pawn, error)) << error;
        return GetField<std::int32_t>(static_cast<std::uint32_t>(pawn), "CBaseEntity", "m_iHealth");
    }
    void Kill(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    // A playback summary of the bot replaying for the player.
    training::BotReplayPlaybackStopSummary Summary(std::string_view reason,
                                                   std::string_view final_weapon = "") const {
        training::BotReplayPlaybackStopSummary summary;
        summary.session.bot = players::IdentityOf(bot_);
        summary.session.owner = players::IdentityOf(player_);
        summary.stopReason = std::string(reason);
        if (!final_weapon.empty()) {
            training::BotReplayFrame frame;
            frame.activeWeaponDesignerName = std::string(final_weapon);
            summary.session.recording.frames.push_back(std::move(frame));
        }
        return summary;
    }

    players::PlayerRef player_;
    players::PlayerRef bot_;
    std::uint64_t botKey_ = 0;
    CUserCmdMessage message_;
    movement::UserCmdSnapshot snapshot_;
};

TEST_F(SniperPathStartTest, APointPathStartsAndTimesOutAfterItsLengthAtItsSpeed) {
    struct Row {
        const char* name;
        std::uint64_t path;
        bool commands;         // the bot's commands steered
        std::int64_t limitMs;  // 300 / 200 + 2 raised to 4 s; 430 / 215 + 1 + 2
    };
    const Row rows[] = {
        {"two points", kPathStartCrossCrouch, true, 4000},
        {"three points at the AK-47's speed", kPathStartThreePoints, false, 5000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Select(row.path);
        ASSERT_FALSE(HasFatalFailure());
        HoldWeapon("weapon_knife");
        ASSERT_FALSE(HasFatalFailure());
        StartRound();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Round(), SniperRoundState::kActive);
        EXPECT_EQ(Progress(45, "[Sniper] Path active."), 1u);
        EXPECT_EQ(module_->State().lastBotError, "");
        EXPECT_EQ(ActiveWeapon(bot_), "weapon_ak47") << "the prepared weapon in hand";
        // Only the target's commands, and only in command mode, are the module's.
        EXPECT_EQ(Command(7), row.commands);
        if (row.commands) {
            EXPECT_EQ(message_.base().forwardmove(), 1.0F) << "steered towards (300 0 0)";
        }
        EXPECT_FALSE(Command(7, Key(player_)));
        EXPECT_FALSE(Command(7, botKey_ + 8));

        const std::string timeout =
            "[VORELIX] Sniper point-path-movement-timeout: " + Access::ActivePath(*module_).id;
        const std::size_t timeouts = LogWith(timeout).size();
        sniperClock_.Advance((row.limitMs - 1) * kPathStartTestMs);
        Ticks();
        EXPECT_EQ(LogWith(timeout).size(), timeouts) << "a millisecond early";
        sniperClock_.Advance(kPathStartTestMs);
        Ticks();
        EXPECT_EQ(LogWith(timeout).size(), timeouts + 1);
        EXPECT_FALSE(Command(8)) << "the movement ended";
    }
}

TEST_F(SniperPathStartTest, AReplayPathStartsTheRecordingAndOpensTheShootingGate) {
    struct Row {
        const char* name;
        std::uint64_t path;
        std::int32_t health;
        bool diagnostics;
    };
    const Row rows[] = {
        {"cross: the target on 20 health", kPathStartCrossReplay, 20, false},
        {"duel: the target's health left alone, the developer told", kPathStartDuelReplay, 100,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Select(row.path);
        ASSERT_FALSE(HasFatalFailure());
        others_.diagnostics.enabled = row.diagnostics;
        const std::string dev_line =
            "[VORELIX] sniper-dev replay-start slot=" + std::to_string(bot_.slot) +
            " userId=" + std::to_string(players_.GetUserId(bot_)) +
            " scenario=ps path=r1 replay=rec reason=movement-countdown\n";
        StartRound();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Round(), SniperRoundState::kActive) << module_->State().lastBotError;
        EXPECT_EQ(LogWith(dev_line).size(), row.diagnostics ? 1u : 0u);
        EXPECT_EQ(Progress(45, "[Sniper] Replay path active."), 1u);
        EXPECT_EQ(Progress(45, "[Sniper] Path active."), 0u);
        EXPECT_EQ(Health(bot_), row.health);
        EXPECT_EQ(ConVar("bot_dont_shoot"), "false") << "the shooting gate open";
        // The replayed bot's commands are the module's.
        EXPECT_TRUE(module_->WantsBotUserCmdOverride(botKey_));
        EXPECT_FALSE(module_->WantsBotUserCmdOverride(Key(player_)));
    }
}

TEST_F(SniperPathStartTest, ARefusedStartSaysWhyInTheBotError) {
    const std::string count_text = "Sniper point movement supports 2-point and 3-point paths.";
    struct Row {
        const char* name;
        std::function<void(content::SniperPath&)> path;  // from the duel point path
        std::function<void()> arrange;
        bool answer;
        std::string botError;
        SniperRoundState state;  // afterwards, from countdown
    };
    const auto points = [](std::size_t count) {
        return [count](content::SniperPath& p) { p.points.resize(count, p.points.front()); };
    };
    const std::vector<Row> rows = {
        {"a second start of the active round",
         {},
         [this] { Access::SetRoundState(*module_, SniperRoundState::kActive); },
         true,
         "",
         SniperRoundState::kActive},
        {"the bot dead",
         {},
         [this] { Kill(bot_); },
         false,
         std::string(kPathStartTestLivePairText),
         SniperRoundState::kCountdown},
        {"the player dead",
         {},
         [this] { Kill(player_); },
         false,
         std::string(kPathStartTestLivePairText),
         SniperRoundState::kCountdown},
        {"one point", points(1), {}, false, count_text, SniperRoundState::kActive},
        {"four points", points(4), {}, false, count_text, SniperRoundState::kActive},
        {"a point that is no number",
         [](content::SniperPath& p) {
             p.points[1].position[0] = std::numeric_limits<float>::quiet_NaN();
         },
         {},
         false,
         "",
         SniperRoundState::kActive},
        {"a replay path without a name",
         [](content::SniperPath& p) { p.movement = content::SniperPathMovement::kReplay; },
         {},
         false,
         "Sniper replay path has no replay recording name.",
         SniperRoundState::kCountdown},
        {"a replay path without its recording",
         [](content::SniperPath& p) {
             p.movement = content::SniperPathMovement::kReplay;
             p.replay = "rec";
         },
         {},
         false,
         "Sniper replay recording is not prepared.",
         SniperRoundState::kCountdown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Select(kPathStartDuelPoints);
        ASSERT_FALSE(HasFatalFailure());
        Access::SetRoundState(*module_, SniperRoundState::kCountdown);
        // Whatever the answer, the round freeze lets go of the players first.
        Access::FreezePlayer(*module_, player_);
        ASSERT_EQ(Access::FrozenPlayers(*module_).size(), 1u);
        content::SniperPath path = Access::ActivePath(*module_);
        if (row.path) {
            row.path(path);
        }
        if (row.arrange) {
            row.arrange();
        }
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Access::StartPath(*module_, player_, bot_, path), row.answer);
        EXPECT_TRUE(Access::FrozenPlayers(*module_).empty());
        if (row.botError.empty() && !row.answer) {
            EXPECT_NE(module_->State().lastBotError, "") << "the mover's text";
        } else {
            EXPECT_EQ(module_->State().lastBotError, row.botError);
        }
        EXPECT_EQ(Round(), row.state);
        EXPECT_EQ(Progress(45), 0u);
        EXPECT_FALSE(module_->WantsBotUserCmdOverride(botKey_));
    }

    // Without a session nothing happens.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(Access::StartPath(*module_, player_, bot_, Access::ActivePath(*module_)));
}

TEST_F(SniperPathStartTest, TheCrouchGoesIntoTheBotsCommandsFromNearItsLastPoint) {
    Select(kPathStartCrossCrouch);
    ASSERT_FALSE(HasFatalFailure());
    StartRound();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Round(), SniperRoundState::kActive);
    // 100 units out at 250 units per second the crouch waits; 45 units is its lead.
    struct Step {
        players::PlayerVector position;
        std::int32_t command;
        bool held;     // duck in the held word
        bool pressed;  // duck newly pressed
    };
    const Step steps[] = {
        {{200, 0, 0}, 10, false, false},
        {{254, 0, 0}, 11, false, false},
        {{256, 0, 0}, 12, true, true},
        {{256, 0, 0}, 12, true, true},  // the same command again
        {{260, 0, 0}, 13, true, false},
        {{300, 0, 0}, 14, true, false},  // arrived: the crouch stays with the transition
        {{300, 0, 0}, 15, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        Place(step.position, {250, 0, 0});
        ASSERT_FALSE(HasFatalFailure());
        Ticks();
        EXPECT_TRUE(Command(step.command));
        EXPECT_EQ((snapshot_.buttons[0] & kPathStartTestDuck) != 0, step.held);
        EXPECT_EQ((snapshot_.buttons[1] & kPathStartTestDuck) != 0, step.pressed);
        EXPECT_EQ(snapshot_.buttons[2] & kPathStartTestDuck, 0u);
    }
    // The player's commands never crouch.
    EXPECT_FALSE(Command(16, Key(player_)));
}

TEST_F(SniperPathStartTest, AMoverCompletionCountsOnlyForTheRoundAndPathItStartedFor) {
    Select(kPathStartCrossCrouch);
    ASSERT_FALSE(HasFatalFailure());
    StartRound();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Round(), SniperRoundState::kActive);
    struct Row {
        const char* name;
        std::function<void(training::BotPathMovementCompletion&)> change;
        bool counted;
    };
    const std::vector<Row> rows = {
        {"the round's", [](auto&) {}, true},
        {"the path id in other letter case", [](auto& c) { c.pathName = "X2"; }, true},
        {"another path", [](auto& c) { c.pathName = "d2"; }, false},
        {"an earlier round", [](auto& c) { --c.contextValue2; }, false},
        {"an earlier session", [](auto& c) { --c.contextValue1; }, false},
        {"another bot", [](auto& c) { ++c.bot.sessionId; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        training::BotPathMovementCompletion completion;
        completion.bot = players::IdentityOf(bot_);
        completion.owner = players::IdentityOf(player_);
        completion.contextValue1 = module_->State().sessionId;
        completion.contextValue2 = Access::RoundNumber(*module_);
        completion.outcome = training::kBotPathOutcomeTimedOut;
        completion.pathName = "x2";
        row.change(completion);
        Access::SetRoundState(*module_, SniperRoundState::kActive);
        const std::size_t before = LogWith("point-path-movement-timeout").size();
        Access::PointPathCompleted(*module_, completion);
        EXPECT_EQ(LogWith("point-path-movement-timeout").size(), before + (row.counted ? 1 : 0));
    }
    // A round no longer active ends the movement on the next tick, and a completion does nothing.
    ASSERT_TRUE(Command(1));
    Access::SetRoundState(*module_, SniperRoundState::kCountdown);
    Ticks();
    EXPECT_FALSE(Command(2));
}

TEST_F(SniperPathStartTest, TheReplayStopsAndCompletionsActOnlyForTheRoundsBotAndPlayer) {
    const std::string weapon_text = "Sniper replay combat weapon could not be confirmed.";
    struct Row {
        const char* name;
        std::uint64_t path;
        std::function<void(training::BotReplayPlaybackStopSummary&)> change;
        std::function<void()> arrange;
        std::string botError;
    };
    const std::vector<Row> rows = {
        {"the duel's weapon failed", kPathStartDuelReplay, {}, {}, weapon_text},
        {"another stop reason",
         kPathStartDuelReplay,
         [](auto& s) { s.stopReason = "complete"; },
         {},
         ""},
        {"another bot", kPathStartDuelReplay, [](auto& s) { ++s.session.bot.sessionId; }, {}, ""},
        {"another owner",
         kPathStartDuelReplay,
         [](auto& s) { ++s.session.owner.sessionId; },
         {},
         ""},
        {"a cross path", kPathStartCrossReplay, {}, {}, ""},
        {"the round no longer active",
         kPathStartDuelReplay,
         {},
         [this] { Access::SetRoundState(*module_, SniperRoundState::kRestartScheduled); },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Select(row.path);
        ASSERT_FALSE(HasFatalFailure());
        Access::SetRoundState(*module_, SniperRoundState::kActive);
        if (row.arrange) {
            row.arrange();
        }
        training::BotReplayPlaybackStopSummary summary = Summary("trace-combat-weapon-failed");
        if (row.change) {
            row.change(summary);
        }
        Access::ReplayStopped(*module_, summary);
        EXPECT_EQ(module_->State().lastBotError, row.botError);
    }

    // An engagement stop, and a duel replay's end, with the bot dead: the duel state cannot be
    // refreshed; in a round no longer active nothing is looked at.
    for (const SniperRoundState state :
         {SniperRoundState::kActive, SniperRoundState::kRestartScheduled}) {
        SCOPED_TRACE(SniperRoundStateName(state));
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        Select(kPathStartDuelReplay);
        ASSERT_FALSE(HasFatalFailure());
        Access::SetRoundState(*module_, state);
        Kill(bot_);
        ASSERT_FALSE(HasFatalFailure());
        const std::size_t stopped =
            LogWith("Sniper trace-engagement-replay-state-refresh-failed:").size();
        const std::size_t completed = LogWith("Sniper replay-duel-state-refresh-failed:").size();
        Access::ReplayStopped(*module_, Summary("trace-engagement-replay"));
        Access::ReplayCompleted(*module_, Summary("complete", "weapon_ak47"));
        const std::size_t expected = state == SniperRoundState::kActive ? 1 : 0;
        EXPECT_EQ(LogWith("Sniper trace-engagement-replay-state-refresh-failed:").size(),
                  stopped + expected);
        EXPECT_EQ(LogWith("Sniper replay-duel-state-refresh-failed:").size(), completed + expected);
    }
}

TEST_F(SniperPathStartTest, ADuelReplayEndsWithTheRecordedWeaponInTheBotsHand) {
    Select(kPathStartDuelReplay);
    ASSERT_FALSE(HasFatalFailure());
    Access::SetRoundState(*module_, SniperRoundState::kActive);
    HoldWeapon("weapon_glock");
    HoldWeapon("weapon_knife");
    ASSERT_FALSE(HasFatalFailure());
    const std::string held = ActiveWeapon(bot_);
    // A summary of another bot, or of a round gone, selects nothing.
    training::BotReplayPlaybackStopSummary other = Summary("complete", "weapon_glock");
    ++other.session.bot.sessionId;
    Access::ReplayCompleted(*module_, other);
    EXPECT_EQ(ActiveWeapon(bot_), held);
    // A weapon the bot does not own cannot be selected.
    Access::ReplayCompleted(*module_, Summary("complete", "weapon_awp"));
    EXPECT_EQ(ActiveWeapon(bot_), held);
    // The recorded weapon is selected.
    Access::ReplayCompleted(*module_, Summary("complete", "weapon_glock"));
    EXPECT_EQ(ActiveWeapon(bot_), "weapon_glock");
}

TEST_F(SniperPathStartTest, ReplayReportsPrintFailuresAlwaysAndTheRestWithDiagnosticsOn) {
    for (const bool diagnostics : {false, true}) {
        SCOPED_TRACE(diagnostics);
        others_.diagnostics.enabled = diagnostics;
        const std::size_t before = LogWith("[VORELIX] Sniper replay ").size();
        Access::ReplayTrace(*module_, 2, "replay-start", "bot=3");
        Access::ReplayTrace(*module_, 3, "input-stalled", "bot=3");
        EXPECT_EQ(LogWith("[VORELIX] Sniper replay replay-start: bot=3\n").size(),
                  diagnostics ? 1u : 0u);
        EXPECT_EQ(LogWith("[VORELIX] Sniper replay ").size(), before + (diagnostics ? 2 : 1));
    }
}

// What the round transition makes of the completions that fail the round: restarting, with a
// cross point path's crouch kept in the bot's commands.
TEST_F(SniperPathStartTest, ATargetThatGotThroughFailsTheRoundKeepingItsCrouch) {
    Select(kPathStartCrossCrouch);
    ASSERT_FALSE(HasFatalFailure());
    StartRound();
    ASSERT_FALSE(HasFatalFailure());
    Access::SetEntryGates(*module_, false, false, false);
    Place({280, 0, 0}, {250, 0, 0});
    ASSERT_FALSE(HasFatalFailure());
    Ticks();
    ASSERT_TRUE(Command(20));
    ASSERT_NE(snapshot_.buttons[0] & kPathStartTestDuck, 0u);
    Place({300, 0, 0}, {0, 0, 0});
    ASSERT_FALSE(HasFatalFailure());
    // Arrived and standing: the mover settles the bot before it completes.
    for (int tick = 0; tick < 64 && Round() == SniperRoundState::kActive; ++tick) {
        Ticks();
    }
    EXPECT_EQ(Round(), SniperRoundState::kRestartScheduled);
    EXPECT_EQ(Progress(75, "[Sniper] Round failed; restarting."), 1u);
    EXPECT_TRUE(Command(21));
    EXPECT_NE(snapshot_.buttons[0] & kPathStartTestDuck, 0u) << "the crouch is held";

    // A cross replay that played to its end fails the round too.
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Select(kPathStartCrossReplay);
    ASSERT_FALSE(HasFatalFailure());
    Access::SetRoundState(*module_, SniperRoundState::kActive);
    Access::SetEntryGates(*module_, false, false, false);
    Access::ReplayCompleted(*module_, Summary("complete"));
    EXPECT_EQ(Round(), SniperRoundState::kRestartScheduled);
    EXPECT_EQ(Progress(75, "[Sniper] Round failed; restarting."), 1u);
}

}  // namespace
}  // namespace vorelix::sniper
