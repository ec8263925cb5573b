// The Spray bots' preparation on the simulated server in the test process, on a manual clock:
// one pass sets up at most one bot (named "VORELIX BOT[n]" by its place in the selection, given
// the scenario's weapon or one of the pool, dressed for its side, placed as the mode says, in
// collision group 5), respawns a dead one and ends, or starts one request cycle; bots on the
// bot team come first by slot and the surplus is kicked in the pass that completes the set,
// which synchronises the quota (again a tick later while the count holds); a round reset
// respawns each bot once, a pass each, then sets them up anew; a bot on the player's side is
// switched across, watched every 32 ms and kicked after 8 requests or 2 s; bots are asked for one
// at a time at least 250 ms apart; a request task of an older session leaves the flags alone; the
// clean-up kicks all. Passes are run one by one where their budget is the point (the preparation
// step would run them too); a spectator training player keeps the preparation step waiting for his
// team.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "players/player_service.h"
#include "players/player_view.h"
#include "spray/spray_bot_setup.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayBotsAccess = SprayControlModuleAccess;
using SprayBotsLines = testing::DrillsSimLines;

constexpr std::int64_t kSprayBotsTestFrameNs = 10'000'000;
constexpr std::string_view kSprayBotsTestTModel = "agents/models/tm_phoenix/tm_phoenix.vmdl";
constexpr std::string_view kSprayBotsTestCtModel = "agents/models/ctm_sas/ctm_sas.vmdl";

struct SprayBotsTestClock {
    os::ManualClock sprayBotsClock_{7'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride sprayBotsClockOverride_{sprayBotsClock_};
};

class SprayBotsTest : protected SprayBotsTestClock, public SprayModuleSimTest {
  protected:
    // A session (generation 3) of `payload` with `selected` entries chosen, the start's kick
    // of every bot already run by the server, the bot world settled.
    void StartWith(training::StartTrainingPayload payload, std::vector<std::uint64_t> selected) {
        std::string error;
        ASSERT_TRUE(module_->Start(payload, false, 3, error)) << error;
        engine_->Server().RunFrame();
        Sessions();
        sprayBotsClock_.Advance(1'000'000'000);
        SprayBotsAccess::SetSelectedBots(*module_, std::move(selected));
    }
    void StartCatwalk(std::vector<std::uint64_t> selected) {
        training::StartTrainingPayload payload = Payload("normal");
        payload.scenarioId = "catwalk";
        StartWith(payload, std::move(selected));
    }

    void Pass() { SprayBotsAccess::PrepareBots(*module_, alice_); }

    // One frame 10 ms on (or `ns`): the wall-clock tasks, the tick tasks and, with
    // `serverFrames_`, the server's end of frame and the sessions of the clients it put in or
    // let go.
    void Frame(std::int64_t ns = kSprayBotsTestFrameNs) {
        ASSERT_TRUE(sprayBotsClock_.Advance(ns));
        registry_.mainScheduler.TakeQueued();
        registry_.mainScheduler.Run(os::SteadyNowNs(),
                                    runtime::MainScheduler::kMaxCallbacksPerFrame);
        Ticks();
        if (serverFrames_) {
            engine_->Server().RunFrame();
            Sessions();
        }
    }
    template <typename Done>
    bool FramesUntil(Done done, std::int64_t limit_ms = 5000) {
        for (std::int64_t ms = 0; !done() && ms < limit_ms; ms += 10) {
            Frame();
        }
        return done();
    }
    void Sessions() {
        const std::vector<sim::server::ServerCall> calls = engine_->Server().Calls();
        engine_->Server().ClearCalls();
        for (const sim::server::ServerCall& call : calls) {
            // The test's own joins opened their sessions already.
            if (call.kind == sim::server::ServerCallKind::kClientPutInServer &&
                players_.GetSession(call.slot) == nullptr) {
                players_.BeginSession(call.slot, call.steamId, call.value == 1);
            } else if (call.kind == sim::server::ServerCallKind::kClientDisconnect) {
                players_.EndSession(call.slot);
            }
        }
    }

    std::string Name(const players::PlayerRef& player) {
        std::string name;
        std::string error;
        EXPECT_TRUE(players_.GetPlayerName(player, name, error)) << error;
        return name;
    }
    players::PlayerVector Position(const players::PlayerRef& player) {
        players::PlayerVector position{};
        std::string error;
        EXPECT_TRUE(players_.GetPosition(player, position, error)) << error;
        return position;
    }
    std::uint32_t Pawn(const players::PlayerRef& player) {
        std::int32_t pawn = -1;
        std::string error;
        EXPECT_TRUE(players_.GetPawnHandle(player, pawn, error)) << error;
        return static_cast<std::uint32_t>(pawn);
    }
    std::uint8_t CollisionGroup(const players::PlayerRef& player) {
        const auto* collision = static_cast<const std::uint8_t*>(Memory(Pawn(player))) +
                                table_.FindField("CBaseModelEntity", "m_Collision")->offset;
        return Read<std::uint8_t>(collision, "CCollisionProperty", "m_CollisionGroup");
    }
    std::uint8_t MoveType(const players::PlayerRef& player) {
        return GetField<std::uint8_t>(Pawn(player), "CBaseEntity", "m_MoveType");
    }
    // The model the entity lifecycle last set on `player`'s pawn.
    std::string Model(const players::PlayerRef& player) {
        std::string model;
        const std::uint32_t pawn = Pawn(player);
        for (const sim::server::EntityCall& call : engine_->EntityLifecycle().Calls()) {
            if (call.kind == sim::server::EntityCallKind::kSetModel && call.handle == pawn) {
                model = call.text;
            }
        }
        return model;
    }
    bool Alive(const players::PlayerRef& player) {
        bool alive = false;
        std::string error;
        return players_.IsAlive(player, alive, error) && alive;
    }
    std::size_t KicksOf(std::int32_t slot) const {
        const auto& kicks = engine_->DisconnectRequests();
        return static_cast<std::size_t>(std::count_if(
            kicks.begin(), kicks.end(), [slot](const auto& kick) { return kick.slot == slot; }));
    }
    std::size_t CommandCount(std::size_t mark, std::string_view line) const {
        const SprayBotsLines commands = CommandsSince(mark);
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), line));
    }
    void SetSwitchRule(const players::PlayerRef& bot, sim::server::SimTeamSwitchMode mode,
                       std::uint32_t ticks = 0) {
        engine_->Server().SetTeamSwitchRule(bot.slot, {.mode = mode, .ticks = ticks});
    }
    // Every step of the preparation prints its trace line.
    void TraceEveryStep() {
        others_.diagnostics.enabled = true;
        others_.diagnostics.slowThresholdUs = 0;
    }
    std::size_t Traces(std::string_view operation) const {
        return LogWith("operation=" + std::string(operation) + " ").size();
    }
    const std::vector<SprayBotRuntime>& Records() const {
        return SprayBotsAccess::PreparedBots(*module_);
    }

    bool serverFrames_ = false;
    players::PlayerRef alice_;
};

TEST_F(SprayBotsTest, EachPassSetsUpOneBotOrRespawnsOneAndTheCompletingPassKicksTheSurplus) {
    // Alice on CT: the bots play T. One bot waits on her side, three on T.
    alice_ = JoinSpawned("Alice", false, 3);
    ASSERT_NO_FATAL_FAILURE(StartCatwalk({0, 2}));
    const players::PlayerRef wrong_side = JoinSpawned("Wrong", true, 3);
    const players::PlayerRef first = JoinSpawned("First", true, 2);
    const players::PlayerRef second = JoinSpawned("Second", true, 2);
    const players::PlayerRef extra = JoinSpawned("Extra", true, 2);
    const content::SprayScenario& catwalk = *SprayBotsAccess::CurrentScenario(*module_);

    // The first pass: the first T bot by slot, and nothing else.
    Pass();
    ASSERT_EQ(Records().size(), 1U);
    EXPECT_TRUE(Records()[0].prepared);
    EXPECT_EQ(Records()[0].bot, first);
    EXPECT_EQ(Records()[0].scenarioBotIndex, 0U);
    EXPECT_NE(Records()[0].movementServices, nullptr);
    EXPECT_EQ(module_->Status().preparedBots, 1U);
    EXPECT_TRUE(module_->Status().botProvisionPending);
    EXPECT_EQ(Name(first), "VORELIX BOT[1]");
    EXPECT_EQ(Weapons(first), (SprayBotsLines{"weapon_ak47"}));
    EXPECT_EQ(Model(first), kSprayBotsTestTModel);
    EXPECT_EQ(CollisionGroup(first), 5);
    // Normal holds position: at the peek pose, move type none.
    EXPECT_EQ(Position(first), catwalk.bots[0].peek_position.position);
    EXPECT_EQ(MoveType(first), 0);
    EXPECT_TRUE(SprayBotsAccess::TeamCorrections(*module_).empty());
    EXPECT_EQ(engine_->DisconnectRequests().size(), 0U);

    // A dead second bot: this pass respawns it and ends.
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(second.slot, error)) << error;
    Pass();
    EXPECT_EQ(Records().size(), 1U);
    EXPECT_TRUE(Alive(second));
    EXPECT_EQ(engine_->DisconnectRequests().size(), 0U);

    // The pass that completes the set: the second bot as order 1 (entry 2), then the surplus
    // (the third T bot and the one on Alice's side) kicked and the quota synchronised.
    Pass();
    ASSERT_EQ(Records().size(), 2U);
    EXPECT_EQ(Records()[1].bot, second);
    EXPECT_EQ(Records()[1].scenarioBotIndex, 2U);
    EXPECT_EQ(Name(second), "VORELIX BOT[2]");
    EXPECT_EQ(Weapons(second), (SprayBotsLines{"weapon_galilar"}));
    EXPECT_EQ(Position(second), catwalk.bots[2].peek_position.position);
    EXPECT_EQ(module_->Status().preparedBots, 2U);
    EXPECT_EQ(module_->Status().managedBots, 2U);
    EXPECT_FALSE(module_->Status().botProvisionPending);
    EXPECT_EQ(KicksOf(extra.slot), 1U);
    EXPECT_EQ(KicksOf(wrong_side.slot), 1U);
    EXPECT_EQ(KicksOf(first.slot) + KicksOf(second.slot), 0U);
    EXPECT_EQ(ConVar("bot_quota_mode"), "fill");
    EXPECT_EQ(ConVar("bot_quota"), "3");  // Alice plus the two bots
}

TEST_F(SprayBotsTest, ARoundResetRespawnsEachBotOnceAPassThenSetsThemUpAgain) {
    alice_ = JoinSpectator("Alice");
    ASSERT_NO_FATAL_FAILURE(StartCatwalk({0, 1}));
    const players::PlayerRef first = JoinSpawned("First", true, 3);
    const players::PlayerRef second = JoinSpawned("Second", true, 3);
    Pass();
    Pass();
    ASSERT_EQ(module_->Status().preparedBots, 2U);
    TraceEveryStep();
    const std::uint32_t first_pawn = Pawn(first);
    const std::uint32_t second_pawn = Pawn(second);

    SprayBotsAccess::SetRoundResetPending(*module_);
    Pass();  // the first bot respawned, nothing else
    EXPECT_NE(Pawn(first), first_pawn);
    EXPECT_EQ(Pawn(second), second_pawn);
    Pass();  // the second
    EXPECT_NE(Pawn(second), second_pawn);
    EXPECT_EQ(LogWith("reason=round-reset ").size(), 2U);
    EXPECT_TRUE(SprayBotsAccess::RoundResetPending(*module_));
    // The cycle closes and the set-up starts over from an empty list, one bot a pass.
    Pass();
    EXPECT_FALSE(SprayBotsAccess::RoundResetPending(*module_));
    EXPECT_EQ(Records().size(), 1U);
    EXPECT_EQ(module_->Status().preparedBots, 1U);
    Pass();
    EXPECT_EQ(module_->Status().preparedBots, 2U);
    EXPECT_EQ(LogWith("reason=round-reset ").size(), 2U);
}

TEST_F(SprayBotsTest, TheQuotaIsSyncedWhenTheSetIsCompleteAndAgainUntilTheCountChanges) {
    alice_ = JoinSpectator("Alice");
    ASSERT_NO_FATAL_FAILURE(StartCatwalk({0, 1}));
    JoinSpawned("First", true, 3);
    JoinSpawned("Second", true, 3);
    Pass();
    EXPECT_EQ(ConVar("bot_quota"), "0");  // not before the set is complete
    Pass();
    EXPECT_EQ(ConVar("bot_quota"), "2");  // no human on a side
    // The game moved the quota: the re-sync a tick later puts it back.
    ASSERT_TRUE(engineService_.SetConVarString("bot_quota", "9"));
    Ticks(1);
    EXPECT_EQ(ConVar("bot_quota"), "2");
    // Once another count is wanted (a switch), the later re-syncs leave it alone.
    ASSERT_TRUE(engineService_.SetConVarString("bot_quota", "9"));
    SprayBotsAccess::Status(*module_).desiredBots = 3;
    Ticks(20);
    EXPECT_EQ(ConVar("bot_quota"), "9");
}

TEST_F(SprayBotsTest, ABlankWeaponIsDrawnFromThePoolAndThePlaceFollowsTheMode) {
    struct Case {
        std::string_view mode;
        players::PlayerVector position;
        std::uint8_t moveType;
    };
    const std::vector<Case> cases = {
        {"normal", {4.0F, 5.0F, 6.0F}, 0},    // holds position: the peek pose
        {"transfer", {1.0F, 2.0F, 3.0F}, 2},  // the hide pose, walking
    };
    // Alice waits as a spectator: the bots play CT and wear the CT model.
    alice_ = JoinSpectator("Alice");
    const players::PlayerRef bot = JoinSpawned("Bot", true, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteSprayScene(scenes_, c.mode, "scene", 3);
        training::StartTrainingPayload payload = LocalPayload(c.mode);
        payload.scenarioId = "scene";
        std::string error;
        ASSERT_TRUE(module_->Start(payload, false, 3, error)) << error;
        SprayBotsAccess::SetSelectedBots(*module_, {1, 2});
        Pass();
        ASSERT_EQ(Records().size(), 1U);
        EXPECT_TRUE(Records()[0].prepared);
        EXPECT_EQ(Position(bot), c.position);
        EXPECT_EQ(MoveType(bot), c.moveType);
        EXPECT_EQ(Model(bot), kSprayBotsTestCtModel);
        const SprayBotsLines weapons = Weapons(bot);
        EXPECT_TRUE(std::ranges::any_of(weapons, [](const std::string& weapon) {
            return std::ranges::find(kSprayBotWeaponPool, weapon) != kSprayBotWeaponPool.end();
        })) << ::testing::PrintToString(weapons);
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

TEST_F(SprayBotsTest, TheScenarioBotModelSideDressesTheBotsAndAHoldingCrouchIsKept) {
    alice_ = JoinSpectator("Alice");
    training::StartTrainingPayload payload = Payload("normal");
    payload.scenarioId = "tunnel_exit";  // bot model T
    ASSERT_NO_FATAL_FAILURE(StartWith(payload, {0, 1}));
    const players::PlayerRef bot = JoinSpawned("Bot", true, 3);
    Pass();
    ASSERT_EQ(Records().size(), 1U);
    EXPECT_EQ(Model(bot), kSprayBotsTestTModel);
    const content::SprayScenario& scenario = *SprayBotsAccess::CurrentScenario(*module_);
    EXPECT_EQ(SprayBotsAccess::BotCrouch(*module_, bot.slot), scenario.bots[0].crouching);
}

TEST_F(SprayBotsTest, ABotOnThePlayersSideIsMovedAcrossThenSetUp) {
    alice_ = JoinSpectator("Alice");
    ASSERT_NO_FATAL_FAILURE(StartCatwalk({0, 1}));
    serverFrames_ = true;
    const players::PlayerRef on_side = JoinSpawned("OnSide", true, 3);
    const players::PlayerRef across = JoinSpawned("Across", true, 2);
    SetSwitchRule(across, sim::server::SimTeamSwitchMode::kAfter, 5);

    Pass();  // the CT bot
    ASSERT_EQ(Records().size(), 1U);
    EXPECT_EQ(Records()[0].bot, on_side);
    Pass();  // the switch asked, and nothing more
    EXPECT_EQ(Records().size(), 1U);
    ASSERT_EQ(SprayBotsAccess::TeamCorrections(*module_).size(), 1U);
    EXPECT_EQ(SprayBotsAccess::TeamCorrections(*module_)[0].bot, across);
    EXPECT_TRUE(module_->Status().botProvisionPending);

    // The checks see it on CT, forget the switch and respawn it; the next passes set it up.
    ASSERT_TRUE(FramesUntil([&] { return SprayBotsAccess::TeamCorrections(*module_).empty(); }));
    EXPECT_EQ(KicksOf(across.slot), 0U);
    ASSERT_TRUE(FramesUntil([&] { return Alive(across); }));
    Pass();
    ASSERT_EQ(Records().size(), 2U);
    EXPECT_EQ(module_->Status().preparedBots, 2U);
    EXPECT_EQ(Records()[1].bot, across);
    EXPECT_EQ(Name(across), "VORELIX BOT[2]");
    EXPECT_EQ(Model(across), kSprayBotsTestCtModel);
}

TEST_F(SprayBotsTest, ABotThatNeverSwitchesIsKickedAfterEightRequestsOrTwoSeconds) {
    struct Case {
        const char* name;
        std::int64_t stepNs;        // the clock between checks
        std::size_t switchRetries;  // requests after the first
    };
    const std::vector<Case> cases = {
        {"eight requests", kSprayBotsTestFrameNs, 7},
        {"two seconds", 2'100'000'000, 0},
    };
    alice_ = JoinSpectator("Alice");
    TraceEveryStep();
    std::uint64_t session = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        training::StartTrainingPayload payload = Payload("normal");
        payload.scenarioId = "catwalk";
        std::string error;
        ASSERT_TRUE(module_->Start(payload, false, ++session, error)) << error;
        engine_->Server().RunFrame();
        Sessions();
        SprayBotsAccess::SetSelectedBots(*module_, {0});
        const players::PlayerRef stuck = JoinSpawned("Stuck", true, 2);
        SetSwitchRule(stuck, sim::server::SimTeamSwitchMode::kNever);
        const std::size_t retries = Traces("prepare.bot.switch-team");
        const std::size_t kicked_before = KicksOf(stuck.slot);
        const std::uint64_t kicks = module_->Status().botKickAttempts;

        Pass();
        ASSERT_EQ(SprayBotsAccess::TeamCorrections(*module_).size(), 1U);
        serverFrames_ = true;
        Frame(c.stepNs);
        ASSERT_TRUE(FramesUntil([&] { return KicksOf(stuck.slot) != kicked_before; }));
        serverFrames_ = false;
        EXPECT_EQ(KicksOf(stuck.slot), kicked_before + 1);
        EXPECT_EQ(Traces("prepare.bot.switch-team") - retries, c.switchRetries);
        EXPECT_EQ(module_->Status().botKickAttempts, kicks + 1);
        EXPECT_TRUE(SprayBotsAccess::TeamCorrections(*module_).empty());
        EXPECT_FALSE(LogWith("SprayControl bot team correction timed out.").empty());
        module_->Stop(training::TrainingStopReason::kAppRequested);
        engine_->Server().RunFrame();
        Sessions();
    }
}

TEST_F(SprayBotsTest, MissingBotsAreAskedForOneAtATimeAtLeast250msApart) {
    alice_ = JoinSpectator("Alice");
    ASSERT_NO_FATAL_FAILURE(StartCatwalk({0, 1, 2}));
    const std::size_t mark = CommandMark();
    Pass();
    EXPECT_TRUE(SprayBotsAccess::BotRequestPending(*module_));
    EXPECT_TRUE(module_->Status().botProvisionPending);

    std::vector<std::int64_t> adds;  // ms since the pass
    const std::int64_t from = os::SteadyNowNs();
    std::size_t seen = 0;
    for (int frame = 0; frame < 600; ++frame) {
        Frame();
        // A pass during the cycle starts no second one.
        if (frame == 5) {
            Pass();
        }
        const std::size_t now = CommandCount(mark, "bot_add");
        for (; seen < now; ++seen) {
            adds.push_back((os::SteadyNowNs() - from) / 1'000'000);
        }
    }
    ASSERT_EQ(adds.size(), 3U);
    EXPECT_EQ(CommandCount(mark, "bot_join_team CT"), 3U);
    EXPECT_GE(adds[1] - adds[0], 250);
    EXPECT_GE(adds[2] - adds[1], 250);
    EXPECT_EQ(module_->Status().botsRequested, 3U);
}

TEST_F(SprayBotsTest, ACycleWithoutItsBotsTimesOutAfterFiveSeconds) {
    alice_ = JoinSpectator("Alice");
    ASSERT_NO_FATAL_FAILURE(StartCatwalk({0, 1}));
    SprayBotsAccess::RequestMoreBots(*module_, players::PlayerTeam::kCounterTerrorist, 64);
    const std::int64_t from = os::SteadyNowNs();
    ASSERT_TRUE(FramesUntil([&] { return !SprayBotsAccess::BotRequestPending(*module_); }, 6000));
    EXPECT_GE(os::SteadyNowNs() - from, 5'000'000'000);
    EXPECT_EQ(module_->Status().lastBotSetupError, "SprayControl bot provisioning timed out.");
    EXPECT_FALSE(module_->Status().botProvisionPending);
}

TEST_F(SprayBotsTest, ARequestTaskOfAnOlderSessionLeavesTheNewSessionsFlagsAlone) {
    alice_ = JoinSpectator("Alice");
    ASSERT_NO_FATAL_FAILURE(StartCatwalk({0, 1}));
    const std::size_t mark = CommandMark();
    SprayBotsAccess::RequestMoreBots(*module_, players::PlayerTeam::kCounterTerrorist, 2);
    // A new session begins before the task runs; it is asking for bots too.
    SprayBotsAccess::BeginSession(*module_, 4, module_->AcceptedPayload());
    SprayBotsAccess::RequestMoreBots(*module_, players::PlayerTeam::kCounterTerrorist, 2);
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
    }
    EXPECT_TRUE(SprayBotsAccess::BotRequestPending(*module_));
    EXPECT_TRUE(module_->Status().botProvisionPending);
    EXPECT_EQ(CommandCount(mark, "bot_add"), 0U);
}

TEST_F(SprayBotsTest, TheCleanupKicksEveryBotAndForgetsTheBotsAndTheirSwitches) {
    alice_ = JoinSpectator("Alice");
    ASSERT_NO_FATAL_FAILURE(StartCatwalk({0, 1}));
    JoinSpawned("Kept", true, 3);
    const players::PlayerRef stuck = JoinSpawned("Stuck", true, 2);
    SetSwitchRule(stuck, sim::server::SimTeamSwitchMode::kNever);
    Pass();
    Pass();
    ASSERT_EQ(Records().size(), 1U);
    ASSERT_EQ(SprayBotsAccess::TeamCorrections(*module_).size(), 1U);
    const std::size_t mark = CommandMark();
    const std::uint64_t kicks = module_->Status().botKickAttempts;

    SprayBotsAccess::CleanupBots(*module_, true);
    EXPECT_EQ(CommandCount(mark, "bot_kick all"), 1U);
    EXPECT_EQ(module_->Status().botKickAttempts, kicks + 1);
    EXPECT_EQ(ConVar("bot_quota"), "0");
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(SprayBotsAccess::TeamCorrections(*module_).empty());
}

}  // namespace
}  // namespace vorelix::spray
