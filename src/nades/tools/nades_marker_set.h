#pragma once
// NadesMarkerSet: the entities that show the lineup spots in the world (a trigger, a floating
// grenade model, a row of small grenade models or a text per cluster) and the world labels,
// panels and debug markers the lineup tools place, each held through an EntityToken, with the
// set's Schema fields, counters and last error. One per module, owned by it and lent to the
// lineup tools. The cluster markers live in nades_marker_set.cpp; the labels, panels, debug
// marker and single removals in nades_marker_set_world.cpp.
//
// The set keeps the cluster markers it builds (a build first removes the previous build's);
// labels, panels and debug markers belong to their callers, who release or remove them, and
// Clear leaves them alone. The module counts its grenade-model resource registration failures
// here (the failures counter and the last error).
//
// Game thread only, as the entity services it calls; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "entities/entity_token.h"
#include "nades/tools/nades_marker_fields.h"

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
    static constexpr std::string_view kDebugModelOwner = "business.nades.debug_model";
    static constexpr std::string_view kDebugTriggerOwner = "business.nades.debug_trigger";
    // The failure lines one cluster build prints; the rest are counted in one summary line
    // ("[VORELIX] nades marker batch: N more failure lines not shown").
    static constexpr std::size_t kShownFailureLines = 5;

    NadesMarkerSet() = default;
    NadesMarkerSet(const NadesMarkerSet&) = delete;
    NadesMarkerSet& operator=(const NadesMarkerSet&) = delete;

    // ---- Preparation and clean-up (nades_marker_set.cpp) ---------------------------------------
    // Reset, then keeps the services, marks the set prepared and resolves the world-text,
    // grenade-model and trigger tables in that order (none without a Schema system); each
    // outcome sets its flag and the last error, so a later success empties an earlier failure.
    void Prepare(void* schema_system, entities::EntityLifecycleService* lifecycle,
                 entities::EntitySystem* entity_system,
                 entities::EntityTeleportService* teleport) noexcept;
    // Drops every marker, binding, service and counter: as constructed.
    void Reset() noexcept;
    // Removes every marker of the four lists and empties them.
    void Clear() noexcept;

    // ---- Cluster markers (nades_marker_set.cpp) ------------------------------------------------
    // Builds the markers of `clusters` after removing the previous build's. True when at least
    // one cluster got markers or the list is empty; `locale` picks the text labels' language,
    // `map_name` and `session_id` appear only in the batch warning. Of the failure lines of one
    // build (a spot, its trigger or its small models) the first kShownFailureLines are printed
    // and the rest counted in one summary line; the batch warning names the build's error, else
    // the last failure text.
    bool CreateClusterMarkers(std::span<const NadesCluster> clusters, std::string_view locale,
                              std::string_view map_name, std::uint64_t session_id,
                              std::string& error) noexcept;
    std::optional<entities::EntityToken> CreateTriggerMarker(std::string_view owner,
                                                             const std::array<double, 3>& position,
                                                             std::string& error) noexcept;
    // Stores and counts nothing.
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

    // ---- World labels, panels, debug marker (nades_marker_set_world.cpp) -----------------------
    std::optional<entities::EntityToken> CreateWorldTextLabel(
        std::string_view owner, const NadesWorldTextLabelRequest& request,
        std::string& error) noexcept;
    std::optional<entities::EntityToken> CreateWorldPanel(std::string_view owner,
                                                          const NadesWorldPanelRequest& request,
                                                          std::string& error) noexcept;
    // A grenade model of `grenade_type` 20 units above `position` with a trigger at it.
    std::optional<NadesDebugMarker> CreateDebugMarker(const std::array<double, 3>& position,
                                                      std::string_view grenade_type,
                                                      std::string& error) noexcept;
    bool RemoveMarkerToken(entities::EntityToken& token, std::string& error) noexcept;
    // Removes both entities of a debug marker.
    bool RemoveEntity(NadesDebugMarker& marker, std::string& error) noexcept;

    // ---- Counts and state ----------------------------------------------------------------------
    void UpdateCounts() noexcept;
    // Keeps `text` as the last error; empty when it cannot be stored.
    void SetLastError(std::string_view text) noexcept;
    // A grenade-model resource the markers need was not registered.
    void CountResourceRegistrationFailure(std::string_view text) noexcept;

    bool Prepared() const noexcept { return prepared_; }
    bool TextFieldsResolved() const noexcept { return textFieldsResolved_; }
    bool GrenadeFieldsResolved() const noexcept { return grenadeFieldsResolved_; }
    bool TriggerFieldsResolved() const noexcept { return triggerFieldsResolved_; }
    const NadesMarkerFields& Fields() const noexcept { return fields_; }
    const NadesMarkerStats& Stats() const noexcept { return stats_; }
    const std::string& LastError() const noexcept { return lastError_; }
    std::span<const NadesMarkerTriggerEntry> Triggers() const noexcept { return triggers_; }

  private:
    friend bool IsTriggerTouchable(const NadesMarkerSet& set, const NadesDebugMarker& debug_marker,
                                   entities::EntityHandle handle) noexcept;

    // ---- Cluster marker steps (nades_marker_set.cpp) -------------------------------------------
    // The steps a build runs that may run out of memory throw std::bad_alloc: the build turns it
    // into its allocation failure, the public builders into a refused marker.
    // The services a build and each builder need: prepared, present and ready.
    bool ClusterServicesReady() const noexcept;
    // Counts a failure, keeps `text` as the last error and the caller's error and prints the
    // batch warning with every cluster failed and nothing created; false.
    bool RefuseClusterBuild(std::string_view text, std::size_t requested, std::string_view map_name,
                            std::uint64_t session_id, std::string& error) noexcept;
    // One failure line of the cluster build running ("marker failed", "marker trigger failed",
    // "marker mini failed"): printed while fewer than kShownFailureLines were, otherwise counted
    // for the batch's summary line. `text` becomes the batch's last failure either way.
    void LogBatchFailure(std::string_view what, std::size_t index, std::string_view text) noexcept;
    // One cluster's trigger, grenade model, mini grenades or text: true when it is shown,
    // otherwise false with its failure text in `cluster_error`.
    bool BuildClusterMarker(const NadesCluster& cluster, std::size_t index, std::string_view locale,
                            std::string& cluster_error);
    void BuildMiniGrenades(const NadesCluster& cluster, std::size_t index, float x, float y,
                           float z);
    bool BuildClusterTextMarker(const NadesCluster& cluster, std::string_view locale,
                                std::string& error);
    bool WriteTriggerMarkerFields(void* entity, std::string& error) const noexcept;
    // False when one of the notifications was not made.
    bool NotifyTriggerMarkerFields(void* entity) const noexcept;
    // How a non-solid floating prop (a grenade model or a world panel) is drawn.
    struct PropLook {
        std::uint8_t renderMode = 0;
        std::uint8_t renderFx = 0;
        std::array<std::uint8_t, 4> color{};
        float fadeMinDist = 0.0F;
    };
    // The prop's nine entity fields (still, weightless, non-solid, enabled, its look) and its
    // collision property's solidity, in that order.
    bool WriteFloatingPropFields(void* entity, const PropLook& look,
                                 std::string& error) const noexcept;
    // The collision property's three fields that WriteFloatingPropFields writes.
    void NotifyFloatingPropCollision(void* entity) const noexcept;
    bool WriteGrenadeModelFields(void* entity, std::string_view grenade_class, float scale,
                                 std::string& error) const noexcept;
    void NotifyGrenadeModelFields(void* entity) const noexcept;
    bool WriteClusterTextFields(void* entity, std::string_view label,
                                std::string_view grenade_class, std::string& error) const noexcept;

    // ---- World object steps (nades_marker_set_world.cpp) ---------------------------------------
    // Counts one failure and keeps `text` as the last error and in `error`; none.
    std::optional<entities::EntityToken> FailWorldObject(std::string_view text,
                                                         std::string& error) noexcept;
    // The steps after the checks; a failure removes the half-built entity on the way out.
    std::optional<entities::EntityToken> BuildWorldTextLabel(
        std::string_view owner, const NadesWorldTextLabelRequest& request, std::string& error);
    std::optional<entities::EntityToken> BuildWorldPanel(std::string_view owner,
                                                         const NadesWorldPanelRequest& request,
                                                         std::string& error);
    bool WriteWorldTextLabelFields(void* entity, const NadesWorldTextLabelRequest& request,
                                   std::string& error) const noexcept;
    // The non-solid, unlit prop a panel is: move type, collision, render colour and scale.
    bool ConfigurePanelProp(void* entity, const NadesWorldPanelRequest& request,
                            std::string& error) const noexcept;
    // Announces what ConfigurePanelProp wrote, each field on the object that holds it.
    void NotifyPanelPropChanged(void* entity) const noexcept;

    NadesMarkerFields fields_;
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
    // The failure lines of the cluster build running, reset at its start.
    struct BatchFailureLines {
        std::size_t printed = 0;
        std::size_t withheld = 0;
        std::string lastFailure;
    };
    BatchFailureLines batchLines_;
};

// The console line of a marker batch in which some entries failed: "[VORELIX] nades <kind>
// batch warning map=... session=... requested=... created=... failed=... lastError=..." (the map
// in its console-safe form, "none" for an empty last error).
void LogNadesMarkerBatchWarning(std::string_view kind, std::string_view map_name,
                                std::uint64_t session_id, std::size_t requested,
                                std::size_t created, std::size_t failed,
                                const std::string& last_error) noexcept;

// Whether `handle` is the live trigger of `debug_marker` on the current map
// (nades_marker_set_world.cpp).
bool IsTriggerTouchable(const NadesMarkerSet& set, const NadesDebugMarker& debug_marker,
                        entities::EntityHandle handle) noexcept;

}  // namespace vorelix::nades
