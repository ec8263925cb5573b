// What the Sniper target's sight check adds to a server frame of its walk: the real vorelix_mm.so
// on the simulated server on de_mirage with a local scene from the desktop's scene folder (the
// plug-in's configuration names a scene folder written for the run): the player "Ann" on CT on
// (0 0 0), the target walking a duel point path from (1000 0 0) towards him to (500 0 0), and a
// world box standing between them (x 200 to 220). With "trace" on ("hall_duel") the path mover
// asks the module every tick whether the target sees the player (its eye trace, then its chest
// trace, both stopped by the box), so the target walks on instead of stopping to duel; with
// "trace" off ("hall_walk", the same path otherwise) it only walks.
//
// Each benchmark iteration, untimed, stops the last session, starts Sniper from the desk on
// hall_duel, runs frames until the round is ready, presses forward (the countdown) and runs frames
// until the round is active: the target walks. It times a block of 64 frames of the walk, then
// does the same on hall_walk and times a block of 64 frames of the same walk without the check.
// A block is refused when the target reached its duel point (the desk heard "Target reached the
// duel point") before it ended: every timed frame is a frame of the walk. Every frame is timed by
// the real steady clock. Target: under 4 µs added. The figures are those of SetComparedCounters:
// the frames with the check ("traced_*"), those without ("direct_*") and what the check adds
// ("added_*"); "lines" counts what the plug-in and the desk printed during the run.
//
// Read added_paired (the median, over the iterations, of the traced block's median frame less that
// of the untraced block after it).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/sim_server_rig.h"

namespace vorelix::bench {
namespace {

constexpr int kWalkBlockFrames = 64;
constexpr std::int64_t kWalkBlocks = 32;
// A bot request, its join, the probes, the freeze and the countdown take a few seconds of frames.
constexpr int kRoundStateFrames = 2048;

constexpr std::string_view kTracedStart =
    R"(desk start-training SniperTraining de_mirage "scenarioSource":"local" "scenarioId":"hall_duel")";
constexpr std::string_view kUntracedStart =
    R"(desk start-training SniperTraining de_mirage "scenarioSource":"local" "scenarioId":"hall_walk")";
// One scene file a scenario, named by its id; the two differ in their ids and names and in
// "trace" alone.
constexpr std::string_view kTracedScene =
    R"({"map":"de_mirage","scenarios":[)"
    R"({"id":"hall_duel","name":"Hall Duel","playerSpawn":"setpos 0 0 0;setang 0 0 0",)"
    R"("paths":[{"id":"hall","name":"Hall","mode":"duel","trace":true,"weapon":"weapon_ak47",)"
    R"("points":["setpos 1000 0 0;setang 0 180 0","setpos 500 0 0;setang 0 180 0"]}]}]})";
constexpr std::string_view kUntracedScene =
    R"({"map":"de_mirage","scenarios":[)"
    R"({"id":"hall_walk","name":"Hall Walk","playerSpawn":"setpos 0 0 0;setang 0 0 0",)"
    R"("paths":[{"id":"hall","name":"Hall","mode":"duel","trace":false,"weapon":"weapon_ak47",)"
    R"("points":["setpos 1000 0 0;setang 0 180 0","setpos 500 0 0;setang 0 180 0"]}]}]})";
// Between the player and the whole path: both sight traces end on it.
constexpr std::string_view kWall = "box 200 -100 -100 220 100 200";
constexpr std::string_view kDuelReached = "Target reached the duel point";

// The plug-in with the scene folder in its configuration, Sniper started on one scenario or the
// other and taken to the walk; one server frame as the timed step.
class WalkRig {
  public:
    WalkRig() = default;
    ~WalkRig() {
        std::error_code ignored;
        std::filesystem::remove_all(scenes_, ignored);
    }
    WalkRig(const WalkRig&) = delete;
    WalkRig& operator=(const WalkRig&) = delete;

    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<WalkRig> Boot(std::string_view plugin, std::string& error) {
        return BootRig<WalkRig>(
            [plugin](WalkRig& rig, std::string& failure) { return rig.Setup(plugin, failure); },
            error);
    }

    // One server frame, a tick of the process clock first (the loop moves it).
    void Frame() { sim_.Step(); }

    // The walk of the traced path; "Sniper did not walk: ..." in `error` otherwise.
    bool StartSession(std::string& error) { return Walk(kTracedStart, error); }
    // The walk of the untraced path.
    bool StopSession(std::string& error) { return Walk(kUntracedStart, error); }

    // Whether the target was still short of its duel point when the block just timed ended;
    // false with a sentence in `error` otherwise.
    bool BlockWalked(std::string& error) {
        if (DuelsStarted() == duels_) {
            return true;
        }
        error = "Sniper did not walk: the target reached its duel point within a block of " +
                std::to_string(kWalkBlockFrames) + " frames";
        return false;
    }

    std::size_t Lines() const noexcept { return sim_.Lines(); }

  private:
    bool Setup(std::string_view plugin, std::string& error) {
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-sniper-walk-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scenes_);
        const std::filesystem::path folder = scenes_ / "sniper" / "de_mirage";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "hall_duel.json") << kTracedScene;
        std::ofstream(folder / "hall_walk.json") << kUntracedScene;
        if (!sim_.Open(std::string(plugin), SimServerRig::ClockMover::kLoop, error) ||
            !sim_.Run("desk", error) || !NameSceneFolder(error)) {
            return false;
        }
        return sim_.RunAll({"load", "allplugins", "map de_mirage", "frames 128", "connect Ann",
                            "team 0 ct", "spawn 0", "frames 2", "await plugin-connected", kWall},
                           error);
    }

    // The desktop's configuration, written by the desk, given the scene folder before the load.
    bool NameSceneFolder(std::string& error) {
        const auto& install = sim_.Server().Install();
        std::ifstream in(install.ConfigPath());
        std::ostringstream read;
        read << in.rdbuf();
        std::string config = read.str();
        const std::string none = "\"sceneDataDir\": null";
        const std::size_t at = config.find(none);
        if (at == std::string::npos) {
            error = "the desk's configuration has no " + none;
            return false;
        }
        config.replace(at, none.size(), "\"sceneDataDir\": \"" + scenes_.string() + "\"");
        return install.WriteConfig(config, error);
    }

    // The timed block, if any, checked to have been all walk; the last session stopped; `start`
    // run and taken to the active round.
    bool Walk(std::string_view start, std::string& error) {
        if (!BlockWalked(error)) {
            return false;
        }
        if (started_ && !Stop(error)) {
            return false;
        }
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run(start, error)) {
            return Failed(error);
        }
        starts_ += 2;
        started_ = true;
        if (!sim_.AwaitDeskAnswer("training-started", starts_, errors, error,
                                  [this] { Frame(); }) ||
            !FramesUntilRound("ready", error) || !sim_.Run("buttons 0 0x8", error) ||
            !FramesUntilRound("countdown", error) || !sim_.Run("buttons 0 0x0", error) ||
            !FramesUntilRound("active", error)) {
            return Failed(error);
        }
        duels_ = DuelsStarted();
        return true;
    }

    bool Stop(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run("desk stop-training", error)) {
            return Failed(error);
        }
        ++stops_;
        return sim_.AwaitDeskAnswer("training-completed", stops_, errors, error, [this] {
            Frame();
        }) || Failed(error);
    }

    bool FramesUntilRound(std::string_view round, std::string& error) {
        std::string line;
        for (int frame = 0; frame < kRoundStateFrames; ++frame) {
            if (!sim_.Server().Host().ReadModule("SniperTraining", &line, error)) {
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

    // The desk's progress lines that said the target reached its duel point.
    std::size_t DuelsStarted() {
        std::size_t count = 0;
        for (const sim::desk::DeskEvent& event : sim_.Desk().Events()) {
            if (event.kind == sim::desk::DeskEventKind::kText &&
                event.text.find("\"name\":\"training-progress\"") != std::string::npos &&
                event.text.find(kDuelReached) != std::string::npos) {
                ++count;
            }
        }
        return count;
    }

    static bool Failed(std::string& error) {
        error = "Sniper did not walk: " + error;
        return false;
    }

    SimServerRig sim_;
    std::filesystem::path scenes_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    std::size_t duels_ = 0;
    bool started_ = false;
};

std::unique_ptr<WalkRig>& Rig() {
    static std::unique_ptr<WalkRig> rig;
    return rig;
}

void SniperWalkFrame(benchmark::State& state) {
    std::string error;
    if (Rig() == nullptr) {
        Rig() = WalkRig::Boot(VORELIX_MM_PATH, error);
        if (Rig() == nullptr) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const std::size_t linesBefore = Rig()->Lines();
    if (!TimeSessionBlocks(state, *Rig(), kWalkBlockFrames, kWalkBlocks, "traced")) {
        return;
    }
    // The last block has no switch after it to check it.
    if (!Rig()->BlockWalked(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.counters["lines"] = static_cast<double>(Rig()->Lines() - linesBefore);
}

BENCHMARK(SniperWalkFrame)
    ->Name("SniperWalkFrame/de_mirage")
    ->UseManualTime()
    ->Iterations(kWalkBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
