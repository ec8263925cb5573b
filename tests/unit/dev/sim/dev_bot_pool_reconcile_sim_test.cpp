// The bot pool's reconcile pass on the simulated server over the held clock: one action per
// pass (add, switch, kick) or the stable report, the 250 ms spacing of adds and kicks, the
// switch followed by the next tick's pass, and the quota sync.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dev/dev_bot_pool_module.h"
#include "events/game_event_readers.h"
#include "players/player_identity.h"
#include "unit/dev/sim/dev_bot_pool_access.h"
#include "unit/dev/sim/dev_bot_pool_sim_fixture.h"

namespace vorelix::dev {
namespace {

class DevBotPoolReconcileSimTest : public DevBotPoolSimTest {
  protected:
    void SetUp() override {
        DevBotPoolSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        ASSERT_TRUE(module_->Start(Payload(), false, 7, error)) << error;
        // What the passes hand to the server from here on.
        mark_ = CommandMark();
    }

    // One bot per team number, spawned, in slot order.
    std::vector<players::PlayerRef> JoinReconcileBots(const std::vector<std::int32_t>& teams) {
        std::vector<players::PlayerRef> bots;
        for (const std::int32_t team : teams) {
            bots.push_back(JoinSpawned("ReconcileBot" + std::to_string(bots.size()), true, team));
        }
        return bots;
    }
    std::uint8_t Team(const players::PlayerRef& player) {
        std::uint8_t team = 0;
        std::string error;
        EXPECT_TRUE(players_.GetTeam(player, team, error)) << error;
        return team;
    }
    std::size_t BotAdds() const {
        std::size_t adds = 0;
        for (const std::string& line : CommandsSince(mark_)) {
            adds += line == "bot_add" ? 1 : 0;
        }
        return adds;
    }
    std::size_t Sent(std::string_view text) const { return EventsWith(text).size(); }
    void SpawnEvent(const players::PlayerRef& player) {
        events::PlayerSpawnEvent event;
        event.playerSlot = player.slot;
        module_->OnPlayerSpawn(event);
    }
    // The wall clock alone moves on, in 10 ms frames: no game tick runs.
    void WallWithoutTicks(std::int64_t ms) {
        for (std::int64_t done = 0; done < ms; done += kPoolFrameMs) {
            poolClock_.Advance(kPoolFrameMs * 1'000'000);
            registry_.mainScheduler.Run(poolClock_.SteadyNanoseconds(), 128);
        }
    }

    std::size_t mark_ = 0;
};

TEST_F(DevBotPoolReconcileSimTest, TooFewBotsAddOneOnTheTeamOppositeTheHumanEvery250Ms) {
    const players::PlayerRef alice = JoinSpawned("Alice", false, 3);
    JoinReconcileBots({2, 2, 2, 2});
    Wall(10);
    EXPECT_EQ(module_->BotTeam(), 2);
    EXPECT_EQ(ConVar("bot_quota_mode"), "fill");
    EXPECT_EQ(ConVar("bot_quota"), "7");
    // The synced quota queued behind the add: the game's "bot_add" raised it by one.
    EXPECT_EQ(CommandsSince(mark_),
              (std::vector<std::string>{"bot_join_team T", "bot_add", "bot_quota 7"}));
    EXPECT_EQ(Sent("{\"progress\":20,\"message\":\"DevBotPool requested one bot.\"}"), 1U);

    // A pass 50 ms later and the start's 250 ms pass come too soon; the pass 250 ms after the
    // add adds the next bot, the server not having brought the first in yet.
    SpawnEvent(alice);
    Wall(230);  // 240 ms
    EXPECT_EQ(BotAdds(), 1U);
    Wall(10);  // 250 ms: the start's pass, 10 ms early
    EXPECT_EQ(BotAdds(), 1U);
    Wall(10);  // 260 ms
    EXPECT_EQ(BotAdds(), 2U);
    EXPECT_TRUE(LogWith("[VORELIX] DevBotPool").empty());
}

TEST_F(DevBotPoolReconcileSimTest, ARateLimitedPassComesBackOnceWhenTheTimeLeftIsUp) {
    JoinSpawned("Alice", false, 2);
    const std::vector<players::PlayerRef> bots = JoinReconcileBots({3, 3, 3, 3, 3, 3});
    Wall(1000);  // the start's passes found the pool stable; the audit comes at 2000 ms
    ASSERT_EQ(Sent("DevBotPool bot pool is stable."), 3U);

    players_.EndSession(bots[5].slot);
    DevBotPoolModuleAccess::SetNextActionTime(*module_,
                                              poolClock_.SteadyNanoseconds() + 125'000'000);
    module_->OnClientDisconnected(players::IdentityOf(bots[5]), 0);
    Wall(50);
    // The audit and the one pass after the 75 ms left, nothing in between.
    EXPECT_EQ(module_->ResourceScope().WallTasks().LiveCount(), 2U);
    const std::uint64_t callbacks = registry_.mainScheduler.CallbacksRun();
    Wall(70);  // 120 ms
    EXPECT_EQ(registry_.mainScheduler.CallbacksRun(), callbacks);
    EXPECT_EQ(BotAdds(), 0U);
    Wall(10);  // 130 ms: the first frame at or past the next action time
    EXPECT_EQ(BotAdds(), 1U);
}

TEST_F(DevBotPoolReconcileSimTest, ASwitchIsFollowedByTheNextTicksPassWhileOtherPassesWait) {
    JoinSpawned("Alice", false, 2);
    const std::vector<players::PlayerRef> bots = JoinReconcileBots({3, 2, 3, 2, 3, 3});
    const std::string_view switched = "DevBotPool requested one bot team switch.";

    WallWithoutTicks(10);
    EXPECT_EQ(Team(bots[1]), 3);  // the first listed bot on the wrong team
    EXPECT_EQ(Team(bots[3]), 2);
    EXPECT_EQ(Sent(switched), 1U);
    EXPECT_TRUE(module_->Status().switchPending);

    // Passes on the wall clock while the tick's pass is pending take no action.
    SpawnEvent(bots[0]);  // a bot: no pass
    WallWithoutTicks(50);
    module_->OnClientDisconnected({40, -1, 999}, 0);
    WallWithoutTicks(50);
    EXPECT_EQ(Team(bots[3]), 2);
    EXPECT_EQ(Sent(switched), 1U);

    Ticks();
    EXPECT_EQ(Team(bots[3]), 3);
    EXPECT_EQ(Sent(switched), 2U);
    EXPECT_TRUE(module_->Status().switchPending);
    Ticks();
    EXPECT_FALSE(module_->Status().switchPending);
    EXPECT_EQ(Sent("{\"progress\":50,\"message\":\"DevBotPool bot pool is stable.\"}"), 1U);
    // A switch does not hold back the next add: it set no next action time.
    players_.EndSession(bots[5].slot);
    module_->OnClientDisconnected(players::IdentityOf(bots[5]), 0);
    WallWithoutTicks(50);
    EXPECT_EQ(BotAdds(), 1U);
}

TEST_F(DevBotPoolReconcileSimTest, ExtraBotsAreKickedLastWrongTeamFirstThenLastListed250MsApart) {
    JoinSpawned("Alice", false, 2);
    const std::vector<players::PlayerRef> bots = JoinReconcileBots({3, 3, 2, 3, 2, 3, 3, 3, 3});
    const auto kicked = [&](const players::PlayerRef& bot) {
        if (engine_->Server().Client(bot.slot) != nullptr) {
            return false;
        }
        players_.EndSession(bot.slot);  // as the plug-in does when the client leaves
        return true;
    };
    Wall(10);
    EXPECT_TRUE(kicked(bots[4]));
    EXPECT_EQ(Sent("{\"progress\":30,\"message\":\"DevBotPool kicked one extra bot.\"}"), 1U);
    Wall(240);  // 250 ms
    EXPECT_TRUE(engine_->Server().Client(bots[2].slot) != nullptr);
    Wall(10);  // 260 ms
    EXPECT_TRUE(kicked(bots[2]));
    // None on the wrong team now: the last in the service's listing order goes.
    std::vector<players::PlayerRef> listed;
    std::string error;
    ASSERT_TRUE(players_.ListPlayers(listed, error)) << error;
    const players::PlayerRef last = listed.back();
    Wall(240);
    EXPECT_TRUE(engine_->Server().Client(last.slot) != nullptr);
    Wall(10);  // 510 ms
    EXPECT_TRUE(kicked(last));
    Wall(250);
    EXPECT_GE(Sent("DevBotPool bot pool is stable."), 1U);
    ASSERT_TRUE(players_.ListPlayers(listed, error)) << error;
    EXPECT_EQ(listed.size(), 7U);  // Alice and six bots
}

TEST_F(DevBotPoolReconcileSimTest, AStablePoolReportsFiftyAndSchedulesNoPassOfItsOwn) {
    JoinSpawned("Alice", false, 2);
    JoinReconcileBots({3, 3, 3, 3, 3, 3});
    Wall(10);
    EXPECT_EQ(Sent("{\"progress\":50,\"message\":\"DevBotPool bot pool is stable.\"}"), 1U);
    EXPECT_EQ(ConVar("bot_quota"), "7");
    // The start's 250 ms and 1000 ms passes and the audit.
    EXPECT_EQ(module_->ResourceScope().WallTasks().LiveCount(), 3U);
    EXPECT_TRUE(CommandsSince(mark_).empty());
}

TEST_F(DevBotPoolReconcileSimTest, TheQuotaCountsValidHumansOnTeamsAndCountsFillInAnyCaseAsInSync) {
    const players::PlayerRef alice = JoinSpawned("Alice", false, 2);
    JoinSpawned("Bob", false, 3);
    JoinSpectator("Sam");
    JoinReconcileBots({3, 3, 3, 3, 3, 3});
    Wall(10);
    ASSERT_EQ(ConVar("bot_quota"), "8");  // two humans on teams and six
    struct Row {
        std::string_view mode;
        std::string_view quota;
        std::string_view modeAfter;
        std::string_view quotaAfter;
    };
    for (const Row& row : {
             Row{"FILL", "8", "FILL", "8"},
             Row{"Fill", "8", "Fill", "8"},
             Row{"FILL", "7", "fill", "8"},
             Row{"normal", "8", "fill", "8"},
             Row{"competitive", "30", "fill", "8"},
         }) {
        SCOPED_TRACE(std::string(row.mode) + " " + std::string(row.quota));
        ASSERT_TRUE(engineService_.SetConVarString("bot_quota_mode", row.mode));
        ASSERT_TRUE(engineService_.SetConVarString("bot_quota", row.quota));
        SpawnEvent(alice);
        Wall(50);
        EXPECT_EQ(ConVar("bot_quota_mode"), row.modeAfter);
        EXPECT_EQ(ConVar("bot_quota"), row.quotaAfter);
    }
}

TEST_F(DevBotPoolReconcileSimTest, WithOnlySpectatorsTheBotsStayCtAndTheQuotaIsSix) {
    JoinSpectator("Sam");
    JoinSpectator("Tia");
    Wall(10);
    EXPECT_EQ(module_->BotTeam(), 3);
    EXPECT_EQ(ConVar("bot_quota"), "6");
    EXPECT_EQ(CommandsSince(mark_),
              (std::vector<std::string>{"bot_join_team CT", "bot_add", "bot_quota 6"}));
}

TEST_F(DevBotPoolReconcileSimTest, SixtyHumansOnTeamsCapTheQuotaAtSixtyFour) {
    for (int i = 0; i < 60; ++i) {
        JoinSpawned("Human" + std::to_string(i), false, 2 + i % 2);
    }
    Wall(10);
    EXPECT_EQ(ConVar("bot_quota"), "64");
}

}  // namespace
}  // namespace vorelix::dev
