// What a started Sniper session adds to a server frame: the real vorelix_mm.so loaded into the
// simulated server on de_inferno with the desk stand-in connected and no human in the game, so
// that no training player enters and no bot is requested: the session alone, in round preparing
// with its scenario and path selected (the ready probe and the input drain come with the player's
// entry).
//
// Each benchmark iteration starts Sniper from the desk as a player's desktop does
// ("start-training" SniperTraining on de_inferno, no scene named) and runs a block of 1024
// frames with the session, then stops it ("stop-training") and runs a block of 1024 frames on the
// same map without one, every frame timed by the real steady clock, so that both paths see the
// same machine load. The start and the stop are outside the timed frames: each waits for the
// desk's answers (a start is answered twice with "training-started": the module's state, then the
// coordinator's echo of the request; a stop with "training-completed"; a "training-error" ends
// the run with its text) and then runs two seconds of frames, so that what a start or a stop
// leaves due in its first frames (the bot clean-ups and their settle) is not counted as a frame
// of the session. Target: under 50 ns added. The figures are those of SetComparedCounters: the
// frames with the session ("session_*"), those without ("direct_*") and what the session adds
// ("added_*"); "lines" counts what the plug-in and the desk printed during the run.
//
// Read added_paired (the median, over the iterations, of the session block's median frame less
// that of the direct block after it): on a shared machine the speed drifts by more than the
// session's cost between runs, and the pairs cancel the drift that moves added_p50 and
// added_trimmed. As with Prefire's frame benchmark, the rare frames of tens of milliseconds are
// the link's heartbeat after a start's or stop's traffic, not the session's.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/session_frame_rig.h"

namespace vorelix::bench {
namespace {

constexpr int kSniperBlockFrames = 1024;
constexpr std::int64_t kSniperBlocks = 256;
// A start is answered twice with "training-started": the module's state, then the coordinator's
// echo of the request.
constexpr SessionFrameModule kSniperSession{"Sniper", "de_inferno",
                                            "desk start-training SniperTraining de_inferno", 2};

std::unique_ptr<SessionFrameRig>& SniperRig() {
    static std::unique_ptr<SessionFrameRig> rig;
    return rig;
}

void SniperSessionFrame(benchmark::State& state) {
    RunSessionFrames(state, SniperRig(), kSniperSession, VORELIX_MM_PATH, kSniperBlockFrames,
                     kSniperBlocks);
}

BENCHMARK(SniperSessionFrame)
    ->Name("SniperSessionFrame/de_inferno")
    ->UseManualTime()
    ->Iterations(kSniperBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::SniperRig().reset(); });
}
