#pragma once
// The engine's interfaces as the plug-in's Load binds them, taken from a simulated engine:
// every version the table names (null where the engine serves none) and the server code
// anchor, the first function of the server interface's table.

#include "engine/server/engine_interfaces.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::testing {

// False, with the anchor unset, when the engine serves no server interface.
inline bool BindSimEngineInterfaces(const sim::engine::SimEngine& engine,
                                    engine::EngineInterfaces& interfaces) {
    interfaces.Reset();
    for (const engine::EngineInterfaceEntry& entry : interfaces.Entries()) {
        interfaces.Set(static_cast<engine::EngineInterfaceId>(entry.id),
                       engine.Interface(entry.version));
    }
    void* server = interfaces.Get(engine::EngineInterfaceId::kServerGameDll);
    if (server == nullptr) {
        return false;
    }
    interfaces.SetServerCodeAnchor((*static_cast<const void* const* const*>(server))[0]);
    return true;
}

}  // namespace vorelix::testing
