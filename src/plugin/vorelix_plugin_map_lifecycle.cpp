// The map life cycle: every level start and every level end that finds a map active drop the
// per-map state and move the map generation forward.

#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

void VorelixPlugin::OnLevelInit(const char* map_name, const char*, const char*, const char*, bool,
                                bool) {
    CancelMapScopedTasks();
    // The menu input state is reset here, with the menu hub.
    ResetPerMapPlayerState();
    const std::uint64_t generation = mapLifecycle_.Start(map_name != nullptr ? map_name : "");
    entitySystem_.BeginMap(generation);
    // The other services' per-map resets, the coordinator's map notice, the pending training
    // start, the billboard refresh and the compatibility audit's report come here, with their
    // owners.

    // The name is the engine's, as the map was started: it may hold anything.
    const std::string map = runtime::ConsoleSafeText(mapLifecycle_.mapName);
    host::Print("[VORELIX] map lifecycle started: map=%s generation=%llu starts=%llu.\n",
                map.c_str(), static_cast<unsigned long long>(generation),
                static_cast<unsigned long long>(mapLifecycle_.starts));
}

void VorelixPlugin::OnLevelShutdown() {
    // The equipment panel of every slot is closed here first, with the equipment HUD.
    if (!mapLifecycle_.active) {
        mapLifecycle_.IgnoreShutdown();
        return;
    }
    // The running training's stop, the modules' map ends, the coordinator's snapshot, the menu
    // hub's notice, the boundaries and the billboards are released here, with their owners;
    // until the PreAim module exists it holds nothing.
    constexpr std::size_t kNothing = 0;
    host::Print("[VORELIX] map training resources released: timers=%zu hooks=%zu menus=%zu.\n",
                kNothing, kNothing, kNothing);
    const std::uint64_t generation = mapLifecycle_.End();
    CancelMapScopedTasks();
    // The menus, the menu input, the HUDs and the entity services are reset here, with their
    // owners.
    entitySystem_.EndMap();
    lastSpawnedController_ = -1;
    lastSpawnedPawn_ = -1;
    host::Print("[VORELIX] map lifecycle ended: generation=%llu shutdowns=%llu.\n",
                static_cast<unsigned long long>(generation),
                static_cast<unsigned long long>(mapLifecycle_.shutdowns));
}

void VorelixPlugin::ResetPerMapPlayerState() noexcept {
    lastSpawnedController_ = -1;
    lastSpawnedPawn_ = -1;
    playerSpawnProbe_ = {};
}

void VorelixPlugin::CancelMapScopedTasks() noexcept {
    mapTaskGroup_.CancelAll();
    mapTickTaskGroup_.CancelAll();
}

}  // namespace vorelix::plugin
