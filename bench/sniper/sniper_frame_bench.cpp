// What a started Sniper session adds to a server frame: the real vorelix_mm.so loaded into the
// simulated server on de_inferno with the desk stand-in connected and no human in the game, so
// that no training player enters and no bot is requested: the session alone, in round preparing
// with its scenario and path selected, its input drain and ready probe running.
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
// Read added_p50 and added_trimmed: as with Prefire's frame benchmark, the rare frames of tens of
// milliseconds are the link's heartbeat after a start's or stop's traffic, not the session's.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/sim_server_rig.h"

namespace vorelix::bench {
namespace {

constexpr int kSniperBlockFrames = 1024;
constexpr std::int64_t kSniperBlocks = 256;
// Two seconds of frames after each start and stop, untimed.
constexpr int kSniperSettleFrames = 128;
constexpr std::string_view kSniperStartLine = "desk start-training SniperTraining de_inferno";
// The "training-started" answers of one start.
constexpr std::size_t kSniperStartAnswers = 2;

// The real plug-in on de_inferno with the desk connected and no human; Sniper started and
// stopped from the desk.
class SniperFrameRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<SniperFrameRig> Boot(std::string& error) {
        return BootRig<SniperFrameRig>(&SniperFrameRig::Setup, error);
    }

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() { sim_.Step(); }

    // Untimed: Sniper started from the desk, both its "training-started" received, then the
    // settling frames. False with "Sniper did not start: ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run(kSniperStartLine, error)) {
            error = "Sniper did not start: " + error;
            return false;
        }
        startAnswers_ += kSniperStartAnswers;
        if (!AwaitAnswer("training-started", startAnswers_, errors, error)) {
            error = "Sniper did not start: " + error;
            return false;
        }
        Settle();
        return true;
    }
    // Untimed: the session stopped from the desk, its "training-completed" received, then the
    // settling frames. False with "Sniper did not stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run("desk stop-training", error)) {
            error = "Sniper did not stop: " + error;
            return false;
        }
        ++stops_;
        if (!AwaitAnswer("training-completed", stops_, errors, error)) {
            error = "Sniper did not stop: " + error;
            return false;
        }
        Settle();
        return true;
    }

    std::size_t Lines() const noexcept { return sim_.Lines(); }

  private:
    void Settle() {
        for (int i = 0; i < kSniperSettleFrames; ++i) {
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
    std::size_t startAnswers_ = 0;
    std::size_t stops_ = 0;
};

std::unique_ptr<SniperFrameRig>& SniperRig() {
    static std::unique_ptr<SniperFrameRig> rig;
    return rig;
}

void SniperSessionFrame(benchmark::State& state) {
    std::string error;
    if (SniperRig() == nullptr) {
        SniperRig() = SniperFrameRig::Boot(error);
    }
    if (SniperRig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    SniperFrameRig& rig = *SniperRig();
    const std::size_t linesBefore = rig.Lines();
    if (!TimeSessionBlocks(state, rig, kSniperBlockFrames, kSniperBlocks, "session")) {
        return;
    }
    state.counters["lines"] = static_cast<double>(rig.Lines() - linesBefore);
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
