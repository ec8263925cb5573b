// The game frame's entity release drain on the simulated server, against references in the
// same run:
//   DrainNothingQueued     the stage when no token was released (every frame, almost always);
//                          reference: PendingLoad, the one acquire load of a count it must make.
//                          Target: under 5 ns.
//   DrainSixtyFourReleases a full frame's worth: 64 released tokens retired (each entity
//                          resolved and removed through the audited remove function);
//                          reference: RemoveSixtyFourDirectly, the same function called on 64
//                          entities resolved beforehand. Each iteration makes its entities
//                          untimed. Reported: Time per block of 64 (manual time), drain_ns and
//                          game_ns per entity, added_ns their difference.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/entities/entity_system.h"
#include "engine/server/engine_interfaces.h"
#include "entities/entity_lifecycle_service.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::bench {
namespace {

using entities::EntityToken;
constexpr std::size_t kBlock = 64;
using Clock = std::chrono::steady_clock;

class PreparedService {
  public:
    PreparedService() {
        for (const engine::EngineInterfaceEntry& entry : interfaces_.Entries()) {
            interfaces_.Set(static_cast<engine::EngineInterfaceId>(entry.id),
                            engine_.Interface(entry.version));
        }
        entitySystem_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kGameResourceService));
        entitySystem_.BeginMap(1);
        std::string error;
        if (!entitySystem_.Refresh(error) ||
            !service_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kServerGameDll),
                              &entitySystem_, os::CurrentThreadId(), error)) {
            throw std::runtime_error(error);
        }
        service_.BeginMapGeneration(1);
    }
    ~PreparedService() {
        service_.Reset();
        entitySystem_.Shutdown();
    }

    entities::EntityLifecycleService& Service() noexcept { return service_; }
    // The audited remove function, as the service bound it.
    sdk::RemoveEntityFn GameRemove() const {
        return reinterpret_cast<sdk::RemoveEntityFn>(engine_.Image("server.dll").Base() +
                                                     service_.Binding().removeOffset);
    }
    void ReleaseBlock() {
        std::string error;
        for (std::size_t i = 0; i < kBlock; ++i) {
            std::optional<EntityToken> token = service_.CreateOwned("bench.owner", "beam", error);
            if (!token) {
                throw std::runtime_error(error);
            }
            token->Release();
        }
    }
    void EntityBlock(std::array<void*, kBlock>& entities) {
        for (void*& entity : entities) {
            entity = entitySystem_.Resolve(engine_.EntityLifecycle().CreateByName("beam"));
        }
        engine_.EntityLifecycle().ClearCalls();
    }
    void Settle() { engine_.EntityLifecycle().ClearCalls(); }

  private:
    sim::engine::SimEngine engine_;
    engine::EngineInterfaces interfaces_;
    entities::EntitySystem entitySystem_;
    entities::EntityLifecycleService service_;
};

void DrainNothingQueued(benchmark::State& state) {
    PreparedService prepared;
    entities::EntityLifecycleService& service = prepared.Service();
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.DrainReleaseQueue());
    }
}
BENCHMARK(DrainNothingQueued);

void PendingLoad(benchmark::State& state) {
    std::atomic<std::uint64_t> pending{0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(pending.load(std::memory_order_acquire) != 0);
    }
}
BENCHMARK(PendingLoad);

void DrainSixtyFourReleases(benchmark::State& state) {
    PreparedService prepared;
    entities::EntityLifecycleService& service = prepared.Service();
    const sdk::RemoveEntityFn remove = prepared.GameRemove();
    std::array<void*, kBlock> entities{};
    double drainTotal = 0;
    double gameTotal = 0;
    std::uint64_t blocks = 0;
    for (auto _ : state) {
        prepared.ReleaseBlock();
        auto start = Clock::now();
        const std::size_t retired = service.DrainReleaseQueue();
        const double drained = std::chrono::duration<double>(Clock::now() - start).count();
        if (retired != kBlock) {
            state.SkipWithError("the drain retired another number");
            break;
        }

        prepared.EntityBlock(entities);
        start = Clock::now();
        for (void* entity : entities) {
            remove(entity);
        }
        const double direct = std::chrono::duration<double>(Clock::now() - start).count();
        prepared.Settle();

        state.SetIterationTime(drained);
        drainTotal += drained;
        gameTotal += direct;
        ++blocks;
    }
    if (blocks != 0) {
        const double perEntity = 1e9 / static_cast<double>(blocks * kBlock);
        state.counters["drain_ns"] = drainTotal * perEntity;
        state.counters["game_ns"] = gameTotal * perEntity;
        state.counters["added_ns"] = (drainTotal - gameTotal) * perEntity;
    }
}
BENCHMARK(DrainSixtyFourReleases)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
