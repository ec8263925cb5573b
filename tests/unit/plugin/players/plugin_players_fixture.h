#pragma once
// The PlayerService on the simulated engine (the players' own fixture), with clients that join
// through the simulated server as the plug-in's connect and put-in-server steps see them: a
// session, the engine's user id bound. The server builds their controllers and pawns; a client
// joins unassigned with a dead pawn.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "players/player_service.h"
#include "sim/engine/sim_engine.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::plugin::testing {

class PluginPlayersSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    std::int32_t Join(const std::string& name, bool bot = false) {
        std::int32_t slot = -1;
        std::string error;
        EXPECT_TRUE(engine_->Server().Connect(name, bot, &slot, error)) << error;
        const sim::server::SimClient* client = engine_->Server().Client(slot);
        players_.BeginSession(slot, client != nullptr ? client->steamId : 0, bot);
        EXPECT_TRUE(players_.RegisterLifecyclePlayer(slot, error)) << error;
        return slot;
    }

    // Joins `team` (2 T, 3 CT) and spawns there, alive.
    void Spawn(std::int32_t slot, std::int32_t team) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetTeam(slot, team, error)) << error;
        ASSERT_TRUE(engine_->Server().Spawn(slot, error)) << error;
    }

    void Kill(std::int32_t slot) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(slot, error)) << error;
    }

    void Leave(std::int32_t slot) {
        std::string error;
        EXPECT_TRUE(
            engine_->Server().Disconnect(slot, sim::server::SimServer::kDisconnectByUser, error))
            << error;
        players_.EndSession(slot);
    }

    // The controller the engine keeps at entity index slot + 1.
    void* ControllerOf(std::int32_t slot) {
        return entitySystem_->EntityAtIndex(static_cast<std::uint32_t>(slot) + 1).entity;
    }

    std::int32_t UserIdOf(std::int32_t slot) const {
        return engine_->Server().Client(slot)->userId;
    }
    std::uint64_t SteamIdOf(std::int32_t slot) const {
        return engine_->Server().Client(slot)->steamId;
    }
};

}  // namespace vorelix::plugin::testing
