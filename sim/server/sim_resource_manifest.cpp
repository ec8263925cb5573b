/*
 * Runs the game's session manifest build through function tables and collects the paths it adds.
 * Build calls the game-rules slot, BuildGameSessionManifest calls the manifest's add slot, and
 * AddResource stores each path in added_, from which Build picks its result. The static bodies get
 * only the table-bearing object as `self`, so they reach the SimResourceManifest through the live
 * import target.
 */
#include "sim/server/sim_resource_manifest.h"

namespace vorelix::sim::server {
namespace {

SimResourceManifest* LiveResourceManifest() noexcept {
    return game::ImportTarget<SimResourceManifest>::Current();
}

}  // namespace

void SimResourceManifest::BindImports(game::GameImportTable& imports) {
    imports.Bind("server.dll", "CGameRulesGameSystem_BuildGameSessionManifest",
                 &BuildGameSessionManifest);
    imports.Bind("engine2.dll", "CEntityResourceManifest_AddResource", &AddResource);
}

SimResourceManifest::SimResourceManifest(const void* const* game_rules_table,
                                         const void* const* manifest_table) {
    gameRules_.vtable = game_rules_table;
    manifest_.vtable = manifest_table;
}

SimResourceManifest::~SimResourceManifest() = default;

std::vector<std::string> SimResourceManifest::Build(void* manifest) {
    added_.clear();
    const sdk::BuildGameSessionManifestEvent event{manifest};
    sdk::VirtualSlot<sdk::BuildGameSessionManifestFn>(
        &gameRules_, sdk::game_rules_system_slot::kBuildGameSessionManifest)(&gameRules_, &event);
    std::vector<std::string> paths;
    for (Added& added : added_) {
        // Paths added to another manifest during the build are left out.
        if (added.manifest == manifest) {
            paths.push_back(std::move(added.path));
        }
    }
    added_.clear();
    // A build with a caller's own manifest leaves resources_ as it was.
    if (manifest == Manifest()) {
        resources_ = paths;
    }
    return paths;
}

void SimResourceManifest::BuildGameSessionManifest(void*, const void* event) {
    SimResourceManifest* live = LiveResourceManifest();
    if (live == nullptr) {
        return;
    }
    // Counted before the null check, so an event without a manifest counts too.
    ++live->gameBuilds_;
    void* manifest = event != nullptr
                         ? static_cast<const sdk::BuildGameSessionManifestEvent*>(event)->manifest
                         : nullptr;
    if (manifest != nullptr) {
        const std::string path(kGameResource);
        sdk::CallVirtual<void>(manifest, sdk::resource_manifest_slot::kAddResource, path.c_str());
    }
}

void SimResourceManifest::AddResource(void* self, const char* path) {
    SimResourceManifest* live = LiveResourceManifest();
    if (live == nullptr || path == nullptr) {
        return;
    }
    // The engine keeps what it is given; it never throws into the caller.
    try {
        live->added_.push_back({self, path});
    } catch (...) {
    }
}

}  // namespace vorelix::sim::server
