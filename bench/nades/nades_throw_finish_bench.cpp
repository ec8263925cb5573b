// A live throw's finish on the simulated server in this process: AnalyzeThrowTechnique over a
// generated continuous run cut to its newest 800 samples, ResolveThrowInteractionPoint over the
// same samples and the near-throw ground probe's traces through the module's NearThrowGroundProbe
// (the player box and foot lines against a world floor with the training player's own body in
// it, ignored by the filter). The near pose is probed with its point dropped, as for a throw whose
// support the probe must decide, so the traces are always paid:
//   BM_ThrowFinish          the ground under the pose: the centre column (a box and the standing
//                           space, two traces);
//   BM_ThrowFinishNoGround  no ground within reach: every column (26 traces), the worst case.
// Reported: Time per finish; samples and traces per finish. Target: under 2 ms, an eighth of a
// 64 Hz frame.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/players/player_service_rig.h"
#include "engine/hooks/native_runtime.h"
#include "engine/trace/trace_service.h"
#include "nades/analysis/interaction_point.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "nades/core/nades_module.h"
#include "nades/core/throws/near_throw_ground_probe.h"
#include "os/clock.h"
#include "os/thread.h"
#include "sim/server/sim_traces.h"
#include "sim/throws/throw_generator.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/training_module_fixture.h"

namespace vorelix::bench {
namespace {

using Access = vorelix::testing::NadesModuleAccess;

// A continuous run with a long lead, cut to the newest samples the finish analyses.
constexpr int kLeadTicks = 700;
constexpr std::size_t kFinishSamples = 800;

// The clock in force before the engine and the module are built, until they are gone.
struct StillClock {
    os::ManualClock clock_{1'000'000'000'000};
    os::ScopedClockOverride override_{clock_};
};

// A bound training player standing where the generated throw was made, on a world floor at the
// throw's ground height, with the module's traces on the started map.
class FinishRig : protected StillClock, public PlayerServiceRig {
  public:
    FinishRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        generated_ = sim::throws::GenerateThrow(sim::throws::ThrowKind::kContinuousRun,
                                                {.leadTicks = kLeadTicks});
        if (generated_.samples.size() < kFinishSamples) {
            throw std::runtime_error("The generated throw is too short.");
        }
        generated_.samples.erase(
            generated_.samples.begin(),
            generated_.samples.end() - static_cast<std::ptrdiff_t>(kFinishSamples));
        std::string error;
        if (!runtime_.LoadFrom(std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path(),
                               interfaces_, error) ||
            !trace_.Prepare(interfaces_.ServerCodeAnchor(), &entitySystem_, thread, error)) {
            throw std::runtime_error(error);
        }
        engine_.Traces().StartPhysics();
        trace_.SetMapGeneration(1);
        trainee_ = Join("trainee", 3, false);
        module_.Prepare(nullptr, nullptr, nullptr, &players_, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem), &lifecycle_,
                        &entitySystem_, nullptr, nullptr, &trace_, nullptr, thread, {});
        Access::BindTrainingPlayer(module_, players::IdentityOf(trainee_));

        // The pose the probe starts from, and the floor and the player there.
        const nades::NadesDebugPointSelection selection = Finish().selection;
        if (!selection.nearPose.has_value()) {
            throw std::runtime_error("The finish found no near pose.");
        }
        const nades::NadesVector3& near = selection.nearPose->nearPosition;
        const std::array<float, 3> feet{static_cast<float>(near.x), static_cast<float>(near.y),
                                        static_cast<float>(near.z)};
        if (!engine_.Server().SetPosition(trainee_.slot, feet, nullptr, error)) {
            throw std::runtime_error(error);
        }
        floor_ = {nullptr,
                  {feet[0] - 4096.0F, feet[1] - 4096.0F, feet[2] - 64.0F},
                  {feet[0] + 4096.0F, feet[1] + 4096.0F, feet[2]}};
        pawnBody_ = {
            engine_.Entities().Find(engine_.Server().Players().Entities(trainee_.slot).pawn),
            {feet[0] - 16.0F, feet[1] - 16.0F, feet[2]},
            {feet[0] + 16.0F, feet[1] + 16.0F, feet[2] + 72.0F}};
        SetFloor(true);
    }

    ~FinishRig() {
        module_.ResetRuntimeState();
        trace_.Reset();
        runtime_.Unload();
    }

    // The world with or without the floor; the player's body always in it.
    void SetFloor(bool floor) {
        engine_.Traces().ClearBoxes();
        if (floor) {
            engine_.Traces().AddBox(floor_);
        }
        engine_.Traces().AddBox(pawnBody_);
    }

    struct Outcome {
        nades::NadesDebugPointSelection selection;
        bool probed = false;
    };

    // The analysis, the interaction point, and the probe of the near pose.
    Outcome Finish() {
        Outcome outcome;
        const nades::ThrowTechniqueAnalysis analysis = nades::AnalyzeThrowTechnique(
            generated_.samples, generated_.creationTime, generated_.options);
        nades::NadesInteractionOptions options;
        options.previousCreationTime = generated_.options.previousCreationTime;
        options.nextCreationTime = generated_.options.nextCreationTime;
        outcome.selection = nades::ResolveThrowInteractionPoint(
            generated_.samples, analysis, generated_.creationTime, std::nullopt, options);
        outcome.selection.point.reset();
        std::string error;
        outcome.probed =
            Access::GroundProbe(module_).ProbeNearThrowGround(outcome.selection, trainee_, error);
        return outcome;
    }

    std::size_t Samples() const { return generated_.samples.size(); }
    std::size_t TraceCalls() { return engine_.Traces().Calls().size(); }
    void ClearTraceCalls() { engine_.Traces().ClearCalls(); }

  private:
    sim::throws::GeneratedThrow generated_;
    engine::NativeRuntime runtime_;
    engine::TraceService trace_;
    players::PlayerRef trainee_;
    sim::server::SimTraceBox floor_;
    sim::server::SimTraceBox pawnBody_;
    vorelix::testing::TrainingModuleRuntime scheduling_;
    nades::NadesModule module_{scheduling_.mainScheduler, scheduling_.tickScheduler,
                               scheduling_.hookRegistry};
};

FinishRig& Rig() {
    static FinishRig rig;
    return rig;
}

void RunFinish(benchmark::State& state, bool floor) {
    FinishRig& rig = Rig();
    rig.SetFloor(floor);
    rig.ClearTraceCalls();
    std::int64_t finishes = 0;
    bool unexpected = false;
    for (auto _ : state) {
        const FinishRig::Outcome outcome = rig.Finish();
        unexpected |= outcome.probed != floor;
        benchmark::DoNotOptimize(outcome.selection.reasons.data());
        ++finishes;
        // The simulator keeps every trace call; drop them outside the measure's concern.
        state.PauseTiming();
        state.counters["traces"] = static_cast<double>(rig.TraceCalls());
        rig.ClearTraceCalls();
        state.ResumeTiming();
    }
    if (unexpected) {
        state.SkipWithError(floor ? "the probe found no ground on the floor"
                                  : "the probe found ground with no floor");
        return;
    }
    state.counters["samples"] = static_cast<double>(rig.Samples());
    benchmark::DoNotOptimize(finishes);
}

void BM_ThrowFinish(benchmark::State& state) {
    RunFinish(state, true);
}
BENCHMARK(BM_ThrowFinish)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ThrowFinishNoGround(benchmark::State& state) {
    RunFinish(state, false);
}
BENCHMARK(BM_ThrowFinishNoGround)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
