// What a ready Sniper session's timers add to a server frame: the real vorelix_mm.so on the
// simulated server on de_mirage (SniperPlayerRig: the human brought in from the spectators to CT
// and ready on "connector_cross", frozen inside his spawn box), with the session's input drain
// (a tick task every second tick that takes the movement latch) and its probes scheduled and
// finding nothing to do, against the same map and player with the session stopped, where neither
// runs. His client sends no command in either block (`usercmd 0 none`): what each of his
// commands costs is the user-command benchmark's (vorelix_sniper_user_command_bench).
//
// Each benchmark iteration starts Sniper from the desk and, untimed, waits for the player ready;
// then it times a block of 1024 frames with the session, stops it ("stop-training", two seconds
// of frames, untimed) and times a block of 1024 frames without one. Every frame is timed by the
// real steady clock, so that both paths see the same machine load. His pawn stays in move type 6
// in both blocks (the rig holds it there without the session). Target: under 200 ns added. The
// figures are those of SetComparedCounters: the frames with the ready player ("player_*"), those
// without ("direct_*") and what the session adds ("added_*"); "lines" counts what the plug-in
// and the desk printed during the run.
//
// Read added_paired (the median, over the iterations, of the session block's median frame less
// that of the direct block after it): the pairs cancel the drift of a shared machine's speed
// between runs.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/plugin/frame_bench_support.h"
#include "bench/sniper/sniper_player_rig.h"

namespace vorelix::bench {
namespace {

constexpr int kPlayerBlockFrames = 1024;
constexpr std::int64_t kPlayerBlocks = 64;

// The rig's sessions with the player's client silent once he is ready the first time (the
// entry's respawn and countdown run with his commands, as a person's do).
class SilentPlayerRig {
  public:
    explicit SilentPlayerRig(std::unique_ptr<SniperPlayerRig> rig) : rig_(std::move(rig)) {}

    void Frame() { rig_->Frame(); }
    bool StartSession(std::string& error) {
        if (!rig_->StartSession(error)) {
            return false;
        }
        if (!silent_ && !rig_->Sim().Run("usercmd 0 none", error)) {
            return false;
        }
        silent_ = true;
        return true;
    }
    bool StopSession(std::string& error) { return rig_->StopSession(error); }
    std::size_t Lines() const { return rig_->Lines(); }

  private:
    std::unique_ptr<SniperPlayerRig> rig_;
    bool silent_ = false;
};

std::unique_ptr<SilentPlayerRig>& PlayerRig() {
    static std::unique_ptr<SilentPlayerRig> rig;
    return rig;
}

void SniperReadyPlayerFrame(benchmark::State& state) {
    if (!EnsureSniperRig(state, PlayerRig(), VORELIX_MM_PATH)) {
        return;
    }
    const std::size_t linesBefore = PlayerRig()->Lines();
    if (!TimeSessionBlocks(state, *PlayerRig(), kPlayerBlockFrames, kPlayerBlocks, "player")) {
        return;
    }
    state.counters["lines"] = static_cast<double>(PlayerRig()->Lines() - linesBefore);
}

BENCHMARK(SniperReadyPlayerFrame)
    ->Name("SniperReadyPlayerFrame/de_mirage")
    ->UseManualTime()
    ->Iterations(kPlayerBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::PlayerRig().reset(); });
}
