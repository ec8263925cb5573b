// The user-command detour per command on the simulated server: one player's command through
// its movement services' slot 25, where the installed detour runs the service and calls the
// game's RunCommand through the trampoline, against calling the game's RunCommand directly in
// the same run. Two states of the service:
//   Settled    the structural probe validated, no consumer bound: the detour's fast path;
//   Observed   the same with the input observer bound (no filter), so every command is read
//              into a snapshot and handed to it.
// Each iteration times a block of hooked calls and a block of direct ones with the steady
// clock. Reported: Time a block of 256 hooked calls (manual time), hooked_ns and direct_ns the
// mean call of each kind, added_ns their difference. Target for Settled: under 50 ns added.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/paired_timing.h"
#include "engine/hooks/native_runtime.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "engine/server/engine_interfaces.h"
#include "engine/usercmd/movement_hook_service.h"
#include "os/thread.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::bench {
namespace {

constexpr int kBlock = 256;

using movement::MovementHookService;
using movement::RunCommandFn;
using movement::UserCmdSnapshot;

// A command object as the game lays it out; the message is never read on these paths.
struct Command {
    alignas(16) std::byte bytes[128] = {};
};

// The simulated server with one living player and the detours installed.
class HookRig {
  public:
    HookRig() {
        engine::EngineInterfaces interfaces;
        interfaces.Set(engine::EngineInterfaceId::kServerGameDll,
                       engine_.Interface("Source2Server001"));
        interfaces.Set(engine::EngineInterfaceId::kEngineServer,
                       engine_.Interface("Source2EngineToServer001"));
        std::string error;
        const auto anchor =
            (*static_cast<const void* const* const*>(engine_.Interface("Source2Server001")))[0];
        if (!runtime_.LoadFrom(std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path(),
                               interfaces, error) ||
            !schema_.Resolve(engine::FindServerTypeScope(engine_.Interface("SchemaSystem_001")),
                             error) ||
            !service_.Prepare(anchor, os::CurrentThreadId(), &schema_, error)) {
            throw std::runtime_error(error);
        }
        std::int32_t slot = -1;
        if (!engine_.Server().Connect("Ann", false, &slot, error) ||
            !engine_.Server().SetTeam(slot, 3, error) || !engine_.Server().Spawn(slot, error) ||
            !service_.InstallHooks(runtime_.Runtime(), Table("CCSPlayer_MovementServices"),
                                   Table("CCSObserver_MovementServices"), error)) {
            throw std::runtime_error(error);
        }
        // Frames with a changing number and a button change settle the probe.
        for (int frame = 0; frame < 8; ++frame) {
            engine_.Server().SetHeldButtons(slot, frame == 2 ? 0x1 : 0x0, error);
            engine_.Server().RunFrame();
        }
        if (!service_.GetStatus().validated) {
            throw std::runtime_error("The structural probe did not pass.");
        }
        const auto pawn = static_cast<std::uint8_t*>(
            engine_.Entities().Find(engine_.Server().Players().Entities(slot).pawn));
        std::memcpy(&services_,
                    pawn + table_.FindField("CBasePlayerPawn", "m_pMovementServices")->offset,
                    sizeof(services_));
        // The game's own function, as the audit places it.
        direct_ = service_.PlayerHook().Original<RunCommandFn>();
        const std::uint64_t header =
            reinterpret_cast<std::uintptr_t>(engine_.EntityTable("CInButtonState"));
        std::memcpy(command_.bytes + 88, &header, sizeof(header));
    }

    ~HookRig() { service_.Reset(); }

    MovementHookService& Service() { return service_; }
    void* Services() const { return services_; }
    void* CommandObject() { return &command_; }
    RunCommandFn Direct() const { return direct_; }

  private:
    void** Table(std::string_view game_class) {
        const void* table = engine_.EntityTable(game_class);
        return static_cast<void**>(const_cast<void*>(table));
    }

    sim::engine::SchemaTable table_ = sim::engine::SchemaTable::Default();
    sim::engine::SimEngine engine_;
    engine::NativeRuntime runtime_;
    engine::PlayerSchema schema_ = engine::PlayerSchema::Build();
    MovementHookService service_;
    void* services_ = nullptr;
    RunCommandFn direct_ = nullptr;
    Command command_;
};

HookRig& Rig() {
    static HookRig rig;
    return rig;
}

std::uint64_t g_observed = 0;

void CountObserved(void*, std::uint64_t, const UserCmdSnapshot& snapshot) {
    g_observed += static_cast<std::uint64_t>(snapshot.commandNumber) + 1;
}

void RunBlocks(benchmark::State& state) {
    HookRig& rig = Rig();
    void* services = rig.Services();
    void* command = rig.CommandObject();
    const RunCommandFn direct = rig.Direct();
    double hookedNs = 0;
    double directNs = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            sdk::CallVirtual<void>(services, MovementHookService::kRunCommandSlot, command);
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            direct(services, command);
        }
        const Clock::time_point end = Clock::now();
        hookedNs += Nanoseconds(middle - start);
        directNs += Nanoseconds(end - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const double calls = static_cast<double>(blocks) * kBlock;
    state.counters["hooked_ns"] = hookedNs / calls;
    state.counters["direct_ns"] = directNs / calls;
    state.counters["added_ns"] = (hookedNs - directNs) / calls;
}

void BM_RunCommandSettled(benchmark::State& state) {
    Rig().Service().BindInputObserver(nullptr, nullptr, nullptr);
    RunBlocks(state);
}
BENCHMARK(BM_RunCommandSettled)->UseManualTime();

void BM_RunCommandObserved(benchmark::State& state) {
    Rig().Service().BindInputObserver(nullptr, &CountObserved, &g_observed);
    RunBlocks(state);
    Rig().Service().BindInputObserver(nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(g_observed);
}
BENCHMARK(BM_RunCommandObserved)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
