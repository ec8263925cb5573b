// The entity services' steps of the plug-in: their preparation at Load, each optional, in the
// order the services depend on one another.

#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

bool VorelixPlugin::PrepareEntityServices() {
    std::string error;
    if (entityOutputs_.Prepare(engineInterfaces_.ServerCodeAnchor(), &entitySystem_, gameThreadId_,
                               error)) {
        capabilities_.SetState(capability::kEntityOutput, CapabilityState::kAvailable, 0);
    } else {
        capabilities_.SetState(capability::kEntityOutput, CapabilityState::kUnavailable,
                               EntityOutputStatusCode(entityOutputs_.Status()));
        host::Print("[VORELIX] EntityOutput capability unavailable: %s\n", error.c_str());
    }
    return true;
}

}  // namespace vorelix::plugin
