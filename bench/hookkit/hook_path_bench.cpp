// The cost of the hook path one idle server frame takes: the game calls GameFrame, the inline
// hook's jump leads to the detour, the detour runs the frame pipeline over stages that find
// nothing to do (as the plug-in's do on an idle server) and calls the original through the
// trampoline. Measured against the bare call and against the hook with an empty detour, so
// that the jump, the pipeline and the stages each show.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <span>

#include "hookkit/inline_hook.h"
#include "plugin/frame/game_frame_pipeline.h"
#include "plugin/frame/scheduler_stages.h"
#include "plugin/status/capability_list.h"
#include "plugin/status/capability_status_codes.h"
#include "runtime/main_scheduler.h"
#include "runtime/tick_scheduler.h"
#include "runtime/training_developer_diagnostics.h"

namespace {

using vorelix::plugin::FrameContext;
using vorelix::plugin::GameFrameStage;
using vorelix::plugin::StageGate;
using vorelix::plugin::StageReportFields;

volatile std::uint64_t g_game_frames = 0;

// What the engine's GameFrame stands for here: a real function with a prologue the hook can
// take over, kept out of line so that the call stays a call.
extern "C" __attribute__((noinline)) void GameFrameStandIn(bool simulating, bool first_tick,
                                                           bool last_tick) {
    g_game_frames =
        g_game_frames + 1 + (simulating ? 1 : 0) + (first_tick ? 2 : 0) + (last_tick ? 4 : 0);
}

using GameFrameFn = void (*)(bool, bool, bool);

// The stage table of an idle plug-in: drains with nothing queued, the two scheduler passes
// over empty schedulers, and the every-16th-frame state report.
struct IdleOwner {
    bool DrainDispatcher(FrameContext&, StageReportFields& fields) {
        fields.Add("drained", 0);
        return true;
    }
    bool RunTicks(FrameContext& frame, StageReportFields& fields) {
        vorelix::plugin::RunTickSchedulerStage(main, ticks, frame, fields);
        return true;
    }
    bool RunMain(FrameContext& frame, StageReportFields& fields) {
        vorelix::plugin::RunMainSchedulerStage(main, frame, fields);
        return true;
    }
    bool DrainBridge(FrameContext&, StageReportFields& fields) {
        fields.Add("drained", 0);
        return true;
    }
    bool ReportState(FrameContext&, StageReportFields&) { return true; }

    vorelix::runtime::MainScheduler main;
    vorelix::runtime::TickScheduler ticks;
};

using Stage = GameFrameStage<IdleOwner>;
constexpr Stage kIdleStages[] = {
    {"game-frame.dispatcher-drain", StageGate::kEveryFrame, &IdleOwner::DrainDispatcher},
    {"game-frame.tick-scheduler", StageGate::kEveryFrame, &IdleOwner::RunTicks},
    {"game-frame.main-scheduler", StageGate::kEveryFrame, &IdleOwner::RunMain},
    {"game-frame.plugin-bridge-drain", StageGate::kEveryFrame, &IdleOwner::DrainBridge},
    {"game-frame.plugin-bridge-state-report", StageGate::kEvery16thFrame, &IdleOwner::ReportState},
};

void SilentPrintf(const char*, ...) {}

// What the detours reach: the pipeline and its owner, and the original through the trampoline.
struct HookedFrame {
    vorelix::plugin::CapabilityList capabilities;
    vorelix::training::TrainingDeveloperDiagnostics diagnostics;
    vorelix::plugin::GameFramePipeline pipeline{capabilities, diagnostics, &SilentPrintf};
    IdleOwner owner;
    GameFrameFn original = nullptr;
};

HookedFrame* g_frame = nullptr;

void PipelineDetour(bool simulating, bool first_tick, bool last_tick) {
    g_frame->pipeline.RunFrame<kIdleStages>(g_frame->owner, simulating);
    g_frame->original(simulating, first_tick, last_tick);
}

void EmptyDetour(bool simulating, bool first_tick, bool last_tick) {
    g_frame->original(simulating, first_tick, last_tick);
}

// The game reaches GameFrame through a pointer it cannot see through.
void CallAsTheGame(benchmark::State& state) {
    GameFrameFn volatile game_frame = &GameFrameStandIn;
    for (auto _ : state) {
        game_frame(false, true, true);
    }
    benchmark::DoNotOptimize(g_game_frames);
}

void BM_GameFrameDirect(benchmark::State& state) {
    CallAsTheGame(state);
}
BENCHMARK(BM_GameFrameDirect);

void RunHooked(benchmark::State& state, GameFrameFn detour) {
    HookedFrame frame;
    if (!frame.capabilities.Build()) {
        state.SkipWithError("the capability list could not be built");
        return;
    }
    frame.capabilities.SetState(vorelix::plugin::capability::kGameFrame,
                                vorelix::plugin::CapabilityState::kAvailable, 0);
    g_frame = &frame;
    auto created = vorelix::hookkit::InlineHook::Create(reinterpret_cast<void*>(&GameFrameStandIn),
                                                        reinterpret_cast<void*>(detour));
    if (!created) {
        state.SkipWithError("the stand-in GameFrame could not be hooked");
        g_frame = nullptr;
        return;
    }
    vorelix::hookkit::InlineHook hook = std::move(created).TakeValue();
    frame.original = hook.Original<GameFrameFn>();
    CallAsTheGame(state);
    hook.Reset();
    g_frame = nullptr;
    if (frame.pipeline.IsDisabled()) {
        state.SkipWithError("the pipeline switched itself off");
    }
}

void BM_GameFrameHookedEmptyDetour(benchmark::State& state) {
    RunHooked(state, &EmptyDetour);
}
BENCHMARK(BM_GameFrameHookedEmptyDetour);

void BM_GameFrameHookedIdlePipeline(benchmark::State& state) {
    RunHooked(state, &PipelineDetour);
}
BENCHMARK(BM_GameFrameHookedIdlePipeline);

}  // namespace

BENCHMARK_MAIN();
