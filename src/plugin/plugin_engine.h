#pragma once
// PluginEngine: the plug-in's engine-facing services, declared in the order they are built and
// torn down: interfaces, native runtime, engine service, Schema fields, entity system, the
// server-side clients, then the services that hook the engine (user commands, KV3 loads, the
// resource manifest) and the localization bundles.

#include <cstdint>
#include <string>

#include "engine/entities/entity_system.h"
#include "engine/hooks/native_runtime.h"
#include "engine/kv3/kv3_memory_hook.h"
#include "engine/manifest/resource_manifest_service.h"
#include "engine/schema/player_schema.h"
#include "engine/server/engine_interfaces.h"
#include "engine/server/engine_service.h"
#include "engine/steam/server_side_client_service.h"
#include "engine/usercmd/movement_hook_service.h"
#include "i18n/localizer.h"
#include "plugin/status/status_block_operation_marker.h"
#include "runtime/status.h"

namespace vorelix::plugin {

struct PluginEngine {
    explicit PluginEngine(const engine::Kv3ContentPack& content_pack) : contentPack(content_pack) {}

    engine::EngineInterfaces interfaces;
    engine::NativeRuntime nativeRuntime;
    engine::EngineService service;
    engine::PlayerSchema playerSchema = engine::PlayerSchema::Build();
    std::int64_t chainEntityOffset = -1;
    std::string serverSchemaScopeName;
    runtime::Status schemaSystemFailure;
    entities::EntitySystem entitySystem;
    engine::ServerSideClientService serverSideClients;
    // The user-command hook: the RunCommand detours and their structural probe (after the
    // native runtime, which must outlive its detours).
    movement::MovementHookService movementHook;
    // Marks the hooked operations below (served KV3 loads, manifest builds) in the status block;
    // declared first, it outlives the services that call it.
    StatusBlockOperationMarker operationMarker;
    // The content pack and the KV3 hook, which owns the content store every reader of packed
    // content reads through (after the native runtime, which must outlive its detour).
    engine::Kv3ContentPack contentPack;
    engine::KV3MemoryHook kv3Memory;
    // Resource manifest: the manifest build hook and the paths it declares.
    engine::ResourceManifestService resourceManifest;
    // The localization bundles, brought up from the content store at Load.
    i18n::Localizer localizer;
};

}  // namespace vorelix::plugin
