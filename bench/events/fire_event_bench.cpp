// The FireEvent hook on an event nobody subscribed to, with the GameEventService installed on
// the simulated server's manager through the sibling runtime and eight subscriptions to other
// names in its list, against the game's own FireEvent (the hook's call-through) in the same run:
//   FireUnsubscribedEvent  the manager's slot 7 (the hook body: the event's name, a name
//                          comparison per list entry, then the game's FireEvent); reference: the
//                          game's FireEvent called directly.
// Each iteration creates a block of events untimed, then times firing them through the hook,
// and the same for the direct calls. Reported: Time a block of 64 hooked fires (manual time),
// hooked_ns and game_ns the mean hooked and direct fire, added_ns their difference. Target:
// under 100 ns added.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/hooks/native_runtime.h"
#include "engine/server/engine_interfaces.h"
#include "events/game_event_service.h"
#include "runtime/hook_group.h"
#include "runtime/hook_registry.h"
#include "sdk/game_abi.h"
#include "sdk/game_events.h"
#include "sim/engine/sim_engine.h"
#include "unit/sim_engine_interfaces.h"

namespace vorelix::bench {
namespace {

namespace manager_slot = sdk::game_event_manager_slot;
using FireEventFn = bool(VORELIX_GAME_CALL*)(void*, void*, bool);
constexpr std::size_t kBlock = 64;

void Ignore(void*, void*) noexcept {}

class InstalledService {
  public:
    InstalledService() {
        vorelix::testing::BindSimEngineInterfaces(engine_, interfaces_);
        std::string error;
        if (!runtime_.LoadFrom(std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path(),
                               interfaces_, error) ||
            !service_.Install(interfaces_, runtime_.Runtime(), error)) {
            throw std::runtime_error(error);
        }
        for (const char* name :
             {"player_death", "player_hurt", "player_blind", "weapon_fire", "bullet_impact",
              "grenade_thrown", "round_end", "molotov_detonate"}) {
            if (service_.SubscribeFireEvent(group_, name, &Ignore, nullptr) == 0) {
                throw std::runtime_error("subscription refused");
            }
        }
    }
    ~InstalledService() {
        group_.ReleaseAll();
        service_.Shutdown();
        runtime_.Unload();
    }

    void* Manager() { return engine_.GameEvents().Manager(); }
    FireEventFn Game() const {
        return reinterpret_cast<FireEventFn>(service_.FireEventCallThrough());
    }
    void CreateBlock(std::array<void*, kBlock>& events) {
        engine_.GameEvents().ClearRecords();
        for (void*& event : events) {
            event =
                sdk::CallVirtual<void*>(Manager(), manager_slot::kCreateEvent, "player_footstep",
                                        true, static_cast<std::int32_t*>(nullptr));
        }
    }

  private:
    sim::engine::SimEngine engine_;
    engine::EngineInterfaces interfaces_;
    engine::NativeRuntime runtime_;
    hooks::HookRegistry registry_;
    hooks::HookGroup group_{registry_, "bench.events"};
    events::GameEventService service_;
};

void FireUnsubscribedEvent(benchmark::State& state) {
    InstalledService installed;
    void* const manager = installed.Manager();
    const FireEventFn game = installed.Game();
    std::array<void*, kBlock> events{};
    double hookedTotal = 0;
    double gameTotal = 0;
    std::uint64_t fires = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        installed.CreateBlock(events);
        auto start = Clock::now();
        for (void* event : events) {
            benchmark::DoNotOptimize(
                sdk::CallVirtual<bool>(manager, manager_slot::kFireEvent, event, false));
        }
        const double hooked = std::chrono::duration<double>(Clock::now() - start).count();

        installed.CreateBlock(events);
        start = Clock::now();
        for (void* event : events) {
            benchmark::DoNotOptimize(game(manager, event, false));
        }
        const double direct = std::chrono::duration<double>(Clock::now() - start).count();

        state.SetIterationTime(hooked);
        hookedTotal += hooked;
        gameTotal += direct;
        fires += kBlock;
    }
    const double hookedNs = hookedTotal * 1e9 / static_cast<double>(fires);
    const double gameNs = gameTotal * 1e9 / static_cast<double>(fires);
    state.counters["hooked_ns"] = hookedNs;
    state.counters["game_ns"] = gameNs;
    state.counters["added_ns"] = hookedNs - gameNs;
}
BENCHMARK(FireUnsubscribedEvent)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
