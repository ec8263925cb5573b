// The entity services' step of Load: each prepared with the game thread and what it needs, in
// the order the plug-in core relies on, each failure logged with its capability's code.

#include <string>

#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

bool VorelixPlugin::PrepareEntityServices() {
    std::string error;
    if (playerWeapons_.Prepare(engineInterfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                               &entitySystem_, &playerSchema_, gameThreadId_, error)) {
        capabilities_.SetState(capability::kPlayerWeapons, CapabilityState::kAvailable, 0);
    } else {
        capabilities_.SetState(
            capability::kPlayerWeapons, CapabilityState::kUnavailable,
            PlayerWeaponStatusCode(static_cast<std::uint8_t>(playerWeapons_.Status())));
        // The sentence may carry a file name read from the process.
        host::Print("[VORELIX] Player weapons capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
    }
    return true;
}

}  // namespace vorelix::plugin
