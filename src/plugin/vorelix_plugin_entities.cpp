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
    const void* anchor = engine_.interfaces.ServerCodeAnchor();
    bool prepared = entities_.teleport.Prepare(anchor, &engine_.entitySystem, gameThreadId_, error);
    RecordEntityService(
        capabilities_, prepared, capability::kEntityTeleport,
        EntityTeleportStatusCode(static_cast<std::uint8_t>(entities_.teleport.Status())),
        "[VORELIX] Entity Teleport capability unavailable: %s\n", error);
    prepared = entities_.playerWeapons.Prepare(
        engine_.interfaces.Get(engine::EngineInterfaceId::kServerGameDll), &engine_.entitySystem,
        &engine_.playerSchema, gameThreadId_, error);
    RecordEntityService(
        capabilities_, prepared, capability::kPlayerWeapons,
        PlayerWeaponStatusCode(static_cast<std::uint8_t>(entities_.playerWeapons.Status())),
        "[VORELIX] Player weapons capability unavailable: %s\n", error);
    prepared = entities_.lifecycle.Prepare(anchor, &engine_.entitySystem, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kEntityLifecycle,
                        EntityLifecycleStatusCode(entities_.lifecycle.Status()),
                        "[VORELIX] Entity lifecycle capability unavailable: %s\n", error);
    prepared = entities_.customHud.Prepare(
        anchor, engine_.interfaces.Get(engine::EngineInterfaceId::kSchemaSystem),
        &entities_.lifecycle, &engine_.entitySystem, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, kNoRecord, 0,
                        "[VORELIX] Custom HUD capability unavailable: %s\n", error);
    prepared = entities_.outputs.Prepare(anchor, &engine_.entitySystem, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kEntityOutput,
                        EntityOutputStatusCode(entities_.outputs.Status()),
                        "[VORELIX] EntityOutput capability unavailable: %s\n", error);
    // Traces.
    prepared = entities_.trace.Prepare(anchor, &engine_.entitySystem, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, capability::kTrace,
                        TraceStatusCode(entities_.trace.GetStatus().status),
                        "[VORELIX] Trace capability unavailable: %s\n", error);
    if (prepared) {
        host::Print(
            "[VORELIX] TraceShape line trace capability available through "
            "CNavPhysicsInterface vtable slot 3.\n");
    }
    prepared = entities_.input.Prepare(anchor, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, kNoRecord, 0,
                        "[VORELIX] EntityInput capability unavailable: %s\n", error);
    prepared =
        entities_.collisionRules.Prepare(anchor, &engine_.entitySystem, gameThreadId_, error);
    RecordEntityService(capabilities_, prepared, kNoRecord, 0,
                        "[VORELIX] Entity CollisionRulesChanged capability unavailable: %s\n",
                        error);
    return true;
}

// The entity services at a level start (bound to the new generation), at a level end (the
// owned entities removed) and in the framework reset.
// After the entity system's own start: each service bound to the new map, the old map's tokens
// inert, nothing of it resolving.
void VorelixPlugin::StartEntityMap(std::uint64_t generation) noexcept {
    entities_.collisionRules.ClearMapState();
    entities_.teleport.SetMapGeneration(generation);
    entities_.playerWeapons.SetMapGeneration(generation);
    entities_.lifecycle.BeginMapGeneration(generation);
    entities_.trace.SetMapGeneration(generation);
}

// Before the entity system lets the map go, so owned entities are removed through the server.
void VorelixPlugin::EndEntityMap() noexcept {
    entities_.lifecycle.ReleaseAll();
    entities_.playerWeapons.SetMapGeneration(0);
    entities_.collisionRules.ClearMapState();
    entities_.teleport.SetMapGeneration(0);
    entities_.trace.SetMapGeneration(0);
}

void VorelixPlugin::ResetEntityServices() noexcept {
    entities_.trace.Reset();
    entities_.outputs.Uninstall();
    entities_.input.Reset();
    entities_.collisionRules.Reset();
    entities_.lifecycle.Reset();
    entities_.playerWeapons.Reset();
    entities_.teleport.Reset();
}

}  // namespace vorelix::plugin
