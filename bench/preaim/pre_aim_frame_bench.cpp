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
// Read added_p50 and added_trimmed. A few frames of a run (about one in ten thousand) take tens
// of milliseconds: the frame in which the link's heartbeat goes out after the desk's traffic of
// a start or a stop, whenever that falls, which is more often inside the session's block than
// inside the block after a stop. They are the link's, not Prefire's (a run without starts has
// none), and each one moves the plain means by microseconds.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/sim_server_rig.h"

namespace vorelix::bench {
namespace {

constexpr int kBlockFrames = 1024;
constexpr std::int64_t kBlocks = 256;
// Two seconds of frames after each start and stop, untimed.
constexpr int kSettleFrames = 128;
constexpr std::string_view kStartLine = R"(desk start-training PreAim de_inferno "targetId":"2")";

// The real plug-in on de_inferno with the desk connected and a human on CT; Prefire started and
// stopped from the desk.
class PreAimFrameRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<PreAimFrameRig> Boot(std::string& error) {
        return BootRig<PreAimFrameRig>(&PreAimFrameRig::Setup, error);
    }

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() { sim_.Step(); }

    // Untimed: Prefire started from the desk, its "training-started" received, then the settling
    // frames. False with "Prefire did not start: ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run(kStartLine, error)) {
            error = "Prefire did not start: " + error;
            return false;
        }
        ++starts_;
        if (!AwaitAnswer("training-started", starts_, errors, error)) {
            error = "Prefire did not start: " + error;
            return false;
        }
        Settle();
        return true;
    }
    // Untimed: the session stopped from the desk, its "training-completed" received, then the
    // settling frames. False with "Prefire did not stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run("desk stop-training", error)) {
            error = "Prefire did not stop: " + error;
            return false;
        }
        ++stops_;
        if (!AwaitAnswer("training-completed", stops_, errors, error)) {
            error = "Prefire did not stop: " + error;
            return false;
        }
        Settle();
        return true;
    }

    std::size_t Lines() const noexcept { return sim_.Lines(); }

  private:
    void Settle() {
        for (int i = 0; i < kSettleFrames; ++i) {
            Frame();
        }
    }

    bool AwaitAnswer(std::string_view name, std::size_t count, std::size_t errors_before,
                     std::string& error) {
        return sim_.AwaitDeskAnswer(name, count, errors_before, error, [this] { Frame(); });
    }

    bool Setup(std::string& error) {
        return sim_.Open(VORELIX_MM_PATH, SimServerRig::ClockMover::kLoop, error) &&
               sim_.RunAll({"desk", "load", "allplugins", "map de_inferno", "frames 128",
                            "await plugin-connected"},
                           error);
    }

    SimServerRig sim_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
};

std::unique_ptr<PreAimFrameRig>& Rig() {
    static std::unique_ptr<PreAimFrameRig> rig;
    return rig;
}

void PreAimSessionFrame(benchmark::State& state) {
    std::string error;
    if (Rig() == nullptr) {
        Rig() = PreAimFrameRig::Boot(error);
    }
    if (Rig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    PreAimFrameRig& rig = *Rig();
    const std::size_t linesBefore = rig.Lines();
    if (!TimeSessionBlocks(state, rig, kBlockFrames, kBlocks, "session")) {
        return;
    }
    state.counters["lines"] = static_cast<double>(rig.Lines() - linesBefore);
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
