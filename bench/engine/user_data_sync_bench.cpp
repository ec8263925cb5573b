// The Steam user-data stage of the game frame on the simulated engine in this process, 32
// humans on the server:
//   IdleFrame           SyncUserData between two passes, with the reading given (the
//                       throttle alone); target under 20 ns;
//   IdleFrameWithClock  the same with the stage's fresh steady-clock reading (the process
//                       clock, the system's here);
//   Pass                a whole pass: 64 slots, 32 updates sent to the simulated Steam.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/steam/server_side_client_service.h"
#include "os/clock.h"
#include "os/thread.h"
#include "sim/engine/sim_engine.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::bench {
namespace {

constexpr std::int32_t kHumans = 32;

// The engine and the service as Load prepares them, with the humans connected.
class UserDataRig {
  public:
    UserDataRig() {
        vorelix::testing::BindSimEngineInterfaces(engine_, interfaces_);
        entities_.Prepare(interfaces_.Get(engine::EngineInterfaceId::kGameResourceService));
        entities_.BeginMap(1);
        std::string error;
        if (!entities_.Refresh(error) ||
            !schema_.Resolve(engine::FindServerTypeScope(
                                 interfaces_.Get(engine::EngineInterfaceId::kSchemaSystem)),
                             error)) {
            throw std::runtime_error(error);
        }
        for (std::int32_t i = 0; i < kHumans; ++i) {
            std::int32_t slot = -1;
            if (!engine_.Server().Connect("player" + std::to_string(i), false, &slot, error)) {
                throw std::runtime_error(error);
            }
        }
        service_.Prepare(&interfaces_, &entities_, &schema_, os::CurrentThreadId());
        if (!service_.IsReady()) {
            throw std::runtime_error("The service is not ready.");
        }
    }
    ~UserDataRig() {
        service_.Reset();
        entities_.Shutdown();
    }
    UserDataRig(const UserDataRig&) = delete;
    UserDataRig& operator=(const UserDataRig&) = delete;

    engine::ServerSideClientService& Service() noexcept { return service_; }
    void ForgetCalls() { engine_.SteamGameServer().TakeUserDataCalls(); }

  private:
    sim::engine::SimEngine engine_;
    engine::EngineInterfaces interfaces_;
    entities::EntitySystem entities_;
    engine::PlayerSchema schema_ = engine::PlayerSchema::Build();
    engine::ServerSideClientService service_;
};

UserDataRig& Rig() {
    static UserDataRig rig;
    return rig;
}

// Readings for the passes that start each run: the benchmark library runs a function several
// times, and each run's pass must come five seconds after the previous one.
std::int64_t NextPassReading() {
    static std::int64_t next = os::SteadyNowNs();
    next += 1'000 * engine::ServerSideClientService::kSyncIntervalNs;
    return next;
}

void IdleFrame(benchmark::State& state) {
    engine::ServerSideClientService& service = Rig().Service();
    // A pass now leaves the next one far beyond every reading below.
    const std::int64_t start = NextPassReading();
    if (service.SyncUserData(start) != kHumans) {
        state.SkipWithError("The first pass did not send every human.");
        return;
    }
    std::int64_t now = start;
    for (auto _ : state) {
        benchmark::DoNotOptimize(now);
        benchmark::DoNotOptimize(service.SyncUserData(now));
        ++now;
    }
    Rig().ForgetCalls();
}
BENCHMARK(IdleFrame);

void IdleFrameWithClock(benchmark::State& state) {
    engine::ServerSideClientService& service = Rig().Service();
    // The pass leaves the next one beyond the readings of this run (the system clock's).
    service.SyncUserData(NextPassReading());
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.SyncUserData(os::SteadyNowNs()));
    }
    Rig().ForgetCalls();
}
BENCHMARK(IdleFrameWithClock);

void Pass(benchmark::State& state) {
    engine::ServerSideClientService& service = Rig().Service();
    for (auto _ : state) {
        // Each reading is further on than the deadline, so every call is a whole pass.
        state.PauseTiming();
        const std::int64_t now = NextPassReading();
        state.ResumeTiming();
        benchmark::DoNotOptimize(service.SyncUserData(now));
        state.PauseTiming();
        Rig().ForgetCalls();
        state.ResumeTiming();
    }
}
BENCHMARK(Pass);

}  // namespace
}  // namespace vorelix::bench
