#pragma once
// PreAimGuideLine: the Prefire guide line of moving dots as the module holds it (the route of
// the current practice, the dots still to create, the dots made, when their motion began, the
// two tasks that build and move them, and the guide generation those tasks carry), and
// MoveGuideDots, the motion step that puts every dot made where the phase says.
//
// The dots are particle markers of the module's PreAimSceneEntities, created one a tick (the
// seeds, in dot order) and moved every second tick through EntityTeleportService; the module
// drives the record (pre_aim_module_scene.cpp). A clean-up raises guideGeneration, so every task
// already queued for the old line does nothing.
//
// Game thread only (the services MoveGuideDots calls check the thread). Nothing throws.

#include <cstdint>
#include <string>
#include <vector>

#include "preaim/guide_route_table.h"
#include "training/services/pre_aim_scene_entities.h"

namespace vorelix::entities {
class EntitySystem;
class EntityTeleportService;
}  // namespace vorelix::entities

namespace vorelix::preaim {

inline constexpr std::string_view kGuideLineCleanupFailedEvent = "guide-line-cleanup-failed";

// The motion task runs every this many ticks; the build task makes one dot a tick.
inline constexpr std::uint32_t kGuideMotionTicks = 2;

struct PreAimGuideLine {
    // The current route; empty when there is no line.
    GuideRouteTable route;
    // One entry per dot still to create (GuideDotSegment of the dot at phase 0), in dot order.
    std::vector<training::GuideSegment> dotSeeds;
    // The next seed to create.
    std::uint64_t creationCursor = 0;
    // The dots of the line; 0 when there is none.
    std::uint64_t dotCount = 0;
    // The dots made so far: the motion moves dots 0 .. createdDots - 1.
    std::uint64_t createdDots = 0;
    // Steady-clock nanoseconds of the first dot's creation; the phase counts from it.
    std::int64_t motionStart = 0;
    // The pending build task and the repeating motion task on the module's tick group; 0 none.
    std::uint64_t buildTask = 0;
    std::uint64_t motionTask = 0;
    // Raised by every clean-up; never 0 once raised.
    std::uint64_t guideGeneration = 0;

    // guideGeneration + 1, from the largest value to 1.
    void RaiseGeneration() noexcept {
        guideGeneration = guideGeneration == ~std::uint64_t{0} ? 1 : guideGeneration + 1;
    }
    // Forgets the route, the seeds and the dots' counts and start; tasks and generation stay.
    void ClearLine() noexcept {
        dotSeeds.clear();
        creationCursor = 0;
        route = GuideRouteTable{};
        dotCount = 0;
        createdDots = 0;
        motionStart = 0;
    }
};

// The services MoveGuideDots moves the dots through (any may be null: the step then fails).
struct GuideDotMotionServices {
    const training::PreAimSceneEntities* scene = nullptr;
    const entities::EntitySystem* entitySystem = nullptr;
    entities::EntityTeleportService* teleport = nullptr;
};

// One motion step: dots 0 .. line.createdDots - 1 of line.dotCount sampled on line.route at
// `phase` (units travelled), raised by kGuideDotRaise and turned along the route, each teleported
// (position and angles, no velocity). The first failure ends the step with its sentence in
// `error`: "Prefire guide motion failed." (a sample, or a teleport without a text), "Prefire
// moving guide dot is unavailable." (no such dot, or not a world position), "Particle marker
// movement is unavailable." (markers not ready, angles not finite), "Particle marker entity is
// unavailable." (no live entity), or the teleport's own sentence. Dots moved before it stay
// moved.
bool MoveGuideDots(const PreAimGuideLine& line, double phase,
                   const GuideDotMotionServices& services, std::string& error) noexcept;

}  // namespace vorelix::preaim
