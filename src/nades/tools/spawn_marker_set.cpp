#include "nades/tools/spawn_marker_set.h"

namespace vorelix::nades {

void SpawnMarkerSet::ResolveSchema(void*, entities::EntityLifecycleService* lifecycle,
                                   entities::EntitySystem* entities,
                                   entities::EntityTeleportService* teleport) noexcept {
    Reset();
    lifecycle_ = lifecycle;
    entities_ = entities;
    teleport_ = teleport;
    prepared_ = true;
}

void SpawnMarkerSet::Reset() noexcept {
    DestroyEntities();
    lifecycle_ = nullptr;
    entities_ = nullptr;
    teleport_ = nullptr;
    prepared_ = false;
    markerSchemaReady_ = false;
    triggerSchemaReady_ = false;
    markerCount_ = 0;
    beamCount_ = 0;
    liveLabelCount_ = 0;
    liveTriggerCount_ = 0;
    batchCount_ = 0;
    markersCreated_ = 0;
    triggersCreated_ = 0;
    failureCount_ = 0;
    triggerFailures_ = 0;
    markersDestroyed_ = 0;
    activeKey_.clear();
    lastError_.clear();
}

bool SpawnMarkerSet::CreateMarkers(std::span<const NadesSpawnPoint>, std::string_view,
                                   std::uint64_t, std::string&) noexcept {
    return false;
}

void SpawnMarkerSet::DestroyEntities() noexcept {
    markers_.clear();
}

bool SpawnMarkerSet::UpdateActiveColors(std::string_view) noexcept {
    return false;
}

const SpawnMarker* SpawnMarkerSet::MarkerAt(std::size_t) const noexcept {
    return nullptr;
}

const SpawnMarker* SpawnMarkerSet::FindActiveMarker() const noexcept {
    return nullptr;
}

}  // namespace vorelix::nades
