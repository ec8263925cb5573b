// The FireOutputInternal hook with the EntityOutputService installed on the simulated server,
// against the game's own function (the hook's call-through) in the same run:
//   FireOutput/0   no subscription: the published pointer, the call lock, the game's function;
//   FireOutput/16  sixteen subscriptions that all match, each called with the event.
// Each iteration times a block of 64 outputs fired through the hooked entry, then the same block
// through the call-through. Reported: Time a block of 64 hooked fires (manual time), hooked_ns
// and game_ns the mean hooked and direct fire, added_ns their difference. Target: under 100 ns
// added with no subscription.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "entities/entity_output_service.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "sdk/entity_io.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::bench {
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kEntityBytes = 64;

void Count(const entities::EntityOutputEvent& event, void* context) noexcept {
    *static_cast<std::uint64_t*>(context) += event.outputName.size();
}

class InstalledService {
  public:
    explicit InstalledService(std::int64_t subscriptions) {
        void* server = engine_.Interface("Source2Server001");
        std::string error;
        if (!service_.Prepare((*static_cast<const void* const* const*>(server))[0], nullptr, 0,
                              error)) {
            throw std::runtime_error(error);
        }
        for (std::int64_t i = 0; i < subscriptions; ++i) {
            if (service_.Subscribe(group_, "*", "OnUser1", &Count, &delivered_) == 0) {
                throw std::runtime_error("subscription refused");
            }
        }
        engine_.EntityOutputs().SetRecording(false);
        caller_ = engine_.Entities().Find(engine_.Entities().Create("func_button", kEntityBytes));
        output_ = engine_.EntityOutputs().OutputOf(caller_, "OnUser1");
    }
    ~InstalledService() {
        group_.ReleaseAll();
        service_.Uninstall();
    }

    sdk::FireOutputInternalFn Hooked() {
        return reinterpret_cast<sdk::FireOutputInternalFn>(engine_.EntityOutputs().Entry());
    }
    sdk::FireOutputInternalFn Game() const {
        return reinterpret_cast<sdk::FireOutputInternalFn>(service_.FireOutputCallThrough());
    }
    void* Output() const { return output_; }
    void* Caller() const { return caller_; }

  private:
    sim::engine::SimEngine engine_;
    hooks::HookRegistry registry_;
    hooks::HookGroup group_{registry_, "bench.outputs"};
    entities::EntityOutputService service_;
    std::uint64_t delivered_ = 0;
    void* caller_ = nullptr;
    void* output_ = nullptr;
};

void FireOutput(benchmark::State& state) {
    InstalledService installed(state.range(0));
    const sdk::FireOutputInternalFn hooked = installed.Hooked();
    const sdk::FireOutputInternalFn game = installed.Game();
    void* const output = installed.Output();
    void* const caller = installed.Caller();
    double hookedTotal = 0;
    double gameTotal = 0;
    std::uint64_t fires = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto start = Clock::now();
        for (std::size_t i = 0; i < kBlock; ++i) {
            hooked(output, nullptr, caller, nullptr, 0.0F, nullptr);
        }
        const double hookedTime = std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        for (std::size_t i = 0; i < kBlock; ++i) {
            game(output, nullptr, caller, nullptr, 0.0F, nullptr);
        }
        const double direct = std::chrono::duration<double>(Clock::now() - start).count();

        state.SetIterationTime(hookedTime);
        hookedTotal += hookedTime;
        gameTotal += direct;
        fires += kBlock;
    }
    const double hookedNs = hookedTotal * 1e9 / static_cast<double>(fires);
    const double gameNs = gameTotal * 1e9 / static_cast<double>(fires);
    state.counters["hooked_ns"] = hookedNs;
    state.counters["game_ns"] = gameNs;
    state.counters["added_ns"] = hookedNs - gameNs;
}
BENCHMARK(FireOutput)->Arg(0)->Arg(16)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
