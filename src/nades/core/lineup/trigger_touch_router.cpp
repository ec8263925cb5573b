#include "nades/core/lineup/trigger_touch_router.h"

namespace vorelix::nades {

TriggerTouchRouter::TriggerTouchRouter(NadesModuleContext& context, NadesFeatureHost& host,
                                       NadesMarkerSet& markers, SpawnMarkerSet& spawn_markers,
                                       NadesScheduledHandles& handles,
                                       NadesSpawnPoints& spawns) noexcept
    : ctx_(context),
      host_(host),
      markers_(markers),
      spawnMarkers_(spawn_markers),
      handles_(handles),
      spawns_(spawns) {}

bool TriggerTouchRouter::EnsureSpawnTriggerHooks(std::string_view) noexcept {
    return false;
}

void TriggerTouchRouter::OnTriggerStartTouchOutput(const entities::EntityOutputEvent&,
                                                   void*) noexcept {}

void TriggerTouchRouter::OnTriggerEndTouchOutput(const entities::EntityOutputEvent&,
                                                 void*) noexcept {}

bool TriggerTouchRouter::OnClusterTriggerTouch(const entities::EntityOutputEvent&, bool) noexcept {
    return false;
}

bool TriggerTouchRouter::MarkClusterTouched(std::size_t) noexcept {
    return false;
}

void TriggerTouchRouter::OnSpawnTriggerTouch(const entities::EntityOutputEvent&, bool) noexcept {}

bool TriggerTouchRouter::AddOccupiedSpawn(std::uint64_t) noexcept {
    return false;
}

void TriggerTouchRouter::ClearSpawnMarkerHighlight() noexcept {}

std::optional<players::PlayerRef> TriggerTouchRouter::ResolveSpawnTriggerActivator(
    void*, std::string&) noexcept {
    return std::nullopt;
}

}  // namespace vorelix::nades
