// The plug-in's steps for the services that act on live entities: their preparation at Load,
// the map's start and end, and their part of the framework reset.

#include <string>

#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

bool VorelixPlugin::PrepareEntityServices() {
    const void* const server = engineInterfaces_.ServerCodeAnchor();
    std::string error;
    // The sentences may carry a module or file name read from the process.
    if (entityTeleport_.Prepare(server, gameThreadId_, error)) {
        capabilities_.SetState(capability::kEntityTeleport, CapabilityState::kAvailable, 0);
    } else {
        capabilities_.SetState(
            capability::kEntityTeleport, CapabilityState::kUnavailable,
            EntityTeleportStatusCode(static_cast<std::uint8_t>(entityTeleport_.Status())));
        host::Print("[VORELIX] Entity Teleport capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
    }
    // The player weapons, entity life cycle, custom HUD, entity output and trace services take
    // their places here, in that order.
    if (!entityInput_.Prepare(server, gameThreadId_, error)) {
        host::Print("[VORELIX] EntityInput capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
    }
    if (!collisionRules_.Prepare(server, gameThreadId_, error)) {
        host::Print("[VORELIX] Entity CollisionRulesChanged capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
    }
    return true;
}

void VorelixPlugin::StartEntityServicesMap(std::uint64_t generation) noexcept {
    collisionRules_.ClearMapState();
    entityTeleport_.SetMapGeneration(generation);
}

void VorelixPlugin::EndEntityServicesMap() noexcept {
    collisionRules_.ClearMapState();
    entityTeleport_.SetMapGeneration(0);
}

// Input and collision rules first, the teleport last, as the reset orders them.
void VorelixPlugin::ResetEntityServices() noexcept {
    entityInput_.Reset();
    collisionRules_.Reset();
    entityTeleport_.Reset();
}

}  // namespace vorelix::plugin
