// The map life cycle: every level start and every level end that finds a map active drop the
// per-map state and move the map generation forward.

#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"
#include "runtime/console_safe_text.h"

namespace vorelix::plugin {

void VorelixPlugin::OnLevelInit(const char* map_name, const char*, const char*, const char*, bool,
                                bool) {
    gameThread_.Check("VorelixPlugin");
    // Each later service's per-map step takes its place in this order.
    CancelMapScopedTasks();
    trainingMenuHub_.ResetInput();
    playerSpawnProbe_.ResetPerMap();
    const std::uint64_t generation =
        scheduling_.mapLifecycle.Start(map_name != nullptr ? map_name : "");
    engine_.entitySystem.BeginMap(generation);
    StartEntityMap(generation);
    StartCenterHtmlMap(generation);
    StartMenuMap(generation);
    // The old map's boundaries go; new ones belong to this map.
    training_.modules.Boundary().ReleaseAll();
    training_.modules.Boundary().SetMapGeneration(generation);
    try {
        training_.coordinator.OnMapActivated(scheduling_.mapLifecycle.mapName, generation);
    } catch (...) {
        // Out of memory for the map's name, or a module that threw at its map start: the
        // coordinator stays idle and the next start reports what is missing.
    }
    pendingMapStart_.Schedule(generation, 0);
    logoBillboards_.OnLevelInit(generation);
    compatibilityAudit_.Schedule(generation);
    ReportMapStarted(generation);
}

void VorelixPlugin::OnLevelShutdown() {
    gameThread_.Check("VorelixPlugin");
    // Each later service's map-end step takes its place in this order. Every slot's equipment
    // panel closes, even without an active map.
    training_.equipmentHud.Close("map-shutdown", -1);
    if (!scheduling_.mapLifecycle.active) {
        scheduling_.mapLifecycle.IgnoreShutdown();
        return;
    }
    EndTrainingMap();
    trainingNotices_.ClearPendingNoMapDataNotice();
    training_.modules.Boundary().ReleaseAll();
    training_.modules.Boundary().SetMapGeneration(0);
    logoBillboards_.ClearConfigured("map-shutdown");
    ReportMapTrainingReleased();
    const std::uint64_t generation = scheduling_.mapLifecycle.End();
    CancelMapScopedTasks();
    EndMenuMap();  // the menus closed, then the menu input forgotten and the table zeroed
    EndCenterHtmlMap();
    EndEntityMap();
    engine_.entitySystem.EndMap();
    playerSpawnProbe_.ForgetSpawnedEntities();
    ReportMapEnded(generation);
}

void VorelixPlugin::ReportMapStarted(std::uint64_t generation) {
    // The name is the engine's, as the map was started: it may hold anything.
    const std::string map = runtime::ConsoleSafeText(scheduling_.mapLifecycle.mapName);
    host::Print("[VORELIX] map lifecycle started: map=%s generation=%llu starts=%llu.\n",
                map.c_str(), static_cast<unsigned long long>(generation),
                static_cast<unsigned long long>(scheduling_.mapLifecycle.starts));
}

void VorelixPlugin::ReportMapTrainingReleased() {
    // What the PreAim module still holds once its map end ran.
    const training::PreAimStatusSnapshot counts = training_.modules.SnapshotPreAimStatus();
    host::Print("[VORELIX] map training resources released: timers=%zu hooks=%zu menus=%zu.\n",
                counts.timers, counts.hooks, counts.menus);
}

void VorelixPlugin::ReportMapEnded(std::uint64_t generation) {
    host::Print("[VORELIX] map lifecycle ended: generation=%llu shutdowns=%llu.\n",
                static_cast<unsigned long long>(generation),
                static_cast<unsigned long long>(scheduling_.mapLifecycle.shutdowns));
}

void VorelixPlugin::CancelMapScopedTasks() noexcept {
    scheduling_.mapTaskGroup.CancelAll();
    scheduling_.mapTickTaskGroup.CancelAll();
}

}  // namespace vorelix::plugin
