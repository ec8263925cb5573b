// The game side as one owner: the lines handed to the server's command buffer reach it through
// IVEngineServer2 and run once the frame has ended (training bots joining on the team the
// variable names, and kicked), and its components answer a map start together (physics and the
// map's own entities before level init, the manifest after StartupServer).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"
#include "sim/server/sim_command_buffer.h"

namespace vorelix::sim::server {
namespace {

using ServerCommandFn = void(VORELIX_GAME_CALL*)(void* self, const char* command);

void HandOver(engine::SimEngine& engine, const char* line) {
    void* engineServer = engine.Interface("Source2EngineToServer001");
    ASSERT_NE(engineServer, nullptr);
    sdk::VirtualSlot<ServerCommandFn>(engineServer, sdk::engine_server_slot::kServerCommand)(
        engineServer, line);
}

// Each client as "name", then what became of it: "team N" and "spawned" from its game events.
std::vector<std::string> Outcome(engine::SimEngine& engine) {
    std::vector<std::string> outcome;
    for (std::int32_t slot = 0; slot < SimServer::kMaxClients; ++slot) {
        const SimClient* client = engine.Server().Client(slot);
        if (client == nullptr) {
            continue;
        }
        outcome.push_back(client->name);
        for (const RecordedGameEvent& event : engine.GameEvents().Fired()) {
            const GameEventValues& values = event.values;
            if (values.empty() ||
                values.front() != GameEventValues::value_type{"userid", std::to_string(slot)}) {
                continue;
            }
            if (event.name == "player_team") {
                for (const auto& [key, value] : values) {
                    if (key == "team") {
                        outcome.push_back("team " + value);
                    }
                }
            } else if (event.name == "player_spawn") {
                outcome.push_back("spawned");
            }
        }
    }
    return outcome;
}

TEST(SimGameSideTest, TrainingBotLinesConnectBotsOnTheChosenTeam) {
    struct Case {
        const char* what;
        std::vector<const char*> lines;
        std::vector<std::string> outcome;
    };
    const Case cases[] = {
        {"no team chosen: the bot stays unassigned", {"bot_add\n"}, {"Bot1"}},
        {"the chosen team, for every bot after",
         {"bot_join_team T\n", "bot_add\n", "bot_add"},
         {"Bot1", "team 2", "spawned", "Bot2", "team 2", "spawned"}},
        {"a new choice replaces the old",
         {"bot_join_team T", "bot_join_team CT", "bot_add"},
         {"Bot1", "team 3", "spawned"}},
        {"bot_add_ct ignores the choice and keeps it",
         {"bot_join_team T", "bot_add_ct", "bot_add"},
         {"Bot1", "team 3", "spawned", "Bot2", "team 2", "spawned"}},
        {"bot_kick all disconnects every bot; the slots are free again",
         {"bot_add", "bot_join_team T", "bot_add", "bot_kick all", "bot_add_ct"},
         {"Bot3", "team 3", "spawned"}},
        {"lines that only look alike do nothing",
         {"bot_join_team t", "bot_join_team", "bot_addx", "bot_add T"},
         {}},
        {"nor do kicks that only look alike",
         {"bot_add", "bot_kick", "bot_kick all x", "bot_kick All"},
         {"Bot1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::SimEngine engine;
        for (const char* line : c.lines) {
            HandOver(engine, line);
        }
        EXPECT_EQ(engine.Server().ClientCount(), 0u) << "nothing joins before the frame ends";
        engine.Server().RunFrame();
        EXPECT_EQ(Outcome(engine), c.outcome);
    }
}

// The team is the variable's, however it was set; the kick waits for its frame as well.
TEST(SimGameSideTest, BotsJoinTheVariablesTeamAndLeaveAfterTheirFrame) {
    engine::SimEngine engine;
    sdk::ConVarData* team = engine.Console().Data(engine.Console().FindAny("bot_join_team"));
    ASSERT_NE(team, nullptr);
    ASSERT_TRUE(SimSetConVarText(*team, "CT"));
    HandOver(engine, "bot_add\n");
    engine.Server().RunFrame();
    EXPECT_EQ(Outcome(engine), (std::vector<std::string>{"Bot1", "team 3", "spawned"}));

    HandOver(engine, "bot_kick all\n");
    EXPECT_EQ(engine.Server().ClientCount(), 1u);
    engine.Server().RunFrame();
    EXPECT_EQ(engine.Server().ClientCount(), 0u);
}

// Humans and HLTV are not bots to kick.
TEST(SimGameSideTest, BotKickAllLeavesHumansAndHltv) {
    engine::SimEngine engine;
    std::int32_t slot = -1;
    std::string error;
    ASSERT_TRUE(engine.Server().Connect("alice", false, &slot, error)) << error;
    ASSERT_TRUE(engine.Server().ConnectHltv("tv", &slot, error)) << error;
    HandOver(engine, "bot_add\n");
    HandOver(engine, "bot_kick all\n");
    engine.Server().RunFrame();
    EXPECT_EQ(Outcome(engine), (std::vector<std::string>{"alice", "tv"}));
}

// StartupServer readies the game's own systems before level init delivers the map: the
// physics query's manager is set and the map's own entities stand; the resource manifest is
// built once StartupServer has returned.
TEST(SimGameSideTest, MapStartReadiesTheGameSystemsBeforeLevelInit) {
    engine::SimEngine engine;
    SimGameSide& game = engine.Game();
    ASSERT_FALSE(game.Traces().PhysicsStarted());
    struct Seen {
        bool physics = false;
        std::size_t mapEntities = 0;
        std::uint64_t manifestBuilds = 0;
    };
    std::vector<Seen> seen;
    game.Server().SetLevelEvents({[&](std::string_view) {
                                      seen.push_back({game.Traces().PhysicsStarted(),
                                                      game.MapEntities().Spawned().size(),
                                                      game.ResourceManifest().GameBuilds()});
                                  },
                                  {}});
    game.Server().StartMap("de_mirage");
    game.Server().StartMap("de_dust2");

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].physics);
    EXPECT_GT(seen[0].mapEntities, 0u) << "de_mirage has entities of its own";
    EXPECT_EQ(seen[0].manifestBuilds, 0u);
    EXPECT_EQ(seen[1].mapEntities, 0u) << "de_dust2 has none";
    EXPECT_EQ(seen[1].manifestBuilds, 1u);
    EXPECT_EQ(game.ResourceManifest().GameBuilds(), 2u);
    EXPECT_EQ(engine.GameServer().mapName, "de_dust2");
    game.Server().SetLevelEvents({});
}

}  // namespace
}  // namespace vorelix::sim::server
