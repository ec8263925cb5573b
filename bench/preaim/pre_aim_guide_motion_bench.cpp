// One motion step of a Prefire guide line of 128 particle dots on the simulated engine in this
// process, against the same 128 teleports called directly.
//
// The line runs along a straight route of 6144 units (128 dots, 48 apart), its dots made through
// PreAimSceneEntities as the module makes them. Each benchmark iteration times a block of motion
// steps (MoveGuideDots: every dot sampled on the route at the step's phase, raised, turned along
// the route, its entity looked up by handle and teleported), then a block of the same number of
// passes that teleport the same 128 entities, resolved beforehand, to positions and angles
// computed beforehand for the same phases. Both blocks reach the game's Teleport through
// EntityTeleportService, so the difference is what the step adds: the sampling, the angles, the
// checks and the handle lookups. Reported: Time the mean motion step (manual time), direct_ns the
// mean direct pass, ratio the two. Target: within 1.3 times the direct pass.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/paired_timing.h"
#include "bench/players/player_service_rig.h"
#include "entities/entity_teleport_service.h"
#include "os/thread.h"
#include "preaim/guide_route_table.h"
#include "preaim/pre_aim_guide_line.h"
#include "runtime/main_scheduler.h"
#include "training/services/pre_aim_scene_entities.h"

namespace vorelix::bench {
namespace {

constexpr std::uint64_t kGuideBenchDots = 128;
constexpr float kGuideBenchRouteLength = 48.0F * kGuideBenchDots;
// Motion steps per timed block, each at its own phase (a step every second tick at 64 ticks).
constexpr int kGuideBenchSteps = 16;
constexpr double kGuideBenchPhaseStep = 60.0 / 32.0;

// The engine with the entity services as Load prepares them on map 1 and a guide line of 128
// particle dots made at phase 0.
class GuideMotionRig : public PlayerServiceRig {
  public:
    GuideMotionRig() {
        std::string error;
        void* server = interfaces_.Get(engine::EngineInterfaceId::kServerGameDll);
        if (!teleport_.Prepare((*static_cast<const void* const* const*>(server))[0],
                               os::CurrentThreadId(), error)) {
            throw std::runtime_error(error);
        }
        teleport_.SetMapGeneration(1);
        scene_.BindSchema(interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                          &entitySystem_, &teleport_);
        scene_.ConfigureParticleMarkers(&input_, &scheduler_);
        const std::array<training::Vec3, 2> route = {
            training::Vec3{0.0F, 0.0F, 0.0F}, training::Vec3{kGuideBenchRouteLength, 0.0F, 0.0F}};
        line_.route = preaim::BuildGuideRouteTable(route);
        line_.dotCount = preaim::GuideDotCount(line_.route);
        if (line_.dotCount != kGuideBenchDots) {
            throw std::runtime_error("The route does not give 128 dots.");
        }
        for (std::uint64_t i = 0; i < line_.dotCount; ++i) {
            training::Vec3 direction{};
            const std::optional<training::Vec3> point =
                preaim::SampleGuideRoute(line_.route, i, line_.dotCount, 0.0, &direction);
            if (!point || !scene_.CreateGuideSegment(preaim::GuideDotSegment(*point, direction),
                                                     error, nullptr, true)) {
                throw std::runtime_error("A guide dot was not made: " + error);
            }
        }
        line_.createdDots = line_.dotCount;
    }

    ~GuideMotionRig() {
        scene_.Reset();
        teleport_.Reset();
    }

    const preaim::PreAimGuideLine& Line() const { return line_; }
    preaim::GuideDotMotionServices Services() { return {&scene_, &entitySystem_, &teleport_}; }
    entities::EntityTeleportService& Teleport() { return teleport_; }

    // The dots' entities, resolved once.
    std::vector<void*> DotEntities() const {
        std::vector<void*> entities;
        for (std::uint64_t i = 0; i < line_.createdDots; ++i) {
            entities.push_back(entitySystem_.LookupHandle(scene_.GuideParticleHandle(i)));
        }
        return entities;
    }

  private:
    runtime::MainScheduler scheduler_;
    entities::EntityTeleportService teleport_;
    training::PreAimSceneEntities scene_{"business.preaim"};
    preaim::PreAimGuideLine line_;
};

GuideMotionRig& Rig() {
    static GuideMotionRig rig;
    return rig;
}

// Where and how the direct pass puts dot i at `phase`: what the step computes, computed ahead.
struct GuideBenchPlacement {
    training::Vec3 position{};
    training::Vec3 angles{};
};

void BM_GuideMotionStep(benchmark::State& state) {
    GuideMotionRig& rig = Rig();
    const preaim::PreAimGuideLine& line = rig.Line();
    const preaim::GuideDotMotionServices services = rig.Services();
    entities::EntityTeleportService& teleport = rig.Teleport();
    const std::vector<void*> entities = rig.DotEntities();
    std::vector<std::vector<GuideBenchPlacement>> placements(kGuideBenchSteps);
    for (int step = 0; step < kGuideBenchSteps; ++step) {
        for (std::uint64_t i = 0; i < line.createdDots; ++i) {
            training::Vec3 direction{};
            const training::Vec3 point = *preaim::SampleGuideRoute(
                line.route, i, line.dotCount, kGuideBenchPhaseStep * step, &direction);
            const training::GuideSegment segment = preaim::GuideDotSegment(point, direction);
            placements[static_cast<std::size_t>(step)].push_back(
                {segment.start, training::SegmentAngles(segment.start, segment.end)});
        }
    }
    std::string error;
    double stepNs = 0;
    double directNs = 0;
    std::int64_t steps = 0;
    bool failed = false;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int step = 0; step < kGuideBenchSteps; ++step) {
            failed |= !preaim::MoveGuideDots(line, kGuideBenchPhaseStep * step, services, error);
        }
        const Clock::time_point middle = Clock::now();
        for (int step = 0; step < kGuideBenchSteps; ++step) {
            const std::vector<GuideBenchPlacement>& pass =
                placements[static_cast<std::size_t>(step)];
            for (std::size_t i = 0; i < entities.size(); ++i) {
                failed |= !teleport.Teleport(entities[i], pass[i].position.data(),
                                             pass[i].angles.data(), nullptr, error);
            }
        }
        const Clock::time_point end = Clock::now();
        stepNs += Nanoseconds(middle - start);
        directNs += Nanoseconds(end - middle);
        steps += kGuideBenchSteps;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() /
                               kGuideBenchSteps);
    }
    if (failed) {
        state.SkipWithError(("a motion step or a teleport failed: " + error).c_str());
        return;
    }
    state.counters["direct_ns"] = directNs / static_cast<double>(steps);
    state.counters["ratio"] = directNs > 0 ? stepNs / directNs : 0.0;
}
BENCHMARK(BM_GuideMotionStep)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
