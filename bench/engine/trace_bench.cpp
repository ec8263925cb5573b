// TraceLine on the simulated server against calling the game's TraceShape directly in the same
// run: the service's checks, filter and record set-up and result read, over the same query (a
// line through a world of a few boxes, one of them an entity the filter is asked about).
// Each iteration times a block of service traces and a block of direct calls with the steady
// clock. Reported: Time a block of 256 traces (manual time), trace_ns and direct_ns the mean
// call of each kind, ratio trace over direct. Target: ratio within 1.5.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/paired_timing.h"
#include "engine/entities/entity_system.h"
#include "engine/hooks/native_runtime.h"
#include "engine/server/engine_interfaces.h"
#include "engine/trace/trace_filter.h"
#include "engine/trace/trace_service.h"
#include "os/thread.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::bench {
namespace {

constexpr int kBlock = 256;

using TraceShapeFn = void(VORELIX_GAME_CALL*)(void*, const void*, const float*, const float*, void*,
                                              void*);

class TraceRig {
  public:
    TraceRig() {
        engine::EngineInterfaces interfaces;
        interfaces.Set(engine::EngineInterfaceId::kServerGameDll,
                       engine_.Interface("Source2Server001"));
        interfaces.Set(engine::EngineInterfaceId::kEngineServer,
                       engine_.Interface("Source2EngineToServer001"));
        std::string error;
        const auto anchor =
            (*static_cast<const void* const* const*>(engine_.Interface("Source2Server001")))[0];
        entities_.Prepare(engine_.Interface("GameResourceServiceServerV001"));
        entities_.BeginMap(1);
        if (!runtime_.LoadFrom(std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path(),
                               interfaces, error) ||
            !entities_.Refresh(error) ||
            !service_.Prepare(anchor, &entities_, os::CurrentThreadId(), error)) {
            throw std::runtime_error(error);
        }
        engine_.Server().StartMap("de_trace");
        service_.SetMapGeneration(1);
        void* wall = engine_.Entities().Find(engine_.Entities().Create("func_wall", 64));
        engine_.Traces().AddBox({nullptr, {300, -50, -50}, {310, 50, 50}});
        engine_.Traces().AddBox({nullptr, {0, 200, -50}, {10, 210, 50}});
        engine_.Traces().AddBox({wall, {100, -50, -50}, {110, 50, 50}});
        if (!service_.IsReady()) {
            throw std::runtime_error("The trace service is not ready.");
        }
        direct_ = reinterpret_cast<TraceShapeFn>(const_cast<void*>(service_.GetStatus().target));
    }
    ~TraceRig() {
        service_.Reset();
        entities_.Shutdown();
    }

    engine::TraceService& Service() { return service_; }
    TraceShapeFn Direct() const { return direct_; }
    sim::server::SimTraces& Traces() { return engine_.Traces(); }
    const entities::EntitySystem& Entities() const { return entities_; }

  private:
    sim::engine::SimEngine engine_;
    engine::NativeRuntime runtime_;
    entities::EntitySystem entities_;
    engine::TraceService service_;
    TraceShapeFn direct_ = nullptr;
};

TraceRig& Rig() {
    static TraceRig rig;
    return rig;
}

void BM_TraceLine(benchmark::State& state) {
    TraceRig& rig = Rig();
    const engine::TraceVector start{0, 0, 0};
    const engine::TraceVector end{400, 0, 0};
    const engine::TraceRay ray = engine::TraceRay::Line({});
    const engine::TraceOptions options;
    engine::TraceResult result;
    std::string error;
    double traceNs = 0;
    double directNs = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const Clock::time_point first = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            rig.Service().TraceLine(start, end, ray, options, result, error);
            benchmark::DoNotOptimize(result);
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            engine::TraceFilter filter(options, &rig.Entities());
            alignas(16) std::uint8_t trace[engine::kGameTraceSize] = {};
            rig.Direct()(nullptr, ray.bytes, start.data(), end.data(), &filter, trace);
            benchmark::DoNotOptimize(trace);
        }
        const Clock::time_point last = Clock::now();
        traceNs += Nanoseconds(middle - first);
        directNs += Nanoseconds(last - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - first).count());
        // The simulator records each call; outside both clocks.
        rig.Traces().ClearCalls();
    }
    if (!result.hitEntity) {
        state.SkipWithError("The trace did not reach the entity.");
    }
    const double calls = static_cast<double>(blocks) * kBlock;
    state.counters["trace_ns"] = traceNs / calls;
    state.counters["direct_ns"] = directNs / calls;
    state.counters["ratio"] = directNs > 0 ? traceNs / directNs : 0;
}
BENCHMARK(BM_TraceLine)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
