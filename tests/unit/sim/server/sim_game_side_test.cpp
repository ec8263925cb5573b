// The game side as one owner: the lines handed to the server's command buffer reach it through
// IVEngineServer2 and run once the frame has ended (training bots joining on the team the
// variable names, and kicked), and its components answer a map start together (physics and the
// map's own entities before level init, the manifest after StartupServer).

#include <gtest/gtest.h>

#include <algorithm>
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
            // A leaving client's disconnect event tells of him, not of the slot's next client.
            const bool leaving =
                std::find(values.begin(), values.end(),
                          GameEventValues::value_type{"disconnect", "1"}) != values.end();
            if (event.name == "player_team" && !leaving) {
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

// A bot asked for waits the frames it is told, then joins on the side asked or the other one;
// while it waits it is no client, so a kick does not reach it; a new rule applies to bots asked
// for after it.
TEST(SimGameSideTest, BotsJoinAfterTheirDelayAndOnTheOtherSideWhenTold) {
    struct Case {
        const char* what;
        SimGameSide::BotJoin join;
        std::vector<const char*> lines;
        std::size_t frames;  // frames run after the one that asked
        std::vector<std::string> outcome;
    };
    const Case cases[] = {
        {"no delay: at the end of the frame that asked",
         {0, false},
         {"bot_add_ct"},
         0,
         {"Bot1", "team 3", "spawned"}},
        {"one frame short of the delay", {3, false}, {"bot_add_ct"}, 2, {}},
        {"the delay's last frame", {3, false}, {"bot_add_ct"}, 3, {"Bot1", "team 3", "spawned"}},
        {"the other side for each side",
         {0, true},
         {"bot_add_ct", "bot_join_team CT", "bot_add"},
         0,
         {"Bot1", "team 2", "spawned", "Bot2", "team 2", "spawned"}},
        {"an unassigned bot stays unassigned", {0, true}, {"bot_add"}, 0, {"Bot1"}},
        {"late and on the other side", {2, true}, {"bot_add_ct"}, 2, {"Bot1", "team 2", "spawned"}},
        {"a kick does not reach a bot still waiting",
         {2, false},
         {"bot_add_ct", "bot_kick all"},
         2,
         {"Bot1", "team 3", "spawned"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::SimEngine engine;
        engine.Game().SetBotJoin(c.join);
        for (const char* line : c.lines) {
            HandOver(engine, line);
        }
        engine.Server().RunFrame();
        for (std::size_t frame = 0; frame < c.frames; ++frame) {
            engine.Server().RunFrame();
        }
        EXPECT_EQ(Outcome(engine), c.outcome);
        EXPECT_EQ(engine.Game().WaitingBots(), c.outcome.empty() ? 1u : 0u);
    }

    engine::SimEngine engine;
    engine.Game().SetBotJoin({5, true});
    HandOver(engine, "bot_add_ct");
    engine.Server().RunFrame();
    engine.Game().SetBotJoin({});
    HandOver(engine, "bot_add_ct");
    engine.Server().RunFrame();
    EXPECT_EQ(Outcome(engine), (std::vector<std::string>{"Bot1", "team 3", "spawned"}))
        << "the new rule for the new bot; the first keeps waiting";
    EXPECT_EQ(engine.Game().WaitingBots(), 1u);
}

// The simulator's own line query meets each living pawn's hull where it stands now, passes the
// shooter's own, and meets entity boxes only while their entities live.
TEST(SimGameSideTest, TracesMeetLivingPawnsAndLiveEntityBoxes) {
    engine::SimEngine engine;
    SimServer& server = engine.Server();
    std::string error;
    std::int32_t shooter = -1;
    std::int32_t target = -1;
    ASSERT_TRUE(server.Connect("alice", false, &shooter, error)) << error;
    ASSERT_TRUE(server.Connect("bob", false, &target, error)) << error;
    for (const std::int32_t slot : {shooter, target}) {
        ASSERT_TRUE(server.SetTeam(slot, 3, error)) << error;
        ASSERT_TRUE(server.Spawn(slot, error)) << error;
    }
    ASSERT_TRUE(server.SetPosition(shooter, {-200, 0, 0}, nullptr, error)) << error;
    ASSERT_TRUE(server.SetPosition(target, {100, 0, 0}, nullptr, error)) << error;
    const std::optional<SimPawnView> eyes = server.Players().LivingPawn(shooter);
    ASSERT_TRUE(eyes.has_value());
    void* const targetPawn = engine.Entities().Find(server.Players().Entities(target).pawn);
    const SimVector start{-200, 0, 40};
    const SimVector end{300, 0, 40};

    SimTraceHit hit = engine.Traces().TraceLine(start, end, eyes->pawn);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.entity, targetPawn);
    EXPECT_FLOAT_EQ(hit.position[0], 84.0f) << "the hull's near face, 16 before its origin";
    hit = engine.Traces().TraceLine(start, end, nullptr);
    EXPECT_EQ(hit.entity, eyes->pawn) << "the shooter's own hull when nothing passes it";
    EXPECT_FLOAT_EQ(hit.fraction, 0.0f);
    EXPECT_FALSE(engine.Traces().TraceLine({-200, 0, 80}, {300, 0, 80}, eyes->pawn).hit)
        << "above the hulls' 72 units";

    const std::uint32_t zone =
        engine.Game().AddEntityBox("func_buyzone", {0, -50, 0}, {10, 50, 100});
    ASSERT_NE(zone, sdk::kInvalidEntityHandle);
    const auto* zoneEntity = static_cast<const sdk::EntityInstance*>(engine.Entities().Find(zone));
    ASSERT_NE(zoneEntity, nullptr);
    EXPECT_STREQ(zoneEntity->identity->designerName, "func_buyzone");
    hit = engine.Traces().TraceLine(start, end, eyes->pawn);
    EXPECT_EQ(hit.entity, zoneEntity);
    EXPECT_FLOAT_EQ(hit.position[0], 0.0f);
    EXPECT_EQ(engine.Game().AddEntityBox("func_nothing", {0, 0, 0}, {1, 1, 1}),
              sdk::kInvalidEntityHandle);

    ASSERT_TRUE(engine.EntityLifecycle().Remove(zone));
    ASSERT_TRUE(server.SetPosition(target, {150, 0, 0}, nullptr, error)) << error;
    hit = engine.Traces().TraceLine(start, end, eyes->pawn);
    EXPECT_EQ(hit.entity, targetPawn) << "the removed zone is gone; the pawn moved";
    EXPECT_FLOAT_EQ(hit.position[0], 134.0f);
    ASSERT_TRUE(server.Kill(target, error)) << error;
    engine.Traces().AddBox({nullptr, {400, -10, -10}, {410, 10, 100}});
    hit = engine.Traces().TraceLine(start, {500, 0, 40}, eyes->pawn);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.entity, nullptr) << "the dead pawn passed, the world behind it met";
    EXPECT_FLOAT_EQ(hit.position[0], 400.0f);
    EXPECT_TRUE(engine.Traces().Calls().empty()) << "the simulator's own query is no game trace";
}

// From the first map start on, the map's floor stops lines at z 0 anywhere on the map, for the
// simulator's own query and the game's trace alike; clearing the added boxes leaves it.
TEST(SimGameSideTest, MapsHoldAFloorWhoseTopIsZeroForTraces) {
    engine::SimEngine engine;
    SimTraces& traces = engine.Traces();
    EXPECT_FALSE(traces.TraceLine({0, 0, 100}, {0, 0, -100}, nullptr).hit) << "no map yet";
    engine.Server().StartMap("de_dust2");
    engine.Server().StartMap("de_mirage");
    for (const SimVector& start :
         {SimVector{0, 0, 100}, SimVector{-9000, 12000, 64}, SimVector{20000, -20000, 1}}) {
        SCOPED_TRACE(start[0]);
        const SimTraceHit hit = traces.TraceLine(start, {start[0], start[1], -100}, nullptr);
        EXPECT_TRUE(hit.hit);
        EXPECT_EQ(hit.entity, nullptr);
        EXPECT_EQ(hit.position[0], start[0]);
        EXPECT_EQ(hit.position[1], start[1]);
        EXPECT_NEAR(hit.position[2], 0.0f, 1e-3f);
    }
    EXPECT_FALSE(traces.TraceLine({0, 0, 1}, {500, 0, 1}, nullptr).hit)
        << "a line along the floor just above it";
    // A pawn standing on the floor touches it: his lines along it pass, his lines into it hit
    // at once, and neither starts in solid.
    EXPECT_FALSE(traces.TraceLine({0, 0, 0}, {500, 0, 0}, nullptr).hit) << "along its top";
    EXPECT_FALSE(traces.TraceLine({0, 0, 0}, {0, 0, 100}, nullptr).hit) << "up from its top";
    const SimTraceHit down = traces.TraceLine({0, 0, 0}, {100, 0, -100}, nullptr);
    EXPECT_TRUE(down.hit);
    EXPECT_EQ(down.fraction, 0.0f);
    traces.AddBox({nullptr, {-10, -10, 40}, {10, 10, 50}});
    EXPECT_FLOAT_EQ(traces.TraceLine({0, 0, 100}, {0, 0, -100}, nullptr).position[2], 50.0f);
    traces.ClearBoxes();
    EXPECT_FLOAT_EQ(traces.TraceLine({0, 0, 100}, {0, 0, -100}, nullptr).position[2], 0.0f);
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
    EXPECT_EQ(seen[1].mapEntities, 4u) << "de_dust2 holds only its objectives";
    EXPECT_EQ(seen[1].manifestBuilds, 1u);
    EXPECT_EQ(game.ResourceManifest().GameBuilds(), 2u);
    EXPECT_EQ(engine.GameServer().mapName, "de_dust2");
    game.Server().SetLevelEvents({});
}

// Every map holds two bomb sites and two buy zones of its own. Each goes through the game's
// remove like any entity; the next map start brings the set again, never twice.
TEST(SimGameSideTest, EveryMapHoldsTwoBombTargetsAndTwoBuyZones) {
    engine::SimEngine engine;
    const auto live_of = [&engine](std::string_view designer) {
        std::vector<std::uint32_t> handles;
        for (const std::uint32_t handle : engine.Entities().Handles()) {
            const auto* instance =
                static_cast<const sdk::EntityInstance*>(engine.Entities().Find(handle));
            if (instance != nullptr && instance->identity != nullptr &&
                instance->identity->designerName != nullptr &&
                designer == instance->identity->designerName) {
                handles.push_back(handle);
            }
        }
        return handles;
    };
    for (const char* map : {"de_dust2", "de_mirage", "cs_office"}) {
        SCOPED_TRACE(map);
        engine.Server().StartMap(map);
        EXPECT_EQ(live_of("func_bomb_target").size(), 2u);
        EXPECT_EQ(live_of("func_buyzone").size(), 2u);
    }

    for (const std::uint32_t handle : live_of("func_bomb_target")) {
        EXPECT_TRUE(engine.EntityLifecycle().Remove(handle));
    }
    EXPECT_TRUE(live_of("func_bomb_target").empty());
    EXPECT_EQ(live_of("func_buyzone").size(), 2u) << "the buy zones stay";

    engine.Server().StartMap("de_nuke");
    EXPECT_EQ(live_of("func_bomb_target").size(), 2u);
    EXPECT_EQ(live_of("func_buyzone").size(), 2u);
}

}  // namespace
}  // namespace vorelix::sim::server
