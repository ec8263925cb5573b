#pragma once
// Players the simulated server itself connects (SimPlayers: pawns with their services, body
// component, scene node, camera and observer pawns), with a PlayerService session each, and
// field access through raw object pointers for the tests of view, camera and motion.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_view.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::players::sim_fixture {

inline constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

struct ServerPlayer {
    std::int32_t slot = -1;
    PlayerIdentity identity;
    PlayerRef ref;
    std::uint32_t controller = entities::kNoEntityHandle;
    std::uint32_t pawn = entities::kNoEntityHandle;  // the player pawn
};

class ServerPlayerSimTest : public PlayerServiceSimTest {
  protected:
    // Connects a client, opens its session, and (for team 2 or 3) spawns it alive there.
    ServerPlayer Join(std::string_view name, std::int32_t team = 3, bool bot = false) {
        ServerPlayer player;
        std::string error;
        EXPECT_TRUE(engine_->Server().Connect(name, bot, &player.slot, error)) << error;
        const std::uint64_t session = players_.BeginSession(
            player.slot, bot ? 0 : kHumanSteamBase + static_cast<std::uint64_t>(player.slot), bot);
        player.identity = {player.slot, -1, session};
        player.ref = {player.slot, session};
        EXPECT_TRUE(engine_->Server().SetTeam(player.slot, team, error)) << error;
        if (team >= 2) {
            EXPECT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
        }
        const sim::server::SimPlayerEntities handles =
            engine_->Server().Players().Entities(player.slot);
        player.controller = handles.controller;
        player.pawn = handles.pawn;
        engine_->Server().ClearCalls();
        engine_->NetworkState().Clear();
        return player;
    }

    sim::server::SimPlayerEntities Handles(const ServerPlayer& player) {
        return engine_->Server().Players().Entities(player.slot);
    }

    void* Object(std::uint32_t handle) { return engine_->Entities().Find(handle); }

    // The pawn's services object of the given pointer field (m_pCameraServices ...).
    void* Services(std::uint32_t pawn, std::string_view field_name) {
        return Read<void*>(Object(pawn), "CBasePlayerPawn", field_name);
    }

    void* SceneNode(std::uint32_t entity) {
        void* body = Read<void*>(Object(entity), "CBaseEntity", "m_CBodyComponent");
        return body != nullptr ? Read<void*>(body, "CBodyComponent", "m_pSceneNode") : nullptr;
    }

    // The objects and field offsets of the notifications since the last Clear.
    struct Notification {
        const void* object = nullptr;
        std::int32_t offset = -1;
        bool operator==(const Notification&) const = default;
    };
    std::vector<Notification> Notifications() {
        std::vector<Notification> out;
        for (const sim::engine::NetworkStateCall& call : engine_->NetworkState().Calls()) {
            for (const std::int32_t offset : call.fieldOffsets) {
                out.push_back({call.object, offset});
            }
        }
        return out;
    }
};

}  // namespace vorelix::players::sim_fixture
