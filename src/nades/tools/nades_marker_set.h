#pragma once
// NadesMarkerSet: the entities that show the lineup spots in the world (a trigger, a floating
// grenade model, a row of small grenade models or a text per cluster) and the world labels,
// panels and debug markers the lineup tools place, each held through an EntityToken, with the
// set's counters and last error. One per module, owned by it and lent to the lineup tools.
//
// Its operations answer neutrally until the marker building is written: no Schema field is
// resolved, so nothing is created (none / false) and nothing is removed; Clear and Reset empty
// the lists. The module counts its grenade-model resource registration failures here (the
// failures counter and the last error).
//
// Game thread only; nothing throws.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "entities/entity_token.h"

namespace vorelix::entities {
class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;
}  // namespace vorelix::entities

namespace vorelix::nades {

struct NadesCluster;

// One cluster trigger: the cluster's position in the list the build was given, and its entity.
struct NadesMarkerTriggerEntry {
    std::uint64_t clusterIndex = 0;
    entities::EntityToken token;
};

struct NadesMarkerStats {
    std::uint64_t entitiesHeld = 0;  // the sum of the next four
    std::uint64_t grenadeModelsHeld = 0;
    std::uint64_t miniGrenadesHeld = 0;
    std::uint64_t textMarkersHeld = 0;
    std::uint64_t triggersHeld = 0;
    std::uint64_t buildsStarted = 0;
    std::uint64_t entitiesCreated = 0;
    std::uint64_t grenadeModelsCreated = 0;
    std::uint64_t grenadeFailures = 0;
    std::uint64_t textEntitiesCreated = 0;
    std::uint64_t textFallbacks = 0;
    std::uint64_t triggersCreated = 0;
    std::uint64_t triggerFailures = 0;
    std::uint64_t triggersPlaced = 0;
    std::uint64_t triggerNotificationFailures = 0;
    // Builds, fallbacks, labels, panels and resource registration.
    std::uint64_t failures = 0;
    std::uint64_t entitiesRemoved = 0;
};

struct NadesWorldTextLabelRequest {
    std::string_view text;  // at most 511 bytes shown
    std::array<float, 3> position{};
    std::array<float, 3> angles{};  // pitch, yaw, roll
    float worldUnitsPerPixel = 0.0F;
    float fontSize = 0.0F;
    float depthOffset = 0.0F;
    bool drawBackground = false;
    std::string_view backgroundMaterial;  // at most 63 bytes; only with a background
    float borderWidth = 0.0F;
    float borderHeight = 0.0F;
    float worldToUv = 0.0F;
    std::array<std::uint8_t, 4> color{};  // red, green, blue, alpha
    std::int32_t justifyHorizontal = 0;
    std::int32_t justifyVertical = 0;
    std::int32_t reorientMode = 0;
};

struct NadesWorldPanelRequest {
    std::string_view model;
    std::array<float, 3> position{};
    std::array<float, 3> angles{};
    float scale = 1.0F;  // finite and above 0
    std::uint8_t alpha = 255;
};

struct NadesDebugMarker {
    entities::EntityToken model;
    entities::EntityToken trigger;
};

class NadesMarkerSet {
  public:
    static constexpr std::string_view kTriggerOwner = "business.nades.cluster_trigger";
    static constexpr std::string_view kGrenadeOwner = "business.nades.cluster_grenade";
    static constexpr std::string_view kMiniGrenadeOwner = "business.nades.cluster_mini_grenade";
    static constexpr std::string_view kTextOwner = "business.nades.cluster_marker";

    NadesMarkerSet() = default;
    NadesMarkerSet(const NadesMarkerSet&) = delete;
    NadesMarkerSet& operator=(const NadesMarkerSet&) = delete;

    // Drops every marker, binding, service and counter: as constructed.
    void Reset() noexcept;
    // Removes every marker of the four lists and empties them.
    void Clear() noexcept;

    bool ResolveTextFields(void* schema_system, std::string& error) noexcept;
    bool ResolveGrenadeFields(void* schema_system, std::string& error) noexcept;
    bool ResolveTriggerFields(void* schema_system, std::string& error) noexcept;

    std::optional<entities::EntityToken> CreateTriggerMarker(std::string_view owner,
                                                             const std::array<double, 3>& position,
                                                             std::string& error) noexcept;
    std::optional<entities::EntityToken> CreateGrenadeModelMarker(std::string_view owner,
                                                                  std::string_view grenade_class,
                                                                  float x, float y, float z,
                                                                  float scale,
                                                                  std::string& error) noexcept;
    bool AddGrenadeMarker(std::string_view owner, std::string_view grenade_class, float x, float y,
                          float z, float scale, std::vector<entities::EntityToken>& list,
                          std::string& error) noexcept;
    bool CreateClusterTextMarker(const NadesCluster& cluster, std::string_view locale,
                                 std::string& error) noexcept;
    std::optional<entities::EntityToken> CreateWorldTextLabel(
        std::string_view owner, const NadesWorldTextLabelRequest& request,
        std::string& error) noexcept;
    std::optional<entities::EntityToken> CreateWorldPanel(std::string_view owner,
                                                          const NadesWorldPanelRequest& request,
                                                          std::string& error) noexcept;
    bool RemoveMarkerToken(entities::EntityToken& token, std::string& error) noexcept;
    bool RemoveEntity(NadesDebugMarker& marker, std::string& error) noexcept;

    void UpdateCounts() noexcept;
    // Keeps `text` as the last error; empty when it cannot be stored.
    void SetLastError(std::string_view text) noexcept;
    // A grenade-model resource the markers need was not registered.
    void CountResourceRegistrationFailure(std::string_view text) noexcept;

    bool Prepared() const noexcept { return prepared_; }
    const NadesMarkerStats& Stats() const noexcept { return stats_; }
    const std::string& LastError() const noexcept { return lastError_; }
    std::span<const NadesMarkerTriggerEntry> Triggers() const noexcept { return triggers_; }

  private:
    entities::EntityLifecycleService* lifecycle_ = nullptr;
    entities::EntitySystem* entities_ = nullptr;
    entities::EntityTeleportService* teleport_ = nullptr;
    std::vector<entities::EntityToken> grenadeModels_;
    std::vector<entities::EntityToken> miniGrenades_;
    std::vector<entities::EntityToken> textMarkers_;
    std::vector<NadesMarkerTriggerEntry> triggers_;
    bool prepared_ = false;
    bool textFieldsResolved_ = false;
    bool grenadeFieldsResolved_ = false;
    bool triggerFieldsResolved_ = false;
    NadesMarkerStats stats_;
    std::string lastError_;
};

// Whether `handle` is the trigger of a cluster marker or of the debug marker.
bool IsTriggerTouchable(const NadesMarkerSet& set, const NadesDebugMarker& debug_marker,
                        entities::EntityHandle handle) noexcept;

}  // namespace vorelix::nades
