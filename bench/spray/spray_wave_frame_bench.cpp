// What a Spray wave's walking bots add to a server frame: the real vorelix_mm.so on the simulated
// server on de_dust2 with the desk stand-in connected and one human on CT, Spray started from the
// desk in mode advanced on the scenario pit_corner. Its three bots are asked for on T, armed and
// hidden at their hide poses; the player's movement key starts the one-second countdown, then the
// wave, in which the first two bots walk out to their peek poses at once by their own commands
// (the training player is bound, so each bot's slot mover writes its user commands: the path
// mover's tick, the bot command override's rows and the game's own RunCommand of a walking bot),
// while the third waits hidden for a kill. No mode walks three at once: normal places its bots on
// their peeks (nothing walks), novice, beginner, advanced and expert walk the first two (novice
// has two targets), transfer walks one after another.
//
// Each benchmark iteration, untimed, stops the last session, starts Spray, runs frames until the
// module says flow=Ready with managed=3 ready=3, presses forward (the countdown), releases it and
// runs frames until the wave is active with moving=2. It times a block of 16 frames of the walk,
// then, untimed, runs frames until both bots stand on their peeks (moving=0, atPeek=2) and times a
// block of 16 frames of the same wave with the bots idle: the same session, the same bots bound,
// their shooting gate open, only no walk. The walk of pit_corner (some 90 units at a rifle's
// speed) lasts well under a second (the "walk_frames" counter: the frames from the wave's start to
// the last bot's arrival, in the last iteration), hence the short blocks and many iterations. A
// walk block is refused when a bot arrived before it ended, an idle block when the wave did not
// hold (flow=WaveActive, atPeek=2) until it ended: every timed frame is one of its kind. Every
// frame is timed by the real steady clock. Target: under 10 µs added. The figures are those of
// SetComparedCounters: the frames of the walk ("walking_*"), those of the standing bots
// ("direct_*") and what the walk adds ("added_*"); "lines" counts what the plug-in and the desk
// printed during the run.
//
// Read added_paired (the median, over the iterations, of the walk block's median frame less that
// of the idle block after it): the pairs cancel the drift of a shared machine's speed between
// runs.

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

constexpr int kSprayWaveBlockFrames = 16;
constexpr std::int64_t kSprayWaveBlocks = 64;
// Three bots asked for one at a time, armed and hidden, then the player's preparation: ten
// seconds of frames and more.
constexpr int kSprayWaveStateFrames = 2048;
// Two seconds of frames after each stop, untimed: the bots kicked.
constexpr int kSprayWaveSettleFrames = 128;
constexpr std::string_view kSprayWaveStart =
    R"(desk start-training SprayControl de_dust2 "sprayMode":"advanced" "scenarioId":"pit_corner")";
// A start is answered twice with "training-started": the module's state, then the
// coordinator's echo of the request.
constexpr std::size_t kSprayWaveStartAnswers = 2;
// The bots that walk at once in advanced: the first two.
constexpr std::string_view kSprayWaveWalkers = "2";

// The plug-in with the human on CT; Spray started on pit_corner and taken to the walk of its wave,
// or on to its bots standing on their peeks; one server frame as the timed step.
class SprayWaveRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<SprayWaveRig> Boot(std::string_view plugin, std::string& error) {
        return BootRig<SprayWaveRig>(
            [plugin](SprayWaveRig& rig, std::string& failure) {
                return rig.Setup(plugin, failure);
            },
            error);
    }

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() {
        sim_.Step();
        ++waveFrames_;
    }

    // The idle block before, if any, checked; the last session stopped; Spray started and taken
    // to its wave's walk. "Spray did not walk: ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        if (started_ && (!BlockIdled(error) || !Stop(error))) {
            return Failed(error);
        }
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run(kSprayWaveStart, error)) {
            return Failed(error);
        }
        starts_ += kSprayWaveStartAnswers;
        started_ = true;
        if (!sim_.AwaitDeskAnswer("training-started", starts_, errors, error,
                                  [this] { Frame(); }) ||
            !FramesUntilModule(
                [](const std::string& line) {
                    return ModuleStatusWord(line, "flow") == "Ready" &&
                           ModuleStatusWord(line, "managed") == "3" &&
                           ModuleStatusWord(line, "ready") == "3";
                },
                "flow=Ready managed=3 ready=3", error) ||
            !sim_.Run("buttons 0 0x8", error) ||
            !FramesUntilModule(
                [](const std::string& line) {
                    return ModuleStatusWord(line, "flow") == "Countdown";
                },
                "flow=Countdown", error) ||
            !sim_.Run("buttons 0 0", error)) {
            return Failed(error);
        }
        if (!FramesUntilModule(
                [](const std::string& line) {
                    return ModuleStatusWord(line, "flow") == "WaveActive" &&
                           ModuleStatusWord(line, "moving") == kSprayWaveWalkers;
                },
                "flow=WaveActive moving=2", error)) {
            return Failed(error);
        }
        // The bots walk by their own commands only for a bound training player.
        std::string line;
        if (!ReadLine(line, error)) {
            return Failed(error);
        }
        if (ModuleStatusWord(line, "player") != "0") {
            error = "the wave has no training player bound; the module said: " + line;
            return Failed(error);
        }
        waveFrames_ = 0;
        return true;
    }

    // The walk block checked to have been all walk; frames until both bots stand on their peeks.
    bool StopSession(std::string& error) {
        std::string line;
        if (!ReadLine(line, error)) {
            return Failed(error);
        }
        if (ModuleStatusWord(line, "flow") != "WaveActive" ||
            ModuleStatusWord(line, "moving") != kSprayWaveWalkers) {
            error = "the walk did not last a block of " + std::to_string(kSprayWaveBlockFrames) +
                    " frames; the module said: " + line;
            return Failed(error);
        }
        if (!FramesUntilModule(
                [](const std::string& status) {
                    return ModuleStatusWord(status, "flow") == "WaveActive" &&
                           ModuleStatusWord(status, "moving") == "0" &&
                           ModuleStatusWord(status, "atPeek") == kSprayWaveWalkers;
                },
                "flow=WaveActive moving=0 atPeek=2", error)) {
            return Failed(error);
        }
        walkFrames_ = waveFrames_;
        return true;
    }

    // Whether the wave held, its two bots standing on their peeks, until the idle block just timed
    // ended; false with a sentence in `error` otherwise.
    bool BlockIdled(std::string& error) {
        std::string line;
        if (!ReadLine(line, error)) {
            return false;
        }
        if (ModuleStatusWord(line, "flow") == "WaveActive" &&
            ModuleStatusWord(line, "moving") == "0" &&
            ModuleStatusWord(line, "atPeek") == kSprayWaveWalkers) {
            return true;
        }
        error = "the bots did not stand through a block of " +
                std::to_string(kSprayWaveBlockFrames) + " frames; the module said: " + line;
        return false;
    }

    // The frames from the last wave's start to its last walker's arrival.
    int WalkFrames() const noexcept { return walkFrames_; }
    std::size_t Lines() const noexcept { return sim_.Lines(); }

  private:
    bool Setup(std::string_view plugin, std::string& error) {
        return sim_.Open(std::string(plugin), SimServerRig::ClockMover::kLoop, error) &&
               sim_.RunAll({"desk", "load", "allplugins", "map de_dust2", "connect A", "team 0 ct",
                            "spawn 0", "frames 128", "await plugin-connected"},
                           error);
    }

    bool Stop(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run("desk stop-training", error)) {
            return false;
        }
        ++stops_;
        if (!sim_.AwaitDeskAnswer("training-completed", stops_, errors, error,
                                  [this] { Frame(); })) {
            return false;
        }
        for (int frame = 0; frame < kSprayWaveSettleFrames; ++frame) {
            Frame();
        }
        return true;
    }

    bool ReadLine(std::string& line, std::string& error) {
        return sim_.Server().Host().ReadModule("SprayControl", &line, error);
    }

    // Frames until the module's line satisfies `done`; false with `wanted` and the line in
    // `error` when kSprayWaveStateFrames passed first.
    template <class Done>
    bool FramesUntilModule(Done&& done, std::string_view wanted, std::string& error) {
        std::string line;
        for (int frame = 0; frame < kSprayWaveStateFrames; ++frame) {
            if (!ReadLine(line, error)) {
                return false;
            }
            if (done(line)) {
                return true;
            }
            Frame();
        }
        error = "the module did not reach " + std::string(wanted) + " within " +
                std::to_string(kSprayWaveStateFrames) + " frames; it said: " + line;
        return false;
    }

    static bool Failed(std::string& error) {
        error = "Spray did not walk: " + error;
        return false;
    }

    SimServerRig sim_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    bool started_ = false;
    int waveFrames_ = 0;
    int walkFrames_ = 0;
};

std::unique_ptr<SprayWaveRig>& SprayWaveBenchRig() {
    static std::unique_ptr<SprayWaveRig> rig;
    return rig;
}

void SprayWaveFrame(benchmark::State& state) {
    std::string error;
    if (SprayWaveBenchRig() == nullptr) {
        SprayWaveBenchRig() = SprayWaveRig::Boot(VORELIX_MM_PATH, error);
        if (SprayWaveBenchRig() == nullptr) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    SprayWaveRig& rig = *SprayWaveBenchRig();
    const std::size_t linesBefore = rig.Lines();
    if (!TimeSessionBlocks(state, rig, kSprayWaveBlockFrames, kSprayWaveBlocks, "walking")) {
        return;
    }
    // The last idle block has no start after it to check it.
    if (!rig.BlockIdled(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["walk_frames"] = static_cast<double>(rig.WalkFrames());
    state.counters["lines"] = static_cast<double>(rig.Lines() - linesBefore);
}

BENCHMARK(SprayWaveFrame)
    ->Name("SprayWaveFrame/de_dust2")
    ->UseManualTime()
    ->Iterations(kSprayWaveBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::SprayWaveBenchRig().reset(); });
}
