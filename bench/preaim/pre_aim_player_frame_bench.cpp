// What a ready Prefire training player adds to a server frame: the real vorelix_mm.so loaded into
// the simulated server on de_nuke, the desk stand-in connected and a human on CT.
//
// Each benchmark iteration starts Prefire from the desk ("start-training" PreAim on de_nuke with
// route 5, ramp_to_b, the pack's longest guide line on the map) and, untimed, runs frames until
// the module reports the human bound and ready (respawned, armed, counted in and set up on the
// route's start) and his guide line whole (no dot added for a frame); then it times a block of
// 1024 frames with the line's dots moving every second tick. It then stops the session
// ("stop-training"), runs two seconds of frames untimed, and times a block of 1024 frames on the
// same map with the player idle and no session. Every frame is timed by the real steady clock,
// so that both paths see the same machine load. Target: under 10 us added. The figures are
// those of SetComparedCounters: the frames with the ready player ("player_*"), those without
// ("direct_*") and what the player adds ("added_*"); "dots" is the line's dot count.
//
// No route of the pack holds 64 dots (the guide line spaces its dots 48 units apart and the
// longest route, ramp_to_b on de_nuke, makes 23), so the line measured is that one.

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

constexpr int kPlayerBlockFrames = 1024;
constexpr std::int64_t kPlayerBlocks = 64;
constexpr int kPlayerSettleFrames = 128;
// The entry takes a respawn and a three-second countdown; a few seconds more than that.
constexpr int kPlayerReadyFrames = 1024;
constexpr std::string_view kPlayerStartLine =
    R"(desk start-training PreAim de_nuke "targetId":"5","playerRule":5)";

// The real plug-in on de_nuke with the desk connected and a human on CT; Prefire started and
// stopped from the desk.
class PreAimPlayerFrameRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<PreAimPlayerFrameRig> Boot(std::string& error) {
        return BootRig<PreAimPlayerFrameRig>(&PreAimPlayerFrameRig::Setup, error);
    }

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() { sim_.Step(); }

    // Untimed: Prefire started, answered, and its player ready with his whole guide line (no
    // dot added for a frame). False with "Prefire did not start: ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        if (!sim_.Run(kPlayerStartLine, error) ||
            !AwaitAnswer("training-started", ++starts_, error)) {
            error = "Prefire did not start: " + error;
            return false;
        }
        std::string dots;
        for (int frame = 0; frame < kPlayerReadyFrames; ++frame) {
            Frame();
            std::string line;
            if (!sim_.Server().Host().ReadModule("PreAim", &line, error)) {
                error = "Prefire did not start: " + error;
                return false;
            }
            const std::string now = ModuleStatusWord(line, "guideDots");
            if (ModuleStatusWord(line, "playerReady") == "yes" && now != "0" && now == dots) {
                dots_ = std::stoull(now);
                return true;
            }
            dots = now;
        }
        error = "Prefire did not start: the player was not ready with a whole guide line";
        return false;
    }
    // Untimed: the session stopped from the desk, its "training-completed" received, then two
    // seconds of frames. False with "Prefire did not stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        if (!sim_.Run("desk stop-training", error) ||
            !AwaitAnswer("training-completed", ++stops_, error)) {
            error = "Prefire did not stop: " + error;
            return false;
        }
        for (int i = 0; i < kPlayerSettleFrames; ++i) {
            Frame();
        }
        return true;
    }

    std::uint64_t Dots() const noexcept { return dots_; }

  private:
    // Frames until the desk has received `count` envelopes named `name`; false with a sentence
    // when a "training-error" arrived first or the limit passed.
    bool AwaitAnswer(std::string_view name, std::size_t count, std::string& error) {
        return sim_.AwaitDeskAnswer(name, count, 0, error, [this] { Frame(); });
    }

    bool Setup(std::string& error) {
        return sim_.Open(VORELIX_MM_PATH, SimServerRig::ClockMover::kLoop, error) &&
               sim_.RunAll({"desk", "load", "allplugins", "map de_nuke", "connect A", "team 0 ct",
                            "spawn 0", "frames 128", "await plugin-connected"},
                           error);
    }

    SimServerRig sim_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    std::uint64_t dots_ = 0;
};

std::unique_ptr<PreAimPlayerFrameRig>& PlayerRig() {
    static std::unique_ptr<PreAimPlayerFrameRig> rig;
    return rig;
}

void PreAimReadyPlayerFrame(benchmark::State& state) {
    std::string error;
    if (PlayerRig() == nullptr) {
        PlayerRig() = PreAimPlayerFrameRig::Boot(error);
    }
    if (PlayerRig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    PreAimPlayerFrameRig& rig = *PlayerRig();
    if (!TimeSessionBlocks(state, rig, kPlayerBlockFrames, kPlayerBlocks, "player")) {
        return;
    }
    state.counters["dots"] = static_cast<double>(rig.Dots());
}

BENCHMARK(PreAimReadyPlayerFrame)
    ->Name("PreAimReadyPlayerFrame/de_nuke")
    ->UseManualTime()
    ->Iterations(kPlayerBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::PlayerRig().reset(); });
}
