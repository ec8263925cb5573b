// The Sniper round's end on the simulated server in the test process, with the process clock
// held: the deaths that judge a round (only the training player's kill of the target wins; the
// hit group of a cross kill in chat), one outcome per round, the transition a second later to
// the next path of the cycle and then to the training order's next scenario, a dead player's
// respawn that continues the transition two ticks after his spawn, transitions of an earlier
// round doing nothing, the training player or bot leaving, and the damage dealt to a cross
// target. The path start is not built here: rounds are judged before the target moves.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/engine_server.h"
#include "sim/server/sim_players.h"
#include "ui/chat_color_tags.h"
#include "ui/hud_service.h"
#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using Access = SniperModuleAccess;

constexpr std::uint64_t kEventsTestSeed = 91;
constexpr std::string_view kWonText = "[Sniper] Target down; moving to next round.";
constexpr std::string_view kLostText = "[Sniper] Round failed; restarting.";
constexpr std::string_view kWaitingSpawnText = "[Sniper] Waiting for player spawn.";

class SniperEventsTest : public SniperHeldClockSimTest {
  protected:
    void SetUp() override {
        SniperModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // A scenario of one duel path besides the fixture's three of cross paths.
        std::ofstream(scenes_ / "sniper" / "de_inferno" / "Duel.json")
            << R"({"map":"de_inferno","scenarios":[{"id":"Duel","playerSpawn":)"
               R"("setpos 0 0 0;setang 0 0 0","paths":[{"id":"d0","mode":"duel","points":)"
               R"(["setpos 1 2 3;setang 0 0 0","setpos 4 5 6;setang 0 90 0"]}]}]})";
        // And, for the case that plays it, one of a duel path the target replays (kept out of the
        // others' training order: its recording loads on the store's worker).
        if (scenario_ == "Replay") {
            std::ofstream(scenes_ / "sniper" / "de_inferno" / "Replay.json")
                << R"({"map":"de_inferno","scenarios":[{"id":"Replay","playerSpawn":)"
                   R"("setpos 0 0 0;setang 0 0 0","paths":[{"id":"r0","mode":"duel",)"
                   R"("movement":"replay","replay":"rush"}]}]})";
        }
        others_.diagnostics.enabled = diagnostics_;
        training::StartTrainingPayload payload = Payload();
        payload.targetId = scenario_;
        std::string error;
        ASSERT_TRUE(module_->Start(payload, true, 5, error)) << error;
        // The entry and the ready probes held off while the two join.
        Access::SetEntryGates(*module_, false, true, false);
        player_ = JoinSpawned("Alice", false);
        bot_ = JoinSpawned("Target", true, 2);
        players::PlayerIdentity bound;
        ASSERT_TRUE(Access::ResolveTrainingPlayer(*module_, bound, error)) << error;
        ASSERT_TRUE(Access::ResolveTrainingBot(*module_, bound, error)) << error;
        ASSERT_EQ(bound.slot, bot_.slot);
        Access::SetManagedBotReady(*module_, true);
        Access::SeedDrawEngine(*module_, kEventsTestSeed);
        Pass();
        // A frozen round brought to ready: it waits for a movement key, so no timer runs. Then
        // the round is open to its outcome.
        ASSERT_TRUE(Access::StartRoundFreeze(*module_, player_, bot_));
        Pass();
        Wall(2000);
        ASSERT_EQ(Round(), SniperRoundState::kReady);
        ASSERT_EQ(Word("preparing"), "no");
        Access::SetEntryGates(*module_, false, false, false);
        Access::ForgetReadyProbes(*module_);
        won_ = Progress(90, kWonText);
        lost_ = Progress(75, kLostText);
        waiting_ = Progress(12, kWaitingSpawnText);
        teamEvents_ = module_->State().playerTeamEvents;
    }

    // Passes 2 ms apart until the staged preparation has no stage left.
    void RunPreparation() {
        for (int i = 0; i < 32 && Access::PreparationQueue(*module_).PendingCount() != 0; ++i) {
            Wall(2);
        }
        ASSERT_EQ(Access::PreparationQueue(*module_).PendingCount(), 0u);
    }

    // `victim` dies, killed by `attacker` (none: by nothing) with `hit_group`, then a pass: the
    // queued tasks the death scheduled take their start from it.
    void Kill(const players::PlayerRef& victim, std::int32_t attacker = -1,
              std::int32_t hit_group = 0) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(victim.slot, error, {attacker, hit_group})) << error;
        Pass();
    }
    void Spawn(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
    }
    void Hurt(const players::PlayerRef& victim, const players::PlayerRef& attacker,
              std::int32_t damage) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Hurt(victim.slot, error, {attacker.slot, damage, 2}))
            << error;
    }

    SniperRoundState Round() const { return module_->State().roundState; }
    std::string Word(std::string_view key) const {
        const std::string line = " " + module_->StatusLine() + " ";
        const std::string prefix = " " + std::string(key) + "=";
        const std::size_t at = line.find(prefix);
        if (at == std::string::npos) {
            return "missing";
        }
        const std::size_t from = at + prefix.size();
        return line.substr(from, line.find(' ', from) - from);
    }
    // The won and lost rounds as the status line shows them.
    std::pair<std::string, std::string> Outcomes() const {
        return {Word("roundsWon"), Word("roundsLost")};
    }
    SniperSimLines ChatTexts() const {
        SniperSimLines texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == ui::HudService::kChatChannel && message.slot == player_.slot) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }
    static std::string CrossHit(std::string_view group) {
        return ui::FormatChatColorTags("[Sniper] Cross kill hit: [red]" + std::string(group) +
                                       "[/].");
    }

    // The desk's progress messages of won and lost rounds and of the wait for a spawn since
    // the round became ready (the desk's record spans a test's fixtures), and the team events.
    std::size_t Won() const { return Progress(90, kWonText) - won_; }
    std::size_t Lost() const { return Progress(75, kLostText) - lost_; }
    std::size_t WaitingForSpawn() const { return Progress(12, kWaitingSpawnText) - waiting_; }

    std::size_t won_ = 0;
    std::size_t lost_ = 0;
    std::size_t waiting_ = 0;
    std::uint64_t teamEvents_ = 0;
    std::string scenario_ = "Apps";
    bool diagnostics_ = false;
    players::PlayerRef player_;
    players::PlayerRef bot_;
};

TEST_F(SniperEventsTest, OnlyTheTrainingPlayersKillOfTheTargetWinsTheRound) {
    struct Case {
        const char* name;
        std::string scenario;
        std::function<void()> deaths;
        bool won;
        SniperSimLines chat;
        bool botReady = false;  // still prepared: the target did not die in a judged round
    };
    const std::vector<Case> cases = {
        {"the player's head shot on a cross path",
         "Apps",
         [this] { Kill(bot_, player_.slot, 1); },
         true,
         {CrossHit("head")}},
        {"the player's kill of a duel target",
         "Duel",
         [this] { Kill(bot_, player_.slot, 1); },
         true,
         {}},
        {"an unknown hit group",
         "Apps",
         [this] {
             ASSERT_TRUE(engine_->GameEvents().Fire("player_death",
                                                    {{"userid", std::to_string(bot_.slot)},
                                                     {"attacker", std::to_string(player_.slot)},
                                                     {"hitgroup", "10"}}));
         },
         true,
         {CrossHit("unknown")}},
        {"the target killed by nothing", "Apps", [this] { Kill(bot_); }, false, {}},
        {"the target killed by itself", "Apps", [this] { Kill(bot_, bot_.slot, 1); }, false, {}},
        {"the target killed by another bot",
         "Apps",
         [this] { Kill(bot_, JoinSpawned("Other", true, 3).slot, 1); },
         false,
         {}},
        {"the player killed by the target",
         "Apps",
         [this] { Kill(player_, bot_.slot, 1); },
         false,
         {},
         true},
        {"the player dies, then the target falls to him in the same second",
         "Apps",
         [this] {
             Kill(player_, bot_.slot, 1);
             Wall(500);
             Kill(bot_, player_.slot, 1);
         },
         false,
         {},
         true},
        {"the target falls, then the player dies in the same second",
         "Apps",
         [this] {
             Kill(bot_, player_.slot, 8);
             Wall(999);
             Kill(player_, bot_.slot, 1);
         },
         true,
         {CrossHit("neck")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario_ = c.scenario;
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        c.deaths();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Round(), SniperRoundState::kRestartScheduled);
        EXPECT_EQ(Outcomes(), c.won ? std::make_pair(std::string("1"), std::string("0"))
                                    : std::make_pair(std::string("0"), std::string("1")));
        EXPECT_EQ(Won(), c.won ? 1u : 0u);
        EXPECT_EQ(Lost(), c.won ? 0u : 1u);
        EXPECT_EQ(ChatTexts(), c.chat);
        EXPECT_EQ(Word("frozen"), "no");
        EXPECT_EQ(Word("botReady"), c.botReady ? "yes" : "no");
    }
}

TEST_F(SniperEventsTest, ABystandersDeathJudgesNothingAndArmsTheProbes) {
    const players::PlayerRef bystander = JoinSpawned("Bob", false);
    Kill(bystander, bot_.slot, 1);
    EXPECT_EQ(Round(), SniperRoundState::kReady);
    EXPECT_EQ(Outcomes(), std::make_pair(std::string("0"), std::string("0")));
    EXPECT_EQ(Access::ReadyProbesPending(*module_), std::make_pair(true, true));
    EXPECT_EQ(module_->State().playerDeathEvents, 1u);
}

TEST_F(SniperEventsTest, AWinPlaysTheCyclesOtherPathThenTheOrdersNextScenario) {
    const std::string first = module_->State().pathId;
    Kill(bot_, player_.slot, 1);
    Spawn(bot_);
    Wall(999);
    EXPECT_EQ(module_->State().automaticRestarts, 0u);
    EXPECT_EQ(Round(), SniperRoundState::kRestartScheduled);
    // A second after the kill: the scenario's other path, ready at once and counting down.
    Wall(1);
    EXPECT_EQ(module_->State().automaticRestarts, 1u);
    RunPreparation();
    ASSERT_FALSE(HasFatalFailure());
    const std::string second = module_->State().pathId;
    EXPECT_NE(second, first);
    EXPECT_EQ(module_->State().scenarioId, "Apps");
    EXPECT_EQ(Round(), SniperRoundState::kCountdown) << module_->State().lastError;

    // The second path won too: the cycle is done and the training order's next scenario comes.
    std::string error;
    const training::TrainingOrderStep next = Access::Order(*module_).PeekNext(error);
    ASSERT_TRUE(next.ok) << error;
    Kill(bot_, player_.slot, 1);
    Spawn(bot_);
    EXPECT_EQ(Outcomes(), std::make_pair(std::string("2"), std::string("0")));
    Wall(1000);
    EXPECT_EQ(module_->State().scenarioIndex, static_cast<std::int32_t>(next.scene));
    EXPECT_EQ(Access::Order(*module_).Current(), next.position);
    EXPECT_EQ(module_->State().automaticRestarts, 1u) << "a scenario switch is no restart";
    RunPreparation();
    ASSERT_FALSE(HasFatalFailure());
    // The player is prepared at the new scenario's spawn and held there; the bot follows.
    EXPECT_EQ(Word("playerReady"), "yes");
    EXPECT_EQ(Word("frozen"), "yes");

    // He dies before the new scenario's first freeze: the round's end lets him go, and his
    // respawn puts him at the spawn held again, the scenario being new to him.
    Kill(player_, bot_.slot, 1);
    EXPECT_EQ(Word("frozen"), "no");
    Wall(1000);
    EXPECT_EQ(WaitingForSpawn(), 1u);
    EXPECT_EQ(Word("frozen"), "yes");
}

TEST_F(SniperEventsTest, AWinWithAPathAheadInTheHistoryGoesThere) {
    // Played: the first path's round (set up directly), then by a win the other one, recorded
    // first in the history.
    const std::string first = module_->State().pathId;
    Kill(bot_, player_.slot, 1);
    Spawn(bot_);
    Wall(1000);
    RunPreparation();
    ASSERT_FALSE(HasFatalFailure());
    const std::string second = module_->State().pathId;
    ASSERT_NE(second, first);
    const auto path_index = [this](const std::string& id) {
        const content::SniperScenario& scenario = Access::ActiveScenario(*module_);
        for (std::uint64_t i = 0; i < scenario.paths.size(); ++i) {
            if (scenario.paths[i].id == id) {
                return i;
            }
        }
        return std::uint64_t{99};
    };
    // The player switches to the first path (recorded after it), then back to the second
    // through the history: the first lies ahead of the cursor.
    const auto switch_to = [&](const std::string& id, std::optional<std::uint64_t> history) {
        PathSwitchRequest request;
        request.scenarioIndex = static_cast<std::uint64_t>(module_->State().scenarioIndex);
        request.pathIndex = path_index(id);
        request.pathCycle = {first, second};
        request.historyIndex = history;
        std::string message;
        ASSERT_TRUE(Access::ApplyPathSwitch(*module_, player_, request, message)) << message;
        RunPreparation();
    };
    switch_to(first, std::nullopt);
    ASSERT_FALSE(HasFatalFailure());
    switch_to(second, 0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Access::PathOrder(*module_).pathHistoryCursor, 0);
    ASSERT_EQ(Access::PathOrder(*module_).pathHistory.size(), 2u);
    const std::uint64_t switches = module_->State().pathSwitches;
    const std::uint64_t restarts = module_->State().automaticRestarts;

    Kill(bot_, player_.slot, 1);
    Spawn(bot_);
    Wall(1000);
    EXPECT_EQ(module_->State().pathSwitches, switches + 1) << "a switch to the history's entry";
    EXPECT_EQ(module_->State().automaticRestarts, restarts);
    RunPreparation();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(module_->State().pathId, first);
    EXPECT_EQ(Access::PathOrder(*module_).pathHistoryCursor, 1);
}

TEST_F(SniperEventsTest, ALossReplaysThePathAfterTheDeadPlayersRespawn) {
    const std::string path = module_->State().pathId;
    const std::vector<std::string> cycle = Access::PathOrder(*module_).pathCycle;
    std::string error;
    ASSERT_TRUE(engine_->Server().SetPosition(player_.slot, {300, 400, 0}, nullptr, error))
        << error;
    Kill(player_, bot_.slot, 1);
    EXPECT_EQ(Access::PathOrder(*module_).pathCycle, cycle) << "a loss leaves the cycle";
    Wall(1000);
    // The transition found him dead: respawned, and his spawn continues it two ticks later.
    EXPECT_EQ(WaitingForSpawn(), 1u);
    EXPECT_EQ(Round(), SniperRoundState::kRestartScheduled);
    players::PlayerVector at{};
    ASSERT_TRUE(players_.GetPosition(player_, at, error)) << error;
    EXPECT_EQ(at[0], 0.0f) << "at the scenario's spawn";
    EXPECT_EQ(at[1], 0.0f);
    EXPECT_EQ(Word("frozen"), "no") << "the scenario was frozen before";
    EXPECT_EQ(module_->State().automaticRestarts, 0u);
    Ticks(1);
    EXPECT_EQ(module_->State().automaticRestarts, 0u);
    Ticks(1);
    EXPECT_EQ(module_->State().automaticRestarts, 1u);
    RunPreparation();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(module_->State().pathId, path);
    EXPECT_EQ(Round(), SniperRoundState::kCountdown) << module_->State().lastError;
    EXPECT_EQ(Outcomes(), std::make_pair(std::string("0"), std::string("1")));
}

TEST_F(SniperEventsTest, TheTasksOfAnEarlierRoundDoNothing) {
    struct Case {
        const char* name;
        std::function<void()> outcome;
        std::function<void()> meanwhile;  // before the earlier round's task is due
        std::function<void()> due;        // lets it come due
    };
    const std::vector<Case> cases = {
        {"a transition whose round a new preparation reset",
         [this] { Kill(bot_, player_.slot, 1); },
         [this] {
             std::string error;
             ASSERT_TRUE(Access::QueueActivePathPreparation(*module_, players::IdentityOf(player_),
                                                            "manual-restart", std::nullopt, error))
                 << error;
             Spawn(bot_);
             RunPreparation();
         },
         [this] { Wall(1000); }},
        {"the spawn's continuation of a round reset meanwhile",
         [this] {
             Kill(player_, bot_.slot, 1);
             Wall(1000);
         },
         [this] {
             std::string error;
             ASSERT_TRUE(Access::QueueActivePathPreparation(*module_, players::IdentityOf(player_),
                                                            "manual-restart", std::nullopt, error))
                 << error;
             RunPreparation();
         },
         [this] { Ticks(2); }},
        {"the target's start after a kill in the countdown",
         [this] {
             ASSERT_TRUE(Access::MakeRoundReady(*module_, player_, bot_));
             ASSERT_EQ(Round(), SniperRoundState::kCountdown);
             Kill(bot_, player_.slot, 1);
         },
         [] {}, [this] { Wall(900); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        c.outcome();
        ASSERT_FALSE(HasFatalFailure());
        c.meanwhile();
        ASSERT_FALSE(HasFatalFailure());
        const std::uint64_t restarts = module_->State().automaticRestarts;
        const std::pair<std::string, std::string> outcomes = Outcomes();
        c.due();
        EXPECT_EQ(module_->State().automaticRestarts, restarts);
        EXPECT_EQ(Outcomes(), outcomes);
    }
}

TEST_F(SniperEventsTest, ALeavingBotOrPlayerIsForgottenAndAwaited) {
    struct Case {
        const char* name;
        bool player;  // who leaves
        bool after_outcome;
        std::pair<bool, bool> probes;
    };
    const std::vector<Case> cases = {
        {"the bot", false, false, {true, true}},
        {"the bot while a transition is pending", false, true, {false, false}},
        {"the player", true, false, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        if (c.after_outcome) {
            Kill(player_, bot_.slot, 1);
            Access::ForgetReadyProbes(*module_);
        }
        std::string error;
        ASSERT_TRUE(engine_->Server().Disconnect((c.player ? player_ : bot_).slot,
                                                 sdk::kBotKickDisconnectReason, error))
            << error;
        EXPECT_EQ(Access::ReadyProbesPending(*module_), c.probes);
        EXPECT_EQ(module_->State().playerTeamEvents, teamEvents_ + 1);
        if (c.player) {
            EXPECT_EQ(Word("player"), "none");
            EXPECT_EQ(Word("playerReady"), "no");
            EXPECT_FALSE(module_->State().playerBound);
            EXPECT_EQ(Round(), SniperRoundState::kPreparing);
            EXPECT_EQ(Word("bot"), std::to_string(bot_.slot));
        } else {
            EXPECT_EQ(Word("bot"), "none");
            EXPECT_EQ(Word("botReady"), "no");
            EXPECT_TRUE(module_->State().botProvisionPending);
            EXPECT_EQ(module_->State().publishedBot.slot, -1);
            EXPECT_EQ(Word("player"), std::to_string(player_.slot));
        }
    }
}

TEST_F(SniperEventsTest, HitsOnACrossTargetCountUpToTwentyWhileTheRoundIsActive) {
    struct Case {
        const char* name;
        bool active;
        std::vector<std::int32_t> hits;  // the player's on the target
        std::int32_t damage;
        bool other_attacker = false;
    };
    const std::vector<Case> cases = {
        {"two of 15", true, {15, 15}, 20},        {"one of 7", true, {7}, 7},
        {"a lethal one of 500", true, {500}, 20}, {"while the round is ready", false, {15}, 0},
        {"by another bot", true, {15}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        if (c.active) {
            Access::SetRoundState(*module_, SniperRoundState::kActive);
        }
        const players::PlayerRef attacker = c.other_attacker ? JoinSpawned("Other", true) : player_;
        for (const std::int32_t hit : c.hits) {
            Hurt(bot_, attacker, hit);
        }
        EXPECT_EQ(Access::CrossDamage(*module_), c.damage);
    }
    // The player's own wounds count for nothing.
    Hurt(player_, bot_, 15);
    EXPECT_EQ(Access::CrossDamage(*module_), 0);
}

TEST_F(SniperEventsTest, WithDiagnosticsTheReplayTargetsEquippedWeaponIsLogged) {
    scenario_ = "Replay";
    diagnostics_ = true;
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    constexpr std::string_view kLine = "[VORELIX] sniper-replay-weapon phase=item-equip ";
    ASSERT_NE(engine_->Server().Give(bot_.slot, "weapon_awp"), sdk::kInvalidEntityHandle);
    ASSERT_NE(engine_->Server().Give(player_.slot, "weapon_awp"), sdk::kInvalidEntityHandle);
    EXPECT_EQ(LogWith(kLine),
              SniperSimLines{std::string(kLine) + "replay=rush playback=no botSlot=" +
                             std::to_string(bot_.slot) + " item=awp actual=weapon_awp read=ok\n"})
        << "the player's weapon is not the target's";

    // A cross path's target, or no diagnostics: no line.
    for (const auto& [scenario, diagnostics] : {std::pair<std::string, bool>{"Apps", true},
                                                std::pair<std::string, bool>{"Replay", false}}) {
        SCOPED_TRACE(scenario);
        scenario_ = scenario;
        diagnostics_ = diagnostics;
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const std::size_t before = LogWith(kLine).size();  // the log spans the fixtures
        ASSERT_NE(engine_->Server().Give(bot_.slot, "weapon_awp"), sdk::kInvalidEntityHandle);
        EXPECT_EQ(LogWith(kLine).size(), before);
    }
}

}  // namespace
}  // namespace vorelix::sniper
