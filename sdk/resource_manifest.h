#pragma once
// The game's resource manifest: the list of resources a map may spawn, which server.dll's
// game-rules system builds when a map is set up. The build is slot 7 of "CGameRulesGameSystem"
// (server.dll), called with the system and an event whose first word is the manifest; the
// manifest ("CEntityResourceManifest", whose table lies in engine2.dll) takes one resource
// path per call of its slot 2. Calls by raw slot number in the game convention, object first.

#include <cstddef>

#include "sdk/game_abi.h"

namespace vorelix::sdk {

namespace game_rules_system_slot {
inline constexpr std::size_t kBuildGameSessionManifest = 7;
}  // namespace game_rules_system_slot

namespace resource_manifest_slot {
inline constexpr std::size_t kAddResource = 2;
}  // namespace resource_manifest_slot

// The build event: the manifest the build fills comes first; the rest is the game's.
struct BuildGameSessionManifestEvent {
    void* manifest = nullptr;
};

// (game-rules system, event).
using BuildGameSessionManifestFn = void(VORELIX_GAME_CALL*)(void* self, const void* event);
// (manifest, resource path).
using AddResourceFn = void(VORELIX_GAME_CALL*)(void* self, const char* path);

}  // namespace vorelix::sdk
