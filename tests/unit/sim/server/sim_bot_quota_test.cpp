// The game's bot rules on the simulated game side: bot_add raises bot_quota and a bot's kick
// lowers it; the quota's every-16-ticks keeping in fill and normal mode; bots that wait their
// join ticks as unassigned clients; the respawn of the dead 2 s after death on a side whose
// variable says so.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"
#include "sim/server/sim_command_buffer.h"

namespace vorelix::sim::server {
namespace {

using BotQuotaServerCommandFn = void(VORELIX_GAME_CALL*)(void* self, const char* command);
using BotQuotaDisconnectFn = void(VORELIX_GAME_CALL*)(void* self, std::int32_t slot,
                                                      std::int32_t reason, const char* text);

class SimBotQuotaTest : public ::testing::Test {
  protected:
    void HandOver(const char* line) {
        void* engineServer = engine_->Interface("Source2EngineToServer001");
        ASSERT_NE(engineServer, nullptr);
        sdk::VirtualSlot<BotQuotaServerCommandFn>(
            engineServer, sdk::engine_server_slot::kServerCommand)(engineServer, line);
    }
    // The plug-in's targeted kick: the engine's DisconnectClient with reason 39.
    void KickThroughEngine(std::int32_t slot) {
        void* engineServer = engine_->Interface("Source2EngineToServer001");
        ASSERT_NE(engineServer, nullptr);
        sdk::VirtualSlot<BotQuotaDisconnectFn>(engineServer,
                                               sdk::engine_server_slot::kDisconnectClient)(
            engineServer, slot, sdk::kBotKickDisconnectReason, "VORELIX targeted bot kick");
    }
    void SetVariable(std::string_view name, std::string_view value) {
        sdk::ConVarData* data = engine_->Console().Data(engine_->Console().FindAny(name));
        ASSERT_NE(data, nullptr) << name;
        ASSERT_TRUE(SimSetConVarText(*data, value)) << name;
    }
    std::string Variable(std::string_view name) {
        return engine_->Game().CommandBuffer().VariableText(name).value_or("?");
    }
    void RunFrames(std::int32_t frames) {
        for (std::int32_t frame = 0; frame < frames; ++frame) {
            Server().RunFrame();
        }
    }
    // The connected clients' names, bots as "name:team", in slot order.
    std::vector<std::string> Clients() {
        std::vector<std::string> names;
        for (std::int32_t slot = 0; slot < SimServer::kMaxClients; ++slot) {
            if (const SimClient* client = Server().Client(slot)) {
                names.push_back(client->name + ":" +
                                std::to_string(Server().Players().Team(slot).value_or(-1)));
            }
        }
        return names;
    }
    std::int32_t Human(std::string_view name, std::int32_t team) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(Server().Connect(name, false, &slot, error)) << error;
        if (team != 0) {
            EXPECT_TRUE(Server().SetTeam(slot, team, error)) << error;
        }
        return slot;
    }
    std::size_t Fired(std::string_view name, std::int32_t slot) {
        std::size_t count = 0;
        for (const RecordedGameEvent& event : engine_->GameEvents().Fired()) {
            count += event.name == name && !event.values.empty() &&
                     event.values.front().second == std::to_string(slot);
        }
        return count;
    }

    SimServer& Server() { return engine_->Server(); }
    // A new server for the next case; the old one goes first (one at a time).
    void Restart() {
        engine_.reset();
        engine_ = std::make_unique<engine::SimEngine>();
    }

    std::unique_ptr<engine::SimEngine> engine_ = std::make_unique<engine::SimEngine>();
};

// bot_add and bot_add_ct each raise the quota by one; every way one of those bots is kicked or
// leaves lowers it by one, never below 0; a human or a script's own bot who leaves does not.
TEST_F(SimBotQuotaTest, BotAddRaisesTheQuotaAndABotsKickLowersIt) {
    HandOver("bot_join_team T");
    HandOver("bot_add");
    HandOver("bot_add_ct");
    HandOver("bot_add");
    Server().RunFrame();
    EXPECT_EQ(Variable("bot_quota"), "3");
    EXPECT_EQ(Clients(), (std::vector<std::string>{"Bot1:2", "Bot2:3", "Bot3:2"}));

    KickThroughEngine(1);
    EXPECT_EQ(Variable("bot_quota"), "2");
    std::string error;
    ASSERT_TRUE(Server().Disconnect(0, SimServer::kDisconnectByUser, error)) << error;
    EXPECT_EQ(Variable("bot_quota"), "1") << "a bot that leaves counts as kicked";
    const std::int32_t human = Human("alice", 3);
    ASSERT_TRUE(Server().Disconnect(human, SimServer::kDisconnectByUser, error)) << error;
    EXPECT_EQ(Variable("bot_quota"), "1") << "a human is no bot";
    std::int32_t own = -1;
    ASSERT_TRUE(Server().Connect("own", true, &own, error)) << error;
    KickThroughEngine(own);
    EXPECT_EQ(Variable("bot_quota"), "1") << "a bot the script connected is none of the game's";

    SetVariable("bot_quota", "0");
    HandOver("bot_kick all");
    Server().RunFrame();
    EXPECT_TRUE(Clients().empty());
    EXPECT_EQ(Variable("bot_quota"), "0") << "never below 0";
}

// Every 16 ticks the quota adds one of the game's bots on bot_join_team's team, or kicks the
// newest, until they (plus in fill mode the humans on T and CT) are bot_quota; a quota of 0
// does nothing, nor does "any"; a bot the script connected itself is none of the quota's.
TEST_F(SimBotQuotaTest, TheQuotaAddsOrKicksOneBotEvery16Ticks) {
    struct Case {
        const char* what;
        const char* joinTeam;
        const char* mode;
        const char* quota;
        std::int32_t frames;
        std::vector<std::string> clients;
    };
    // Each case: alice on CT, bob a spectator, a bot the script connected on T.
    const std::vector<std::string> before = {"alice:3", "bob:1", "old:2"};
    const auto with = [&before](std::vector<std::string> bots) {
        std::vector<std::string> clients = before;
        clients.insert(clients.end(), bots.begin(), bots.end());
        return clients;
    };
    const Case cases[] = {
        {"quota 0: nothing", "T", "fill", "0", 64, before},
        {"fill: the first at the first frame's end", "T", "fill", "4", 1, with({"Bot1:2"})},
        {"fill: the second 16 ticks later, not before", "T", "fill", "4", 16, with({"Bot1:2"})},
        {"fill: humans on T and CT count; spectators and the script's bot do not", "T", "fill", "4",
         64, with({"Bot1:2", "Bot2:2", "Bot3:2"})},
        {"normal: the game's bots alone count", "CT", "normal", "2", 64,
         with({"Bot1:3", "Bot2:3"})},
        {"fill with bot_join_team any: no side, no bot added", "any", "fill", "4", 64, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Human("alice", 3);
        Human("bob", 1);
        std::int32_t slot = -1;
        std::string error;
        ASSERT_TRUE(Server().Connect("old", true, &slot, error)) << error;
        ASSERT_TRUE(Server().SetTeam(slot, 2, error)) << error;
        SetVariable("bot_join_team", c.joinTeam);
        SetVariable("bot_quota_mode", c.mode);
        SetVariable("bot_quota", c.quota);
        RunFrames(c.frames);
        EXPECT_EQ(Clients(), c.clients);
        EXPECT_EQ(Variable("bot_quota"), c.quota) << "the quota's own adds and kicks keep it";
    }
}

// Above the quota the newest of the game's bots goes, whatever its slot, one per 16 ticks; the
// quota stays.
TEST_F(SimBotQuotaTest, TheQuotaKicksTheNewestBot) {
    HandOver("bot_join_team T");
    for (int bot = 0; bot < 3; ++bot) {
        HandOver("bot_add");
    }
    Server().RunFrame();  // tick 1: the quota's check finds 3 of 3
    KickThroughEngine(0);
    HandOver("bot_add");
    Server().RunFrame();  // tick 2
    ASSERT_EQ(Clients(), (std::vector<std::string>{"Bot4:2", "Bot2:2", "Bot3:2"}));
    SetVariable("bot_quota", "1");
    RunFrames(14);  // tick 16
    EXPECT_EQ(Clients().size(), 3u);
    Server().RunFrame();  // tick 17
    EXPECT_EQ(Clients(), (std::vector<std::string>{"Bot2:2", "Bot3:2"}));
    RunFrames(15);  // tick 32
    EXPECT_EQ(Clients().size(), 2u);
    Server().RunFrame();  // tick 33
    EXPECT_EQ(Clients(), (std::vector<std::string>{"Bot2:2"}));
    EXPECT_EQ(Variable("bot_quota"), "1");
}

// With join ticks a bot is a client at once, unassigned, and joins its team and spawns that
// many ticks later; a bot that leaves meanwhile joins nothing, and its slot's next client is
// not taken for it.
TEST_F(SimBotQuotaTest, BotsJoinTheirTeamAfterTheirJoinTicks) {
    engine_->Game().SetBotJoinTicks(5);
    HandOver("bot_join_team T");
    HandOver("bot_add");
    Server().RunFrame();  // tick 1
    EXPECT_EQ(Clients(), (std::vector<std::string>{"Bot1:0"}));
    RunFrames(4);  // tick 5
    EXPECT_EQ(Clients(), (std::vector<std::string>{"Bot1:0"}));
    Server().RunFrame();  // tick 6
    EXPECT_EQ(Clients(), (std::vector<std::string>{"Bot1:2"}));
    EXPECT_TRUE(Server().Players().LivingPawn(0).has_value());

    HandOver("bot_add");
    Server().RunFrame();
    std::string error;
    ASSERT_TRUE(Server().Disconnect(1, SimServer::kDisconnectByUser, error)) << error;
    std::int32_t slot = -1;
    ASSERT_TRUE(Server().Connect("stranger", true, &slot, error)) << error;
    ASSERT_EQ(slot, 1);
    RunFrames(8);
    EXPECT_EQ(Clients(), (std::vector<std::string>{"Bot1:2", "stranger:0"}));
}

// A death on a side whose respawn variable is on brings a new pawn and player_spawn 2 s (128
// ticks) later, once; off, or for a player who left, spawned again or changed to the
// spectators meanwhile, nothing.
TEST_F(SimBotQuotaTest, TheDeadRespawnTwoSecondsLaterWhenTheirSidesVariableIsOn) {
    struct Case {
        const char* what;
        std::int32_t team;
        const char* variable;  // set to true; null: none
        bool spectate;         // joins the spectators after the death
        bool respawns;
    };
    const Case cases[] = {
        {"T with mp_respawn_on_death_t", 2, "mp_respawn_on_death_t", false, true},
        {"CT with mp_respawn_on_death_ct", 3, "mp_respawn_on_death_ct", false, true},
        {"T with the other side's variable", 2, "mp_respawn_on_death_ct", false, false},
        {"no variable on", 3, nullptr, false, false},
        {"gone to the spectators", 2, "mp_respawn_on_death_t", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        if (c.variable != nullptr) {
            SetVariable(c.variable, "true");
        }
        const std::int32_t slot = Human("alice", c.team);
        std::string error;
        ASSERT_TRUE(Server().Spawn(slot, error)) << error;
        const std::uint32_t firstPawn = Server().Players().Entities(slot).pawn;
        ASSERT_TRUE(Server().Kill(slot, error)) << error;
        if (c.spectate) {
            ASSERT_TRUE(Server().SetTeam(slot, 1, error)) << error;
        }
        RunFrames(127);
        EXPECT_FALSE(Server().Players().LivingPawn(slot).has_value()) << "not before 2 s";
        Server().RunFrame();
        EXPECT_EQ(Server().Players().LivingPawn(slot).has_value(), c.respawns);
        EXPECT_EQ(Fired("player_spawn", slot), c.respawns ? 2u : 1u);
        if (c.respawns) {
            EXPECT_NE(Server().Players().Entities(slot).pawn, firstPawn) << "a new pawn";
        }
        RunFrames(200);
        EXPECT_EQ(Fired("player_spawn", slot), c.respawns ? 2u : 1u) << "once";
    }

    // A change of team kills, and the new side's variable decides.
    Restart();
    SetVariable("mp_respawn_on_death_t", "true");
    const std::int32_t slot = Human("bob", 3);
    std::string error;
    ASSERT_TRUE(Server().Spawn(slot, error)) << error;
    ASSERT_TRUE(Server().SetTeam(slot, 2, error)) << error;
    // Killed, spawned by hand and killed again: the respawn counts from the second death.
    RunFrames(100);
    ASSERT_TRUE(Server().Spawn(slot, error)) << error;
    ASSERT_TRUE(Server().Kill(slot, error)) << error;
    RunFrames(127);
    EXPECT_FALSE(Server().Players().LivingPawn(slot).has_value());
    Server().RunFrame();
    EXPECT_TRUE(Server().Players().LivingPawn(slot).has_value());
}

}  // namespace
}  // namespace vorelix::sim::server
