#pragma once
// SimResourceManifest: the game's resource manifest build in the simulation. The game-rules
// system object (its table: server.dll's CGameRulesGameSystem) and the engine's manifest (its
// table: engine2.dll's CEntityResourceManifest).
//
// Build is what the engine does at every map start: slot 7 of the game-rules system, through
// its table (where a hook sees it), with an event whose first word is the manifest. The game's
// own build (bound by BindImports) adds the game's resource, kGameResource, to the manifest,
// then returns; the manifest's slot 2 records each path it is given, with the manifest it was
// given to. A build starts the engine's manifest afresh, as each map has its own.
//
// One at a time (the bound bodies serve the live one). Game thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/game_abi.h"
#include "sdk/resource_manifest.h"
#include "sim/game/game_import_table.h"
#include "sim/game/import_target.h"

namespace vorelix::sim::server {

class SimResourceManifest {
  public:
    // The path the game's own build adds to every manifest.
    static constexpr std::string_view kGameResource = "maps/sim_map/game_session.vrman";

    // Binds server.dll's CGameRulesGameSystem_BuildGameSessionManifest and engine2.dll's
    // CEntityResourceManifest_AddResource.
    static void BindImports(game::GameImportTable& imports);

    SimResourceManifest(const void* const* game_rules_table, const void* const* manifest_table);
    ~SimResourceManifest();
    SimResourceManifest(const SimResourceManifest&) = delete;
    SimResourceManifest& operator=(const SimResourceManifest&) = delete;

    void* GameRules() noexcept { return &gameRules_; }
    // The engine's manifest object.
    void* Manifest() noexcept { return &manifest_; }

    // A build with the engine's manifest; the paths added to it, in order.
    std::vector<std::string> Build() { return Build(Manifest()); }
    // A build whose event holds `manifest` (null: an event without one); the paths added to
    // `manifest` during the build, in order.
    std::vector<std::string> Build(void* manifest);
    // Builds through the game-rules table that reached the game's own build.
    std::uint64_t GameBuilds() const noexcept { return gameBuilds_; }
    // The paths in the engine's manifest, from its last build.
    const std::vector<std::string>& Resources() const noexcept { return resources_; }

  private:
    struct Object {
        const void* vtable = nullptr;
    };
    struct Added {
        const void* manifest = nullptr;
        std::string path;
    };

    static VORELIX_GAME_CALL void BuildGameSessionManifest(void* self, const void* event);
    static VORELIX_GAME_CALL void AddResource(void* self, const char* path);

    Object gameRules_;
    Object manifest_;
    std::uint64_t gameBuilds_ = 0;
    std::vector<Added> added_;  // during the running build
    std::vector<std::string> resources_;
    game::ImportTarget<SimResourceManifest> imports_{
        *this, "Another simulated resource manifest is running."};
};

}  // namespace vorelix::sim::server
