#pragma once
// The simulated engine with what the player service stands on, as Load prepares it: the engine
// interfaces bound, the entity system on map 1, the player Schema table resolved and the
// server-side clients prepared, all on this thread. The players benchmarks build their services
// on it.

#include <stdexcept>
#include <string>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::bench {

class PlayerEngineRig {
  public:
    PlayerEngineRig() {
        vorelix::testing::BindSimEngineInterfaces(engine_, interfaces_);
        entitySystem_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kGameResourceService));
        entitySystem_.BeginMap(1);
        std::string error;
        if (!entitySystem_.Refresh(error) ||
            !schema_.Resolve(engine::FindServerTypeScope(
                                 interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem)),
                             error)) {
            throw std::runtime_error(error);
        }
        clients_.Prepare(&interfaces_, &entitySystem_, &schema_, os::CurrentThreadId());
    }

    ~PlayerEngineRig() {
        clients_.Reset();
        entitySystem_.Shutdown();
    }

    PlayerEngineRig(const PlayerEngineRig&) = delete;
    PlayerEngineRig& operator=(const PlayerEngineRig&) = delete;

  protected:
    sim::engine::SimEngine engine_;
    engine::EngineInterfaces interfaces_;
    entities::EntitySystem entitySystem_;
    engine::PlayerSchema schema_ = engine::PlayerSchema::Build();
    engine::ServerSideClientService clients_;
};

}  // namespace vorelix::bench
