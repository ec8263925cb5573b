#pragma once
// SpawnMarkerSet: the entities that show the map's spawn points (four beams drawing a square,
// a number label and a trigger box per point), the highlight of the point the training player
// stands on, and the set's counters and last error. One per module, owned by it and lent to the
// spawn-point tools.
//
// The set writes its entities' Schema fields straight into their memory before it spawns them,
// through three binding tables (beams, labels, triggers) resolved once by ResolveSchema and
// guarded as the lineup markers' tables are (nades_marker_fields.h); then it moves each entity
// into place and announces the written fields. Every entity is owned under kOwner. A marker that
// fails leaves nothing: the failing entity is removed at once, its others go with its tokens. A
// missing trigger table or a failed trigger leaves the marker without a trigger.
//
// Recolouring touches only the markers whose highlight changes and writes only colour bytes that
// differ. An empty key always clears the active key, also when a marker could not be redrawn:
// the spawn the player would be sent to is then the one still highlighted, never a stale one.
//
// Game thread only; nothing throws.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/schema/schema_field_binding.h"
#include "entities/entity_token.h"
#include "nades/tools/nades_marker_fields.h"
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

// One row of a binding table; its id is its position in the table (the lineup markers' row).
using SpawnMarkerField = NadesMarkerFieldSpec;

inline constexpr std::size_t kSpawnBeamFieldCount = 14;
inline constexpr std::size_t kSpawnLabelFieldCount = 14;
inline constexpr std::size_t kSpawnTriggerFieldCount = 16;

using SpawnBeamFieldTable = std::array<SpawnMarkerField, kSpawnBeamFieldCount>;
using SpawnLabelFieldTable = std::array<SpawnMarkerField, kSpawnLabelFieldCount>;
using SpawnTriggerFieldTable = std::array<SpawnMarkerField, kSpawnTriggerFieldCount>;

// Row ids the set writes through by name.
inline constexpr std::uint8_t kSpawnBeamRenderColor = 12;   // CBaseModelEntity::m_clrRender
inline constexpr std::uint8_t kSpawnLabelMessageText = 0;   // CPointWorldText::m_messageText
inline constexpr std::uint8_t kSpawnLabelColor = 10;        // CPointWorldText::m_Color
inline constexpr std::uint8_t kSpawnTriggerCollision = 2;   // CBaseModelEntity::m_Collision
inline constexpr std::uint8_t kSpawnTriggerAttribute = 13;  // m_Collision.m_collisionAttribute

// A point `forward` along and `left` across the spawn point's visual yaw from its visual origin,
// `height` above it.
std::array<float, 3> RotateSpawnOffset(const NadesSpawnPoint& point, float forward, float left,
                                       float height) noexcept;
// The label anchor's offset (forward, left) for a label text, so that one and two digits stand
// centred on the square: "1" and "11", the other numbers up to 20, and anything else.
std::array<float, 2> SpawnLabelOffset(std::string_view label) noexcept;

class SpawnMarkerSet {
  public:
    static constexpr std::string_view kOwner = "business.nades.spawn_marker";
    static constexpr std::array<std::uint8_t, 4> kIdleColor = {25, 255, 45, 255};
    static constexpr std::array<std::uint8_t, 4> kHighlightColor = {255, 35, 30, 255};

    // The sentences of each table's writes and of the trigger's inline objects.
    static constexpr NadesMarkerAccessTexts kBeamWriteTexts{
        "Nades spawn marker beam field is unresolved.",
        "Nades spawn marker beam memory is not writable."};
    static constexpr NadesMarkerAccessTexts kLabelWriteTexts{
        "Nades spawn marker label field is unresolved.",
        "Nades spawn marker label memory is not writable."};
    static constexpr NadesMarkerAccessTexts kLabelStringTexts{
        "Nades spawn marker label string field is unresolved.",
        "Nades spawn marker label string memory is not writable."};
    static constexpr NadesMarkerAccessTexts kTriggerWriteTexts{
        "Nades spawn trigger field is unresolved.", "Nades spawn trigger memory is not writable."};
    static constexpr NadesMarkerInlineTexts kTriggerObjectTexts{
        "Nades spawn trigger object field is unresolved.",
        "Nades spawn trigger object base address is empty.",
        "Nades spawn trigger object memory is not readable."};

    // The three tables filled, nothing resolved, no services.
    SpawnMarkerSet() noexcept;
    SpawnMarkerSet(const SpawnMarkerSet&) = delete;
    SpawnMarkerSet& operator=(const SpawnMarkerSet&) = delete;

    // Reset, then keeps the services, marks the set prepared and resolves the beam and label
    // tables (markerSchemaReady) and, once they are, the trigger table (triggerSchemaReady).
    void ResolveSchema(void* schema_system, entities::EntityLifecycleService* lifecycle,
                       entities::EntitySystem* entities,
                       entities::EntityTeleportService* teleport) noexcept;
    // DestroyEntities while the services are known, then as constructed.
    void Reset() noexcept;
    // Replaces every marker with one per point; true when at least one was made or there are
    // no points. `map_name` and `session_id` appear only in the batch warning.
    bool CreateMarkers(std::span<const NadesSpawnPoint> points, std::string_view map_name,
                       std::uint64_t session_id, std::string& error) noexcept;
    // Removes every marker's entities at once when the life cycle is ready (else their tokens
    // queue them) and empties the markers and the active key.
    void DestroyEntities() noexcept;
    // Highlights the marker of `key` and draws the others idle; an empty key: all idle.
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
    const SpawnBeamFieldTable& BeamFields() const noexcept { return beamFields_; }
    const SpawnLabelFieldTable& LabelFields() const noexcept { return labelFields_; }
    const SpawnTriggerFieldTable& TriggerFields() const noexcept { return triggerFields_; }

  private:
    // The services a batch needs: prepared, the marker tables resolved, present and ready.
    bool ServicesReady() const noexcept;
    // One marker: its four beams and label, and its trigger when the trigger table is ready;
    // false with the failing entity's sentence. Throws std::bad_alloc.
    bool CreateMarker(const NadesSpawnPoint& point, SpawnMarker& marker, std::string& error);
    std::optional<entities::EntityToken> CreateBeam(const std::array<float, 3>& start,
                                                    const std::array<float, 3>& end,
                                                    std::string& error) noexcept;
    std::optional<entities::EntityToken> CreateLabel(const NadesSpawnPoint& point,
                                                     std::string& error) noexcept;
    std::optional<entities::EntityToken> CreateTrigger(const NadesSpawnPoint& point,
                                                       std::string& error) noexcept;
    bool ConfigureBeam(void* entity, const std::array<float, 3>& end,
                       std::string& error) const noexcept;
    bool ConfigureLabel(void* entity, const NadesSpawnPoint& point,
                        std::string& error) const noexcept;
    bool ConfigureTrigger(void* entity, std::string& error) const noexcept;
    // Announces every resolved field of `table` on `entity`.
    static void NotifyFieldsChanged(std::span<const SpawnMarkerField> table, void* entity) noexcept;
    // The trigger's entity fields and its collision property's; false when one was not made.
    bool NotifyTriggerFieldsChanged(void* entity) const noexcept;
    // Draws one marker in `color`; false when a beam or the label could not be drawn.
    bool Recolor(const SpawnMarker& marker, const std::array<std::uint8_t, 4>& color) noexcept;
    void Recount() noexcept;
    // Keeps `text` as the last error; empty when it cannot be stored.
    void SetLastError(std::string_view text) noexcept;

    SpawnBeamFieldTable beamFields_{};
    SpawnLabelFieldTable labelFields_{};
    SpawnTriggerFieldTable triggerFields_{};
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
