// The plug-in's steps for the entities it owns: Load's entity services, the map's start and
// end, the framework reset and the game frame's release drain.

#include <string>

#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

// Each optional entity service in its order; a failure logs its line and Load goes on.
bool VorelixPlugin::PrepareEntityServices() {
    std::string error;
    if (entityLifecycle_.Prepare(engineInterfaces_.ServerCodeAnchor(), &entitySystem_,
                                 gameThreadId_, error)) {
        capabilities_.SetState(capability::kEntityLifecycle, CapabilityState::kAvailable, 0);
    } else {
        capabilities_.SetState(capability::kEntityLifecycle, CapabilityState::kUnavailable,
                               EntityLifecycleStatusCode(entityLifecycle_.Status()));
        // The sentence may carry a module path read from the process.
        host::Print("[VORELIX] Entity lifecycle capability unavailable: %s\n",
                    runtime::ConsoleSafeText(error).c_str());
    }
    return true;
}

// After the entity system's own start: the old map's tokens are inert, nothing of it resolves.
void VorelixPlugin::StartEntityMap(std::uint64_t generation) noexcept {
    entityLifecycle_.BeginMapGeneration(generation);
}

// Before the entity system lets the map go, so owned entities are removed through the server.
void VorelixPlugin::EndEntityMap() noexcept {
    entityLifecycle_.ReleaseAll();
}

void VorelixPlugin::ResetEntityServices() noexcept {
    entityLifecycle_.Reset();
}

bool VorelixPlugin::RunEntityReleaseDrain(FrameContext&, StageReportFields&) {
    entityLifecycle_.DrainReleaseQueue();
    return true;
}

}  // namespace vorelix::plugin
