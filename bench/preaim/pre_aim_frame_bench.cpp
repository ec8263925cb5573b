// What a started Prefire session adds to a server frame: the real vorelix_mm.so loaded into the
// simulated server on de_inferno with the desk stand-in connected and no human in the game, so
// that no training player is bound and no bot is requested: the session alone (its player, line
// and bots have benchmarks of their own).
//
// Each benchmark iteration starts Prefire from the desk as a player's desktop does
// ("start-training" PreAim on de_inferno with "targetId":"2") and runs a block of 1024 frames
// with the session, then stops it ("stop-training") and runs a block of 1024 frames on the same
// map without one, every frame timed by the real steady clock, so that both paths see the same
// machine load. The start and the stop are outside the timed frames: each waits for the desk's
// answer ("training-started", "training-completed"; a "training-error" ends the run with its
// text) and then runs two seconds of frames, so that what a start or a stop leaves due in its
// first frames (the practice's progress line, the bot clean-ups) is not counted as a frame of
// the session. Target: under 50 ns added. The figures are those of SetComparedCounters: the
// frames with the session ("session_*"), those without ("direct_*") and what the session adds
// ("added_*"); "lines" counts what the plug-in and the desk printed during the run.
//
// Read added_paired (the median of the per-iteration differences of the two blocks' median
// frames), then added_p50 and added_trimmed. A few frames of a run (about one in ten thousand) take
// tens of milliseconds: the frame in which the link's heartbeat goes out after the desk's traffic
// of a start or a stop, whenever that falls, which is more often inside the session's block than
// inside the block after a stop. They are the link's, not Prefire's (a run without starts has
// none), and each one moves the plain means by microseconds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/session_frame_rig.h"

namespace vorelix::bench {
namespace {

constexpr int kBlockFrames = 1024;
constexpr std::int64_t kBlocks = 256;
constexpr SessionFrameModule kPreAimSession{
    "Prefire", "de_inferno", R"(desk start-training PreAim de_inferno "targetId":"2")", 1};

std::unique_ptr<SessionFrameRig>& Rig() {
    static std::unique_ptr<SessionFrameRig> rig;
    return rig;
}

void PreAimSessionFrame(benchmark::State& state) {
    RunSessionFrames(state, Rig(), kPreAimSession, VORELIX_MM_PATH, kBlockFrames, kBlocks);
}

BENCHMARK(PreAimSessionFrame)
    ->Name("PreAimSessionFrame/de_inferno")
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
