// What a frozen Sniper round adds to a server frame: the real vorelix_mm.so on the simulated
// server on de_mirage (SniperPlayerRig: the human brought in to CT on "connector_cross"), the
// target bot on its first point, the round frozen for its two seconds with the target hint's
// glow refreshed every tick, against the same round a moment later, ready and waiting for the
// player's first movement key (no glow, no refresh; the input drain and the probes run in both).
//
// Each benchmark iteration, untimed, starts Sniper from the desk (after stopping the last
// session) and runs frames until the module's round is frozen; then it times a block of 96
// frames of the freeze (which lasts 128), runs frames untimed until the round is ready and times
// a block of 96 frames of the ready round. Every frame is timed by the real steady clock. Target:
// under 2 µs added. The figures are those of SetComparedCounters: the frozen round's frames
// ("frozen_*"), the ready round's ("direct_*") and what the freeze adds ("added_*"); "lines"
// counts what the plug-in and the desk printed during the run.
//
// Read added_paired (the median, over the iterations, of the frozen block's median frame less
// that of the ready block after it).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bench/plugin/frame_bench_support.h"
#include "bench/sniper/sniper_player_rig.h"

namespace vorelix::bench {
namespace {

constexpr int kRoundBlockFrames = 96;
constexpr std::int64_t kRoundBlocks = 32;
// A bot request, its join, the probes and the freeze's start take a few seconds of frames.
constexpr int kRoundStateFrames = 2048;

// The rig's sessions switched between a fresh round's freeze and the same round ready.
class RoundRig {
  public:
    explicit RoundRig(std::unique_ptr<SniperPlayerRig> rig) : rig_(std::move(rig)) {}

    void Frame() { rig_->Frame(); }
    // The last session stopped, a new one started and run until its round is frozen.
    bool StartSession(std::string& error) {
        if (started_ && !rig_->StopSession(error)) {
            return false;
        }
        started_ = rig_->StartSession(error);
        return started_ && FramesUntilRound("frozen", error);
    }
    // The frozen round run until it is ready.
    bool StopSession(std::string& error) { return FramesUntilRound("ready", error); }
    std::size_t Lines() const { return rig_->Lines(); }

  private:
    bool FramesUntilRound(std::string_view round, std::string& error) {
        std::string line;
        for (int frame = 0; frame < kRoundStateFrames; ++frame) {
            if (!rig_->Sim().Server().Host().ReadModule("SniperTraining", &line, error)) {
                return false;
            }
            if (ModuleStatusWord(line, "round") == round) {
                return true;
            }
            Frame();
        }
        error = "the round was not " + std::string(round) + " within " +
                std::to_string(kRoundStateFrames) + " frames; the module said: " + line;
        return false;
    }

    std::unique_ptr<SniperPlayerRig> rig_;
    bool started_ = false;
};

std::unique_ptr<RoundRig>& Rig() {
    static std::unique_ptr<RoundRig> rig;
    return rig;
}

void SniperFrozenRoundFrame(benchmark::State& state) {
    if (!EnsureSniperRig(state, Rig(), VORELIX_MM_PATH)) {
        return;
    }
    const std::size_t linesBefore = Rig()->Lines();
    if (!TimeSessionBlocks(state, *Rig(), kRoundBlockFrames, kRoundBlocks, "frozen")) {
        return;
    }
    state.counters["lines"] = static_cast<double>(Rig()->Lines() - linesBefore);
}

BENCHMARK(SniperFrozenRoundFrame)
    ->Name("SniperFrozenRoundFrame/de_mirage")
    ->UseManualTime()
    ->Iterations(kRoundBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
