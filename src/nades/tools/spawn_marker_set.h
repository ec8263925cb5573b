#pragma once
// SpawnMarkerSet: the entities that show the map's spawn points (four beams drawing a square,
// a number label and a trigger box per point), the highlight of the point the training player
// stands on, and the set's counters and last error. One per module, owned by it and lent to the
// spawn-point tools.
//
// Its operations answer neutrally until the spawn markers are written: ResolveSchema keeps the
// services and marks the set prepared but resolves no field, CreateMarkers and
// UpdateActiveColors create and draw nothing (false), and the lookups find nothing.
// DestroyEntities and Reset empty what the set holds.
//
// Game thread only; nothing throws.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/schema/schema_field_binding.h"
#include "entities/entity_token.h"
#include "nades/tools/nades_spawn_data.h"

namespace vorelix::entities {
class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;
}  // namespace vorelix::entities

namespace vorelix::nades {

struct SpawnMarker {
    NadesSpawnPoint point;
    std::vector<entities::EntityToken> beams;  // the four beams, in corner order
    entities::EntityToken label;
    entities::EntityToken trigger;  // empty when the trigger could not be made
    bool highlighted = false;
};

// One row of a binding table; its id is its position in the table.
struct SpawnMarkerField {
    std::uint8_t fieldId = 0;
    std::string_view className;
    std::string_view fieldName;
    std::uint64_t expectedSize = 0;
    std::uint64_t arrayCapacity = 0;  // the label text's byte capacity; 0 elsewhere
    engine::SchemaFieldBinding binding;
};

class SpawnMarkerSet {
  public:
    SpawnMarkerSet() = default;
    SpawnMarkerSet(const SpawnMarkerSet&) = delete;
    SpawnMarkerSet& operator=(const SpawnMarkerSet&) = delete;

    void ResolveSchema(void* schema_system, entities::EntityLifecycleService* lifecycle,
                       entities::EntitySystem* entities,
                       entities::EntityTeleportService* teleport) noexcept;
    void Reset() noexcept;
    bool CreateMarkers(std::span<const NadesSpawnPoint> points, std::string_view map_name,
                       std::uint64_t session_id, std::string& error) noexcept;
    void DestroyEntities() noexcept;
    bool UpdateActiveColors(std::string_view key) noexcept;
    const SpawnMarker* MarkerAt(std::size_t index) const noexcept;
    const SpawnMarker* FindActiveMarker() const noexcept;

    bool Prepared() const noexcept { return prepared_; }
    bool MarkerSchemaReady() const noexcept { return markerSchemaReady_; }
    bool TriggerSchemaReady() const noexcept { return triggerSchemaReady_; }
    std::uint64_t MarkerCount() const noexcept { return markerCount_; }
    std::uint64_t BeamCount() const noexcept { return beamCount_; }
    std::uint64_t LiveLabelCount() const noexcept { return liveLabelCount_; }
    std::uint64_t LiveTriggerCount() const noexcept { return liveTriggerCount_; }
    std::uint64_t BatchCount() const noexcept { return batchCount_; }
    std::uint64_t MarkersCreated() const noexcept { return markersCreated_; }
    std::uint64_t TriggersCreated() const noexcept { return triggersCreated_; }
    std::uint64_t FailureCount() const noexcept { return failureCount_; }
    std::uint64_t TriggerFailures() const noexcept { return triggerFailures_; }
    std::uint64_t MarkersDestroyed() const noexcept { return markersDestroyed_; }
    const std::string& ActiveKey() const noexcept { return activeKey_; }
    const std::string& LastError() const noexcept { return lastError_; }
    std::span<const SpawnMarker> Markers() const noexcept { return markers_; }

  private:
    entities::EntityLifecycleService* lifecycle_ = nullptr;
    entities::EntitySystem* entities_ = nullptr;
    entities::EntityTeleportService* teleport_ = nullptr;
    std::vector<SpawnMarker> markers_;
    bool prepared_ = false;
    bool markerSchemaReady_ = false;
    bool triggerSchemaReady_ = false;
    std::uint64_t markerCount_ = 0;
    std::uint64_t beamCount_ = 0;
    std::uint64_t liveLabelCount_ = 0;
    std::uint64_t liveTriggerCount_ = 0;
    std::uint64_t batchCount_ = 0;
    std::uint64_t markersCreated_ = 0;
    std::uint64_t triggersCreated_ = 0;
    std::uint64_t failureCount_ = 0;
    std::uint64_t triggerFailures_ = 0;
    std::uint64_t markersDestroyed_ = 0;
    std::string activeKey_;
    std::string lastError_;
};

}  // namespace vorelix::nades
