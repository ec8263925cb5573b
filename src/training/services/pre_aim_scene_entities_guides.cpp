// PreAimSceneEntities: guide lines, as beams or particle markers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "os/clock.h"
#include "runtime/assign_error.h"
#include "runtime/world_position.h"
#include "training/services/pre_aim_scene_entities.h"

namespace vorelix::training {
namespace {

// Draws a route as straight guide segments, each a beam entity or a particle marker.
// BuildGuideLine replaces the standing guides with beams for a whole route, while
// CreateGuideSegment adds one segment of either kind and can report its stages to an observer.
// Finished segments end up as tokens in guideBeams_ or guideParticles_, the two lists that
// RemoveGuides empties. liveGuideEntities_ is derived from those lists, so it has to be refreshed
// after they change. A failed build or segment is counted in counters_.guideFailures and explained
// in the caller's error.
constexpr std::string_view kGuidesNotReady =
    "Prefire guide line requires ready Schema, entity, and Teleport services.";
constexpr std::string_view kInvalidCoordinate =
    "Prefire guide line contains an invalid coordinate.";
constexpr std::string_view kTooManySegments =
    "Prefire guide line exceeds the bounded segment count.";
constexpr std::string_view kGuidesAllocationFailed = "Prefire guide line allocation failed.";
constexpr std::string_view kParticleFailed = "Prefire guide particle setup failed.";
constexpr std::string_view kGuideBeamUnavailable = "Prefire guide beam entity is unavailable.";
constexpr std::string_view kGuidesFieldUnresolved = "Prefire guide field is unresolved.";
constexpr std::string_view kGuidesFieldNotWritable = "Prefire guide field memory is not writable.";
constexpr std::string_view kBeamSetupFailed = "Prefire guide beam setup failed.";
constexpr std::string_view kBeamSpawnFailed = "Prefire guide beam spawn failed.";

constexpr float kBeamWidth = 0.35F;
constexpr std::array<std::uint8_t, 4> kGuideBeamColor = {0, 255, 0, 255};

bool IsFinite(const Vec3& point) noexcept {
    return runtime::IsFiniteWorldPosition(point[0], point[1], point[2]);
}

// Times one stage and tells the observer how it ended.
class StageClock {
  public:
    // An observer without a callback is stored as null, so Report has one test to make before it
    // calls through the pointer.
    explicit StageClock(const GuideStepObserver* observer) noexcept
        : observer_(observer != nullptr && observer->callback != nullptr ? observer : nullptr) {}

    // Needed before each stage: Report leaves begun_ alone, so a second Report without a new Begin
    // would include the earlier stage's time.
    void Begin() noexcept { begun_ = os::SteadyNowNs(); }
    void Report(std::uint8_t stage, bool success) const noexcept {
        if (observer_ == nullptr) {
            return;
        }
        // A negative difference is sent as 0, because the cast to unsigned would turn -1 into a
        // huge duration.
        const std::int64_t elapsed = os::SteadyNowNs() - begun_;
        observer_->callback(observer_->userData, stage,
                            elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0, success ? 1 : 0);
    }

  private:
    const GuideStepObserver* observer_;
    std::int64_t begun_ = 0;
};

// Copies a value into a byte array of its own size, so the length of a field write follows from
// the type: an std::int32_t gives four bytes. T must be trivially copyable for the memcpy to be
// valid.
template <class T>
std::array<std::uint8_t, sizeof(T)> GuideBytesOf(const T& value) noexcept {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

}  // namespace

// Gives pitch, yaw and roll in degrees for looking from start to end. Upward is negative pitch:
// (0, 0, 0) to (10, 0, 10) takes atan2(-10, 10), so pitch is -45 and yaw 0. Two equal points give
// zero angles rather than NaN, since atan2 accepts two zeros.
Vec3 SegmentAngles(const Vec3& start, const Vec3& end) noexcept {
    const double dx = static_cast<double>(end[0]) - start[0];
    const double dy = static_cast<double>(end[1]) - start[1];
    const double dz = static_cast<double>(end[2]) - start[2];
    constexpr double kDegrees = 180.0 / 3.14159265358979323846;
    return {static_cast<float>(std::atan2(-dz, std::hypot(dx, dy)) * kDegrees),
            static_cast<float>(std::atan2(dy, dx) * kDegrees), 0.0F};
}

// The old guides go before the route is checked, so a refused route also leaves none standing. The
// line is all or nothing: one failing segment removes those already built.
bool PreAimSceneEntities::BuildGuideLine(std::span<const Vec3> route, std::string& error) noexcept {
    error.clear();
    RemoveGuides();
    // Fewer than two points make no segment. That counts as success, which makes an empty route a
    // way to clear the guides.
    if (route.size() < 2) {
        lastError_.clear();
        return true;
    }
    if (!Ready() || !guideFieldsResolved_) {
        ++counters_.guideFailures;
        return Fail(error, kGuidesNotReady);
    }
    // Neighbouring points share an end, so 5 points give 4 segments. The size check above keeps
    // this subtraction from wrapping.
    const std::size_t segments = route.size() - 1;
    if (segments > kMaxGuideSegments) {
        ++counters_.guideFailures;
        return Fail(error, kTooManySegments);
    }
    try {
        // Room for the whole route is taken up front, so the list does not have to grow while
        // entities are being created.
        guideBeams_.reserve(segments);
        for (std::size_t i = 0; i < segments; ++i) {
            // CreateGuideSegment has already counted the failure, so this branch does not count it
            // again.
            if (!CreateGuideSegment({route[i], route[i + 1]}, error, nullptr, false)) {
                const std::string failure = error;
                RemoveGuides();
                return Fail(error, failure);
            }
        }
    } catch (...) {
        RemoveGuides();
        ++counters_.guideFailures;
        return Fail(error, kGuidesAllocationFailed);
    }
    UpdateLiveGuides();
    lastError_.clear();
    return true;
}

// Adds to the guides that stand and removes none. The two builders only report failure; it is
// counted here, once for either kind.
bool PreAimSceneEntities::CreateGuideSegment(const GuideSegment& segment, std::string& error,
                                             const GuideStepObserver* observer,
                                             bool particle) noexcept {
    error.clear();
    const bool enabled = particle ? particleGuidesEnabled_ : guideFieldsResolved_;
    bool done = false;
    if (!Ready() || !enabled) {
        Fail(error, kGuidesNotReady);
    } else if (!IsFinite(segment.start) || !IsFinite(segment.end)) {
        Fail(error, kInvalidCoordinate);
    } else {
        done = particle ? CreateParticleSegment(segment, error, observer)
                        : CreateBeamSegment(segment, error, observer);
    }
    if (!done) {
        ++counters_.guideFailures;
        return false;
    }
    UpdateLiveGuides();
    lastError_.clear();
    return true;
}

// The marker receives the start and the angles; the segment's end matters only through the
// direction it gives.
bool PreAimSceneEntities::CreateParticleSegment(const GuideSegment& segment, std::string& error,
                                                const GuideStepObserver* observer) noexcept {
    StageClock clock(observer);
    clock.Begin();
    const Vec3 angles = SegmentAngles(segment.start, segment.end);
    std::string markerError;
    std::optional<entities::EntityToken> token =
        particleMarkers_.Create(guideOwner_, kGuideEffect, segment.start, angles, markerError);
    clock.Report(guide_stage::kCreated, token.has_value());
    if (!token) {
        return Fail(error, markerError.empty() ? kParticleFailed : std::string_view(markerError));
    }
    try {
        // Growing before the move means that a failed allocation leaves the token intact, so the
        // catch can still destroy the marker through it. Capacity goes 0, 4, 8, 16.
        if (guideParticles_.size() == guideParticles_.capacity()) {
            guideParticles_.reserve(std::max<std::size_t>(4, guideParticles_.capacity() * 2));
        }
        guideParticles_.push_back(std::move(*token));
    } catch (...) {
        particleMarkers_.Destroy(*token, markerError);
        return Fail(error, kGuidesAllocationFailed);
    }
    return true;
}

// The steps depend on their order: the fields are written before the spawn, the teleport follows
// it, and changes are notified last. The token joins guideBeams_ only once all of them have
// succeeded.
bool PreAimSceneEntities::CreateBeamSegment(const GuideSegment& segment, std::string& error,
                                            const GuideStepObserver* observer) noexcept {
    StageClock clock(observer);
    clock.Begin();
    std::optional<entities::EntityToken> token =
        lifecycle_->CreateOwned(guideOwner_, "beam", error);
    clock.Report(guide_stage::kCreated, token.has_value());
    if (!token) {
        return Fail(error, error);
    }
    // From here a failure drops the token: the beam goes in the next release drain.
    clock.Begin();
    void* entity = entitySystem_->Resolve(token->Handle());
    clock.Report(guide_stage::kResolved, entity != nullptr);
    if (entity == nullptr) {
        return Fail(error, kGuideBeamUnavailable);
    }
    clock.Begin();
    const bool written = WriteGuideFields(entity, segment, error);
    clock.Report(guide_stage::kFieldsConfigured, written);
    if (!written) {
        // The step's own text is preferred; the general sentence is used when it left none.
        return Fail(error, error.empty() ? kBeamSetupFailed : std::string_view(error));
    }
    clock.Begin();
    const bool spawned = lifecycle_->DispatchSpawn(*token, error);
    clock.Report(guide_stage::kSpawned, spawned);
    if (!spawned) {
        return Fail(error, error.empty() ? kBeamSpawnFailed : std::string_view(error));
    }
    clock.Begin();
    constexpr Vec3 kZero{};
    // The entity is placed at the segment's start. The other end was already written as a field by
    // WriteGuideFields.
    const bool placed =
        teleport_->Teleport(entity, segment.start.data(), kZero.data(), kZero.data(), error);
    clock.Report(guide_stage::kTeleported, placed);
    if (!placed) {
        return Fail(error, error);
    }
    clock.Begin();
    for (const GuideFieldRow& row : guideFields_) {
        if (row.binding.resolved) {
            row.binding.NotifyChanged(entity);
        }
    }
    clock.Report(guide_stage::kNotified, true);
    // Past every step, a list that cannot grow removes the beam at once.
    entities::PendingEntity built(*lifecycle_, std::move(*token));
    try {
        // The empty slot is made first because this is the step that can allocate. Until Commit,
        // the pending entity still owns the beam and removes it on failure.
        guideBeams_.emplace_back();
    } catch (...) {
        return Fail(error, kGuidesAllocationFailed);
    }
    guideBeams_.back() = built.Commit();
    return true;
}

// Keys are indexes into guideFields_, so they must match the order of that table. The chain stops
// at the first failed write and leaves the earlier ones in place; the caller then gives up the
// entity.
bool PreAimSceneEntities::WriteGuideFields(void* entity, const GuideSegment& segment,
                                           std::string& error) const noexcept {
    const auto write = [&](std::uint8_t key, std::span<const std::uint8_t> bytes) {
        const GuideFieldRow& row = guideFields_[key];
        return WriteExactRow(row.binding, row.size, entity, bytes, error, kGuidesFieldUnresolved,
                             kGuidesFieldNotWritable);
    };
    const auto zero = GuideBytesOf(0.0F);
    const auto one = GuideBytesOf(1.0F);
    const auto width = GuideBytesOf(kBeamWidth);
    const std::uint8_t beamEnts[] = {2};
    const auto beamType = GuideBytesOf(std::int32_t{1});
    const std::uint8_t turnedOff[] = {0};
    const auto endPoint = GuideBytesOf(segment.end);
    const std::uint8_t renderMode[] = {1};
    return write(0, zero) && write(1, one) && write(2, beamEnts) && write(3, beamType) &&
           write(4, width) && write(5, width) && write(6, zero) && write(7, zero) &&
           write(8, zero) && write(9, zero) && write(10, turnedOff) && write(11, endPoint) &&
           write(12, kGuideBeamColor) && write(13, renderMode);
}

// Both lists are cleared even when the lifecycle service is not ready or a removal fails, so no
// token is tried twice. A marker that cannot be destroyed is counted and leaves its text in
// lastError_.
void PreAimSceneEntities::RemoveGuides() noexcept {
    if (lifecycle_ != nullptr && lifecycle_->IsReady()) {
        std::string error;
        for (entities::EntityToken& token : guideBeams_) {
            lifecycle_->RemoveOwned(token, error);
        }
        for (entities::EntityToken& token : guideParticles_) {
            if (!particleMarkers_.Destroy(token, error)) {
                ++counters_.guideFailures;
                runtime::AssignErrorView(lastError_, error);
            }
        }
    }
    guideBeams_.clear();
    guideParticles_.clear();
    liveGuideEntities_ = 0;
}

// Recounted from the lists instead of stepped up and down, so it cannot drift from them.
void PreAimSceneEntities::UpdateLiveGuides() noexcept {
    liveGuideEntities_ = guideBeams_.size() + guideParticles_.size();
}

}  // namespace vorelix::training
