// The plug-in's steps for the entities it owns and observes: Load's entity services, the map's
// start and end, the framework reset and the game frame's release drain.

#include <cstdint>
#include <string>

#include "plugin/host/host_api.h"
#include "plugin/status/capability_status_codes.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {
namespace {

// One optional entity service's outcome: its record available, or unavailable with its code and
// the service's line. A service without a record passes a capability of 0.
void RecordEntityService(CapabilityList& capabilities, bool prepared, std::uint64_t capability,
                         std::uint64_t code, const char* line, const std::string& error) {
    if (prepared) {
        if (capability != 0) {
            capabilities.SetState(capability, CapabilityState::kAvailable, 0);
        }
        return;
    }
    if (capability != 0) {
        capabilities.SetState(capability, CapabilityState::kUnavailable, code);
    }
    // The sentence may carry a module path read from the process.
    host::Print(line, runtime::ConsoleSafeText(error).c_str());
}

}  // namespace

// Each optional entity service in its order; a failure logs its line and Load goes on.
bool VorelixPlugin::PrepareEntityServices() {
    std::string error;
    const void* anchor = engineInterfaces_.ServerCodeAnchor();
    bool prepared =
        playerWeapons_.Prepare(engineInterfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                               &entitySystem_, &playerSchema_, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kPlayerWeapons,
                        PlayerWeaponStatusCode(static_cast<std::uint8_t>(playerWeapons_.Status())),
                        "[VORELIX] Player weapons capability unavailable: %s\n", error);
    prepared = entityLifecycle_.Prepare(anchor, &entitySystem_, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kEntityLifecycle,
                        EntityLifecycleStatusCode(entityLifecycle_.Status()),
                        "[VORELIX] Entity lifecycle capability unavailable: %s\n", error);
    prepared = entityOutputs_.Prepare(anchor, &entitySystem_, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kEntityOutput,
                        EntityOutputStatusCode(entityOutputs_.Status()),
                        "[VORELIX] EntityOutput capability unavailable: %s\n", error);
    return true;
}

// After the entity system's own start: the old map's tokens are inert, nothing of it resolves.
void VorelixPlugin::StartEntityMap(std::uint64_t generation) noexcept {
    playerWeapons_.SetMapGeneration(generation);
    entityLifecycle_.BeginMapGeneration(generation);
}

// Before the entity system lets the map go, so owned entities are removed through the server.
void VorelixPlugin::EndEntityMap() noexcept {
    entityLifecycle_.ReleaseAll();
    playerWeapons_.SetMapGeneration(0);
}

void VorelixPlugin::ResetEntityServices() noexcept {
    entityLifecycle_.Reset();
    playerWeapons_.Reset();
    entityOutputs_.Uninstall();
}

bool VorelixPlugin::RunEntityReleaseDrain(FrameContext&, StageReportFields&) {
    entityLifecycle_.DrainReleaseQueue();
    return true;
}

}  // namespace vorelix::plugin
