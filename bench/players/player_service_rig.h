#pragma once
// PlayerEngineRig with the player service on it as Load prepares it: the entity lifecycle and
// input services on map 1 and the player service over them, all on this thread; players join
// through the simulated server and get their session here. The training benchmarks build their
// services on it.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "bench/players/player_engine_rig.h"
#include "entities/entity_input_service.h"
#include "entities/entity_lifecycle_service.h"
#include "os/thread.h"
#include "players/player_service.h"

namespace vorelix::bench {

class PlayerServiceRig : public PlayerEngineRig {
  public:
    PlayerServiceRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        if (!lifecycle_.Prepare(server, &entitySystem_, thread, error) ||
            !input_.Prepare((*static_cast<const void* const* const*>(server))[0], thread, error)) {
            throw std::runtime_error(error);
        }
        lifecycle_.BeginMapGeneration(1);
        players::PlayerEntityServices services;
        services.lifecycle = &lifecycle_;
        services.input = &input_;
        players_.Initialize(&interfaces_, &clients_, &entitySystem_, services, &schema_, thread);
        if (!players_.IsReady()) {
            throw std::runtime_error("The player service is not ready.");
        }
    }

    ~PlayerServiceRig() {
        players_.Shutdown();
        input_.Reset();
        lifecycle_.Reset();
    }

  protected:
    // A player on `team`, spawned, with its session (a bot's Steam id 0).
    players::PlayerRef Join(const std::string& name, std::int32_t team, bool bot) {
        std::string error;
        std::int32_t slot = -1;
        if (!engine_.Server().Connect(name, bot, &slot, error) ||
            !engine_.Server().SetTeam(slot, team, error) || !engine_.Server().Spawn(slot, error)) {
            throw std::runtime_error(error);
        }
        return {slot, players_.BeginSession(slot, bot ? 0 : 76561198000000000ULL + slot, bot)};
    }

    entities::EntityLifecycleService lifecycle_;
    entities::EntityInputService input_;
    players::PlayerService players_;
};

}  // namespace vorelix::bench
