// The Nades module's per-command and per-pass costs on the simulated server in this process:
//   TrainingPawnCommand  the training player's command through the installed user-command detour
//                        with the module as its observer (debug mode on and lineup data loaded:
//                        the command is sampled into the live window, which runs full at 800
//                        samples, and its keys are latched), against the bare detour (no
//                        consumer) running the same command, in one run;
//   TrainingPawnCommandKeysOnly  the same in normal training (lineup data loaded, the debug
//                        mode off and no coordinate capture): the command is counted and its keys
//                        are latched, nothing is sampled;
//   OtherPawnCommand     the same for a bot's command, which the module's filter turns away;
//   IdleInputDrainPass   the input drain's pass with no key pressed and no Ctrl run pending,
//                        called as the tick scheduler calls its task, against an empty task.
// Each iteration times a block of the module's calls and a block of the bare ones with the steady
// clock. Reported: Time a block of 256 of the module's calls (manual time), module_ns and bare_ns
// the mean call of each kind, added_ns their difference. Targets: the training pawn's command
// under 2 us added (sampled), another pawn's under 50 ns added, the idle drain pass under 200 ns
// added.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "bench/game_user_command.h"
#include "bench/paired_timing.h"
#include "bench/players/player_service_rig.h"
#include "engine/hooks/native_runtime.h"
#include "engine/server/engine_service.h"
#include "engine/usercmd/movement_hook_service.h"
#include "nades/core/nades_module.h"
#include "os/thread.h"
#include "sdk/game_abi.h"
#include "unit/nades/core/nades_module_access.h"
#include "unit/training_module_fixture.h"
#include "user_command.pb.h"

namespace vorelix::bench {
namespace {

constexpr int kBlock = 256;

using Access = vorelix::testing::NadesModuleAccess;
using movement::MovementHookService;
using movement::UserCmdSnapshot;

// A command as the game lays it out, forward held and moving, looking along +y.
void FillForwardCommand(GameUserCommand& command) {
    CUserCmdBase* base = command.Message().mutable_base();
    base->mutable_buttons_pb()->set_buttonstate1(0x8);
    base->set_forwardmove(1.0F);
    base->mutable_viewangles()->set_y(90.0F);
}

bool WantsCommand(void* context, std::uint64_t key) {
    return static_cast<nades::NadesModule*>(context)->WantsUserCmdSnapshot(key);
}

void ObserveCommand(void* context, std::uint64_t key, const UserCmdSnapshot& snapshot) {
    static_cast<nades::NadesModule*>(context)->ObserveUserCmdSnapshot(key, snapshot);
}

// The player service's engine with the engine service, the detours installed and settled, a
// human trainee and a bot, and the module running a session with the trainee bound, his input
// on his movement services, lineup data loaded and the debug mode on.
class NadesInputRig : public PlayerServiceRig {
  public:
    NadesInputRig() {
        const os::ThreadId thread = os::CurrentThreadId();
        std::string error;
        engineService_.Bind(&interfaces_, thread);
        if (!runtime_.LoadFrom(std::filesystem::path(VORELIX_NATIVE_RUNTIME_PATH).parent_path(),
                               interfaces_, error) ||
            !hooks_.Prepare(interfaces_.ServerCodeAnchor(), thread, &schema_, error)) {
            throw std::runtime_error(error);
        }
        trainee_ = Join("trainee", 3, false);
        bot_ = Join("bot", 2, true);
        if (!hooks_.InstallHooks(runtime_.Runtime(), Table("CCSPlayer_MovementServices"),
                                 Table("CCSObserver_MovementServices"), error)) {
            throw std::runtime_error(error);
        }
        // Frames with a changing number and a button change settle the probe.
        for (int frame = 0; frame < 8; ++frame) {
            engine_.Server().SetHeldButtons(trainee_.slot, frame == 2 ? 0x1 : 0x0, error);
            engine_.Server().RunFrame();
        }
        if (!hooks_.GetStatus().validated) {
            throw std::runtime_error("The structural probe did not pass.");
        }
        if (!players_.GetMovementServices(trainee_, traineeServices_, error) ||
            !players_.GetMovementServices(bot_, botServices_, error)) {
            throw std::runtime_error(error);
        }

        module_.Prepare(nullptr, nullptr, &engineService_, &players_, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        thread, {});
        nades::NadesModuleStatus& status = Access::MutableStatus(module_);
        status.active = true;
        status.sessionId = 7;
        Access::LoadClusters(module_, {});
        Access::BindTrainingPlayer(module_, players::IdentityOf(trainee_));
        Access::Context(module_).trainingPlayer.pawn =
            reinterpret_cast<std::uintptr_t>(traineeServices_);
        Access::SetDebugMode(module_, true);
    }

    ~NadesInputRig() {
        hooks_.Reset();
        module_.ResetRuntimeState();
        runtime_.Unload();
    }

    void BindModule() { hooks_.BindInputObserver(&WantsCommand, &ObserveCommand, &module_); }
    void UnbindModule() { hooks_.BindInputObserver(nullptr, nullptr, nullptr); }

    void* TraineeServices() const { return traineeServices_; }
    void* BotServices() const { return botServices_; }
    std::uint64_t ButtonStateHeader() {
        return reinterpret_cast<std::uintptr_t>(engine_.EntityTable("CInButtonState"));
    }
    nades::NadesModule& Module() { return module_; }
    // Debug mode on: the trainee's commands are sampled; off, only their keys are latched.
    void SetSampling(bool on) {
        Access::SetDebugMode(module_, on);
        Access::LiveCapture(module_).ResetLiveThrowCapture();
    }
    bool WindowOpen() { return Access::LiveCapture(module_).Window().has_value(); }
    std::size_t HistorySize() {
        const auto& window = Access::LiveCapture(module_).Window();
        return window.has_value() ? window->history.size() : 0;
    }

  private:
    void** Table(std::string_view game_class) {
        const void* table = engine_.EntityTable(game_class);
        return static_cast<void**>(const_cast<void*>(table));
    }

    engine::EngineService engineService_;
    engine::NativeRuntime runtime_;
    MovementHookService hooks_;
    players::PlayerRef trainee_;
    players::PlayerRef bot_;
    void* traineeServices_ = nullptr;
    void* botServices_ = nullptr;
    vorelix::testing::TrainingModuleRuntime scheduling_;
    nades::NadesModule module_{scheduling_.mainScheduler, scheduling_.tickScheduler,
                               scheduling_.hookRegistry};
};

NadesInputRig& Rig() {
    static NadesInputRig rig;
    return rig;
}

void Report(benchmark::State& state, double module_ns, double bare_ns, std::int64_t blocks) {
    const double calls = static_cast<double>(blocks) * kBlock;
    state.counters["module_ns"] = module_ns / calls;
    state.counters["bare_ns"] = bare_ns / calls;
    state.counters["added_ns"] = (module_ns - bare_ns) / calls;
}

// Blocks of commands through `services`' slot 25 with the module observing, then bare.
void RunCommandBlocks(benchmark::State& state, void* services) {
    NadesInputRig& rig = Rig();
    GameUserCommand command(rig.ButtonStateHeader(), 0x8);
    FillForwardCommand(command);
    // The live window runs full from the start.
    rig.BindModule();
    for (std::size_t i = 0; i < nades::NadesThrowSampleHistory::kCapacity; ++i) {
        sdk::CallVirtual<void>(services, MovementHookService::kRunCommandSlot, command.Next());
    }
    double module_ns = 0;
    double bare_ns = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        rig.BindModule();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            sdk::CallVirtual<void>(services, MovementHookService::kRunCommandSlot, command.Next());
        }
        const Clock::time_point middle = Clock::now();
        rig.UnbindModule();
        for (int i = 0; i < kBlock; ++i) {
            sdk::CallVirtual<void>(services, MovementHookService::kRunCommandSlot, command.Next());
        }
        const Clock::time_point end = Clock::now();
        module_ns += Nanoseconds(middle - start);
        bare_ns += Nanoseconds(end - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    Report(state, module_ns, bare_ns, blocks);
}

void BM_TrainingPawnCommand(benchmark::State& state) {
    Rig().SetSampling(true);
    RunCommandBlocks(state, Rig().TraineeServices());
    if (Rig().HistorySize() != 800) {
        state.SkipWithError("the trainee's commands did not fill the live window");
        return;
    }
    state.counters["history"] = static_cast<double>(Rig().HistorySize());
}
BENCHMARK(BM_TrainingPawnCommand)->UseManualTime();

void BM_TrainingPawnCommandKeysOnly(benchmark::State& state) {
    Rig().SetSampling(false);
    const std::uint64_t observed = Rig().Module().BuildStatusSnapshot().observedCommands;
    RunCommandBlocks(state, Rig().TraineeServices());
    const std::uint64_t counted = Rig().Module().BuildStatusSnapshot().observedCommands - observed;
    const bool sampled = Rig().WindowOpen();
    Rig().SetSampling(true);
    if (counted == 0 || sampled) {
        state.SkipWithError("the trainee's commands were not counted, or were sampled");
    }
}
BENCHMARK(BM_TrainingPawnCommandKeysOnly)->UseManualTime();

void BM_OtherPawnCommand(benchmark::State& state) {
    RunCommandBlocks(state, Rig().BotServices());
}
BENCHMARK(BM_OtherPawnCommand)->UseManualTime();

void BM_IdleInputDrainPass(benchmark::State& state) {
    nades::NadesModule& module = Rig().Module();
    // As the tick scheduler holds and calls the drain task and an empty one.
    const std::function<void()> drain = [&module] { Access::RunInputDrainPass(module); };
    const std::function<void()> empty = [] {};
    double module_ns = 0;
    double bare_ns = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            drain();
            benchmark::ClobberMemory();
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            empty();
            benchmark::ClobberMemory();
        }
        const Clock::time_point end = Clock::now();
        module_ns += Nanoseconds(middle - start);
        bare_ns += Nanoseconds(end - middle);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    Report(state, module_ns, bare_ns, blocks);
}
BENCHMARK(BM_IdleInputDrainPass)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench

BENCHMARK_MAIN();
