// What a started Spray session adds to a server frame: the real vorelix_mm.so loaded into the
// simulated server on de_dust2 with the desk stand-in connected and no human in the game, so
// that no training player is prepared and no bot is requested: the session alone, in flow
// Preparing with its scenario and bots chosen, and its input drain run every tick.
//
// Each benchmark iteration starts Spray from the desk as a player's desktop does
// ("start-training" SprayControl on de_dust2 in mode normal, no scenario named) and runs a block
// of 1024 frames with the session, then stops it ("stop-training") and runs a block of 1024
// frames on the same map without one, every frame timed by the real steady clock, so that both
// paths see the same machine load. The start and the stop are outside the timed frames: each
// waits for the desk's answers (a start is answered twice with "training-started": the module's
// state, then the coordinator's echo of the request; a stop with "training-completed"; a
// "training-error" ends the run with its text) and then runs two seconds of frames, so that
// what a start or a stop leaves due in its first frames is not counted as a frame of the
// session. Target: under 100 ns added. The figures are those of SetComparedCounters: the frames
// with the session ("session_*"), those without ("direct_*") and what the session adds
// ("added_*"); "lines" counts what the plug-in and the desk printed during the run.
//
// Read added_paired (the median, over the iterations, of the session block's median frame less
// that of the direct block after it): on a shared machine the speed drifts by more than the
// session's cost between runs, and the pairs cancel that drift.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/session_frame_rig.h"

namespace vorelix::bench {
namespace {

constexpr int kSprayBlockFrames = 1024;
constexpr std::int64_t kSprayBlocks = 256;
// A start is answered twice with "training-started": the module's state, then the coordinator's
// echo of the request.
constexpr SessionFrameModule kSpraySession{
    "Spray", "de_dust2", "desk start-training SprayControl de_dust2 \"sprayMode\":\"normal\"", 2};

std::unique_ptr<SessionFrameRig>& SprayRig() {
    static std::unique_ptr<SessionFrameRig> rig;
    return rig;
}

void SpraySessionFrame(benchmark::State& state) {
    RunSessionFrames(state, SprayRig(), kSpraySession, VORELIX_MM_PATH, kSprayBlockFrames,
                     kSprayBlocks);
}

BENCHMARK(SpraySessionFrame)
    ->Name("SpraySessionFrame/de_dust2")
    ->UseManualTime()
    ->Iterations(kSprayBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::SprayRig().reset(); });
}
