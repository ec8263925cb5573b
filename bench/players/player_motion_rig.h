#pragma once
// PlayerEngineRig with what a moving player stands on, as Load prepares it: the entity lifecycle,
// teleport and weapon services on map 1 and the player service over them, all on this thread;
// players join through the simulated server. The replay benchmarks (playback and recording) build
// their services on it.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "bench/players/player_engine_rig.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/player_weapon_service.h"
#include "os/thread.h"
#include "players/player_service.h"

namespace vorelix::bench {

class PlayerMotionRig : public PlayerEngineRig {
  public:
    PlayerMotionRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        if (!lifecycle_.Prepare(server, &entitySystem_, thread, error) ||
            !teleport_.Prepare((*static_cast<const void* const* const*>(server))[0], &entitySystem_,
                               thread, error) ||
            !weapons_.Prepare(server, &entitySystem_, &schema_, thread, error)) {
            throw std::runtime_error(error);
        }
        lifecycle_.BeginMapGeneration(1);
        teleport_.SetMapGeneration(1);
        weapons_.SetMapGeneration(1);
        players::PlayerEntityServices services;
        services.lifecycle = &lifecycle_;
        services.teleport = &teleport_;
        services.weapons = &weapons_;
        players_.Initialize(&interfaces_, &clients_, &entitySystem_, services, &schema_, thread);
        if (!players_.IsReady()) {
            throw std::runtime_error("The player service is not ready.");
        }
    }

    ~PlayerMotionRig() {
        players_.Shutdown();
        weapons_.Reset();
        teleport_.Reset();
        lifecycle_.Reset();
    }

  protected:
    // The slot of a player named `name` who joined `team` and spawned; throws with the
    // server's sentence otherwise.
    std::int32_t JoinSpawned(const std::string& name, bool bot, std::int32_t team) {
        std::string error;
        std::int32_t slot = -1;
        if (!engine_.Server().Connect(name, bot, &slot, error) ||
            !engine_.Server().SetTeam(slot, team, error) || !engine_.Server().Spawn(slot, error)) {
            throw std::runtime_error("The player " + name + " could not join: " + error);
        }
        return slot;
    }

    entities::EntityLifecycleService lifecycle_;
    entities::EntityTeleportService teleport_;
    entities::PlayerWeaponService weapons_;
    players::PlayerService players_;
};

}  // namespace vorelix::bench
