/*
 * Moves the created dots of a guide line to their places at a given phase. Each dot goes through
 * the same chain: its route position is sampled, raised and turned into angles, its entity is
 * found through the scene's handle, and the entity is teleported. The first failure ends the pass
 * with an error text, and dots moved before it keep their new places.
 */
#include "preaim/pre_aim_guide_line.h"

#include <cmath>

#include "engine/entities/entity_system.h"
#include "entities/entity_teleport_service.h"
#include "runtime/assign_error.h"
#include "runtime/world_position.h"

namespace vorelix::preaim {
namespace {

constexpr std::string_view kGuideMotionFailed = "Prefire guide motion failed.";
constexpr std::string_view kMovingDotUnavailable = "Prefire moving guide dot is unavailable.";
constexpr std::string_view kMarkerMovementUnavailable = "Particle marker movement is unavailable.";
constexpr std::string_view kMarkerEntityUnavailable = "Particle marker entity is unavailable.";

bool IsGuideMotionWorldPoint(const training::Vec3& point) noexcept {
    return runtime::IsFiniteWorldPosition(point[0], point[1], point[2]);
}

bool AllFinite(const training::Vec3& values) noexcept {
    return std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]);
}

// Sets the text and returns false in one step, so a failing check can leave with a single return.
bool FailMotion(std::string& error, std::string_view text) noexcept {
    runtime::AssignErrorView(error, text);
    return false;
}

}  // namespace

bool MoveGuideDots(const PreAimGuideLine& line, double phase,
                   const GuideDotMotionServices& services, std::string& error) noexcept {
    error.clear();
    const training::PreAimSceneEntities* scene = services.scene;
    // The loop covers the dots that were created, while sampling spaces them by dotCount. With 40
    // of 60 created, they keep the spacing of 60 and the rest of the row stays empty.
    for (std::uint64_t i = 0; i < line.createdDots; ++i) {
        training::Vec3 direction{};
        const std::optional<training::Vec3> point =
            SampleGuideRoute(line.route, i, line.dotCount, phase, &direction);
        if (!point) {
            return FailMotion(error, kGuideMotionFailed);
        }
        const training::GuideSegment segment = GuideDotSegment(*point, direction);
        const training::Vec3 angles = training::SegmentAngles(segment.start, segment.end);
        // The null test must come first, because the next operand reads the scene. The segment's
        // ends are checked here because raising the point and adding the heading gave new
        // coordinates.
        if (scene == nullptr || i >= scene->GuideParticleCount() ||
            !IsGuideMotionWorldPoint(segment.start) || !IsGuideMotionWorldPoint(segment.end)) {
            return FailMotion(error, kMovingDotUnavailable);
        }
        if (!scene->ParticleMarkersReady() || !AllFinite(angles)) {
            return FailMotion(error, kMarkerMovementUnavailable);
        }
        const entities::EntityHandle handle = scene->GuideParticleHandle(i);
        // The entity is looked up from its handle on each pass, so no entity pointer is kept
        // between calls.
        void* entity = services.entitySystem != nullptr && services.entitySystem->IsReady() &&
                               handle != entities::kNoEntityHandle
                           ? services.entitySystem->LookupHandle(handle)
                           : nullptr;
        if (entity == nullptr || services.teleport == nullptr) {
            return FailMotion(error, kMarkerEntityUnavailable);
        }
        if (!services.teleport->Teleport(entity, segment.start.data(), angles.data(), nullptr,
                                         error)) {
            // Teleport may fail without a text of its own; this gives the caller a reason in that
            // case.
            if (error.empty()) {
                runtime::AssignErrorView(error, kGuideMotionFailed);
            }
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::preaim
