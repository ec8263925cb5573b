#pragma once
// PreAimSceneEntities: a training module's small entity toolkit, owned by value by the module
// (the Prefire and the Nades module each hold their own, under their own owner prefix).
// It draws guide lines as chains of beam entities (or of particle markers), places the bots'
// debug text labels in the world, and collects, on de_mirage and de_nuke, the map entities of
// the structural clean-up so that its owner can remove them a few a frame (RemoveMapEntity).
//
// It binds the Schema fields it writes itself (three tables: guide beams, labels, and the chain
// that gives a map entity's origin); a table that did not bind disables only what needs it.
// Every entity it makes is an owned entity of EntityLifecycleService under the owner prefix it
// was made with ("<prefix>.guide", "<prefix>.bot-debug-label"; the Prefire module's prefix
// "business.preaim" gives "business.preaim.guide"); guide tokens live here, label tokens in the
// callers' slots, so one instance never removes another's entities. A level change makes every
// token inert; the lists hold them until the next RemoveGuides.
//
// Failures leave no half-built entity: a label is removed at once, a beam's token is dropped
// (its entity goes in the next release drain), a particle marker is retired by its service.
// Each answers false with one sentence in the caller's error text and in LastError, and counts.
// A label text over 511 bytes is cut at the last whole UTF-8 character within 511 bytes.
//
// Game thread only (the services it calls check the thread). Nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entities/entity_handle.h"
#include "engine/schema/schema_field_binding.h"
#include "entities/entity_token.h"
#include "entities/particle_marker_service.h"

namespace vorelix::runtime {
class MainScheduler;
}  // namespace vorelix::runtime

namespace vorelix::entities {
class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;
class EntityInputService;
}  // namespace vorelix::entities

namespace vorelix::training {

using Vec3 = std::array<float, 3>;

struct GuideSegment {
    Vec3 start{};
    Vec3 end{};
};

// The angles, in degrees, of something at `start` facing `end`: pitch atan2(-dz, hypot(dx, dy)),
// yaw atan2(dy, dx), roll 0 (differences in double precision).
Vec3 SegmentAngles(const Vec3& start, const Vec3& end) noexcept;

// The stages a beam segment reports; a particle segment reports only kCreated.
namespace guide_stage {
inline constexpr std::uint8_t kCreated = 0;
inline constexpr std::uint8_t kResolved = 1;
inline constexpr std::uint8_t kFieldsConfigured = 2;
inline constexpr std::uint8_t kSpawned = 3;
inline constexpr std::uint8_t kTeleported = 4;
inline constexpr std::uint8_t kNotified = 5;
}  // namespace guide_stage

// Hears each stage of CreateGuideSegment: (user data, stage, steady-clock nanoseconds since the
// stage began, success 0/1). An empty observer hears nothing.
struct GuideStepObserver {
    void (*callback)(void* user_data, std::uint8_t stage, std::uint64_t elapsed_ns,
                     std::uint8_t success) = nullptr;
    void* userData = nullptr;
};

struct PreAimSceneCounters {
    std::uint64_t guideFailures = 0;
    std::uint64_t labelsCreated = 0;
    std::uint64_t labelFailures = 0;
    std::uint64_t labelsRemoved = 0;
    std::uint64_t cleanupCalls = 0;
    std::uint64_t cleanupFailures = 0;
    std::uint64_t mapEntityRemovalsRequested = 0;
    std::uint64_t mapEntityRemovalsDone = 0;
    std::uint64_t mapEntityRemovalsFailed = 0;
};

class PreAimSceneEntities {
  public:
    static constexpr std::size_t kMaxGuideSegments = 128;
    static constexpr std::size_t kMaxSearchResults = 128;
    static constexpr std::size_t kLabelTextBytes = 512;
    static constexpr std::size_t kMaxLabelTextBytes = kLabelTextBytes - 1;
    static constexpr std::string_view kGuideOwnerSuffix = ".guide";
    static constexpr std::string_view kLabelOwnerSuffix = ".bot-debug-label";
    static constexpr std::string_view kGuideEffect = "particles/vorelix/prefire_dot.vpcf";

    struct GuideFieldRow {
        std::uint8_t key = 0;
        std::string_view className;
        std::string_view fieldName;
        std::uint64_t size = 0;
        engine::SchemaFieldBinding binding;
    };
    struct LabelFieldRow {
        std::uint8_t key = 0;
        std::string_view className;
        std::string_view fieldName;
        std::uint64_t size = 0;
        std::uint64_t minimumSize = 0;  // 0: the exact size applies
        engine::SchemaFieldBinding binding;
    };
    struct MapEntityFieldRow {
        std::string_view className;
        std::string_view fieldName;
        std::uint64_t size = 0;
        std::int64_t offset = -1;  // -1: unresolved
    };

    // `owner_prefix` names the owning module ("business.preaim", "business.nades"); with the
    // suffix the owner id must stay within the life cycle's 64 characters.
    explicit PreAimSceneEntities(std::string_view owner_prefix);
    PreAimSceneEntities(const PreAimSceneEntities&) = delete;
    PreAimSceneEntities& operator=(const PreAimSceneEntities&) = delete;

    // Removes the guides, forgets the services, clears every binding, flag, count, counter and
    // the last error.
    void Reset() noexcept;
    // Resets, keeps the three services and binds the three field tables in the server's type
    // scope (`schema_system` may be null: nothing binds). Particle guides follow the guide table.
    void BindSchema(void* schema_system, entities::EntityLifecycleService* lifecycle,
                    entities::EntitySystem* entity_system,
                    entities::EntityTeleportService* teleport) noexcept;
    // After BindSchema, when its three services are set: the embedded particle marker service
    // gets them with `input` and `scheduler`, and particle guides are enabled.
    void ConfigureParticleMarkers(entities::EntityInputService* input,
                                  runtime::MainScheduler* scheduler) noexcept;

    // Replaces the guide line with beams along `route` (n points, n - 1 segments, at most 128).
    // Fewer than 2 points: true with nothing drawn. The first failing segment removes every
    // guide and gives its sentence; the old line is gone either way.
    bool BuildGuideLine(std::span<const Vec3> route, std::string& error) noexcept;
    // One segment, a beam or (with `particle`) a particle marker at its start facing its end.
    bool CreateGuideSegment(const GuideSegment& segment, std::string& error,
                            const GuideStepObserver* observer = nullptr,
                            bool particle = false) noexcept;
    void RemoveGuides() noexcept;

    // Replaces the label in `slot` with one at `position`, turned to `yaw` degrees.
    bool CreateBotDebugLabel(const Vec3& position, float yaw, std::string_view text,
                             entities::EntityToken& slot, std::string& error) noexcept;
    // Removes the label in `slot` (an inert slot is only emptied); the labels still live.
    std::uint64_t RemoveBotDebugLabel(entities::EntityToken& slot) noexcept;

    // The map entities the clean-up removes on `map` (a path or name; others give none and
    // true), each once, in the order found.
    bool CollectMapStructuralCleanup(std::string_view map, std::vector<entities::EntityHandle>& out,
                                     std::string& error) noexcept;
    bool RemoveMapEntity(entities::EntityHandle handle, std::string& error) noexcept;

    const std::string& GuideOwner() const noexcept { return guideOwner_; }
    const std::string& LabelOwner() const noexcept { return labelOwner_; }
    const std::string& LastError() const noexcept { return lastError_; }
    const PreAimSceneCounters& Counters() const noexcept { return counters_; }
    std::uint64_t LiveGuideEntities() const noexcept { return liveGuideEntities_; }
    std::uint64_t LiveLabels() const noexcept { return liveLabels_; }
    bool Bound() const noexcept { return bound_; }
    bool GuideFieldsResolved() const noexcept { return guideFieldsResolved_; }
    bool LabelFieldsResolved() const noexcept { return labelFieldsResolved_; }
    bool ParticleGuidesEnabled() const noexcept { return particleGuidesEnabled_; }
    bool MapEntityFieldsResolved() const noexcept;
    std::size_t GuideBeamCount() const noexcept { return guideBeams_.size(); }
    std::size_t GuideParticleCount() const noexcept { return guideParticles_.size(); }
    // The entity handle of particle dot `index`, in creation order; kNoEntityHandle past the end
    // or for a dot whose token is empty.
    entities::EntityHandle GuideParticleHandle(std::size_t index) const noexcept {
        return index < guideParticles_.size() ? guideParticles_[index].Handle()
                                              : entities::kNoEntityHandle;
    }
    // The embedded particle marker service is ready (ParticleMarkerService::IsReady).
    bool ParticleMarkersReady() const noexcept { return particleMarkers_.IsReady(); }

  private:
    bool Ready() const noexcept;
    bool CleanupReady() const noexcept;
    void BindGuideTable(void* scope) noexcept;
    void BindLabelTable(void* scope) noexcept;
    void BindMapEntityTable(void* scope) noexcept;
    bool CreateBeamSegment(const GuideSegment& segment, std::string& error,
                           const GuideStepObserver* observer) noexcept;
    bool CreateParticleSegment(const GuideSegment& segment, std::string& error,
                               const GuideStepObserver* observer) noexcept;
    bool WriteGuideFields(void* entity, const GuideSegment& segment,
                          std::string& error) const noexcept;
    // CreateBotDebugLabel once its checks passed.
    bool CreateLabel(const Vec3& position, float yaw, std::string_view text,
                     entities::EntityToken& slot, std::string& error);
    bool WriteLabelFields(void* entity, std::string_view text, std::string& error) const noexcept;
    // A plain write of `bytes` into a row bound with exactly `size` bytes (no network
    // notification); false with `unresolved` for a row that is not bound, `not_writable` when the
    // size or the address does not fit.
    static bool WriteExactRow(const engine::SchemaFieldBinding& binding, std::uint64_t size,
                              void* entity, std::span<const std::uint8_t> bytes, std::string& error,
                              std::string_view unresolved, std::string_view not_writable) noexcept;
    bool CollectMapEntities(std::string_view base_name, std::vector<entities::EntityHandle>& out,
                            std::string& error);
    // Writes `text` (may be empty) into the caller's error and the last error; false.
    bool Fail(std::string& error, std::string_view text) noexcept;
    void UpdateLiveGuides() noexcept;

    std::string guideOwner_;
    std::string labelOwner_;
    std::array<GuideFieldRow, 14> guideFields_;
    std::array<LabelFieldRow, 14> labelFields_;
    std::array<MapEntityFieldRow, 3> mapEntityFields_;
    entities::EntityLifecycleService* lifecycle_ = nullptr;
    entities::EntitySystem* entitySystem_ = nullptr;
    entities::EntityTeleportService* teleport_ = nullptr;
    std::vector<entities::EntityToken> guideBeams_;
    std::vector<entities::EntityToken> guideParticles_;
    entities::ParticleMarkerService particleMarkers_;
    bool guideFieldsResolved_ = false;
    bool bound_ = false;
    bool particleGuidesEnabled_ = false;
    bool labelFieldsResolved_ = false;
    std::uint64_t liveGuideEntities_ = 0;
    std::uint64_t liveLabels_ = 0;
    PreAimSceneCounters counters_;
    std::string lastError_;
};

}  // namespace vorelix::training
