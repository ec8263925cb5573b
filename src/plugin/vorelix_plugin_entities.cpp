// The plug-in's steps for the entities it owns, observes and acts on: Load's entity services,
// the map's start and end, the framework reset and the game frame's release drain.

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
    // The sentence may carry a module or file name read from the process.
    host::Print(line, runtime::ConsoleSafeText(error).c_str());
}

constexpr std::uint64_t kNoRecord = 0;

}  // namespace

// Each optional entity service in its order; a failure logs its line and Load goes on. The
// custom HUD takes its place after the life cycle, the trace service after the outputs.
bool VorelixPlugin::PrepareEntityServices() {
    std::string error;
    const void* anchor = engineInterfaces_.ServerCodeAnchor();
    bool prepared = entityTeleport_.Prepare(anchor, gameThreadId_, error);
    RecordEntityService(
        capabilities_, prepared, capability::kEntityTeleport,
        EntityTeleportStatusCode(static_cast<std::uint8_t>(entityTeleport_.Status())),
        "[VORELIX] Entity Teleport capability unavailable: %s\n", error);
    prepared =
        playerWeapons_.Prepare(engineInterfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                               &entitySystem_, &playerSchema_, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kPlayerWeapons,
                        PlayerWeaponStatusCode(static_cast<std::uint8_t>(playerWeapons_.Status())),
                        "[VORELIX] Player weapons capability unavailable: %s\n", error);
    prepared = entityLifecycle_.Prepare(anchor, &entitySystem_, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kEntityLifecycle,
                        EntityLifecycleStatusCode(entityLifecycle_.Status()),
                        "[VORELIX] Entity lifecycle capability unavailable: %s\n", error);
    prepared =
        customHud_.Prepare(anchor, engineInterfaces_.Get(engine::EngineInterfaceId::kSchemaSystem),
                           &entityLifecycle_, &entitySystem_, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, kNoRecord, 0,
                        "[VORELIX] Custom HUD capability unavailable: %s\n", error);
    prepared = entityOutputs_.Prepare(anchor, &entitySystem_, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kEntityOutput,
                        EntityOutputStatusCode(entityOutputs_.Status()),
                        "[VORELIX] EntityOutput capability unavailable: %s\n", error);
    // Traces.
    prepared = trace_.Prepare(anchor, &entitySystem_, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kTrace,
                        TraceStatusCode(trace_.GetStatus().status),
                        "[VORELIX] Trace capability unavailable: %s\n", error);
    if (prepared) {
        host::Print(
            "[VORELIX] TraceShape line trace capability available through "
            "CNavPhysicsInterface vtable slot 3.\n");
    }
    prepared = entityInput_.Prepare(anchor, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, kNoRecord, 0,
                        "[VORELIX] EntityInput capability unavailable: %s\n", error);
    prepared = collisionRules_.Prepare(anchor, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, kNoRecord, 0,
                        "[VORELIX] Entity CollisionRulesChanged capability unavailable: %s\n",
                        error);
    return true;
}

// After the entity system's own start: each service bound to the new map, the old map's tokens
// inert, nothing of it resolving.
void VorelixPlugin::StartEntityMap(std::uint64_t generation) noexcept {
    collisionRules_.ClearMapState();
    entityTeleport_.SetMapGeneration(generation);
    playerWeapons_.SetMapGeneration(generation);
    entityLifecycle_.BeginMapGeneration(generation);
    trace_.SetMapGeneration(generation);
}

// Before the entity system lets the map go, so owned entities are removed through the server.
void VorelixPlugin::EndEntityMap() noexcept {
    entityLifecycle_.ReleaseAll();
    playerWeapons_.SetMapGeneration(0);
    collisionRules_.ClearMapState();
    entityTeleport_.SetMapGeneration(0);
    trace_.SetMapGeneration(0);
}

void VorelixPlugin::ResetEntityServices() noexcept {
    trace_.Reset();
    entityOutputs_.Uninstall();
    entityInput_.Reset();
    collisionRules_.Reset();
    entityLifecycle_.Reset();
    playerWeapons_.Reset();
    entityTeleport_.Reset();
}

bool VorelixPlugin::RunEntityReleaseDrain(FrameContext&, StageReportFields&) {
    entityLifecycle_.DrainReleaseQueue();
    return true;
}

}  // namespace vorelix::plugin
