// A busy server frame: the test-module plug-in loaded into the simulated server with ten players
// (eight humans, two bots, all spawned), the desk stand-in connected, a training session running
// for the human in slot 0, and the seven other humans each with the centre training menu open, so
// that every frame re-sends seven centre panels, drains eight humans' menu keys and runs ten
// players' user commands. (The equipment panel opens only for a server's one human; its frame
// cost has a benchmark of its own.)
//
// Each benchmark iteration runs a block of 64 frames of the game's own GameFrame, called
// directly (the function slot 19 of "Source2Server001" held before Load), and then a block of 64
// frames through slot 19 as the engine calls it, every frame timed alone by the real steady
// clock:
//   BusyFrame/loaded    slot 19 holds the plug-in's hook: the whole game-frame pipeline;
//   BusyFrame/unloaded  the same world after Unload: slot 19 holds the game's GameFrame again,
//                       so the two paths should match (what Unload leaves behind).
// Reported per frame, in nanoseconds (manual time: Time is the mean slot-19 frame):
//   slot_mean, slot_p50, slot_p99, slot_max        the frames through slot 19;
//   direct_mean, direct_p50, direct_p99, direct_max  the direct frames, the anchor;
//   slot_trimmed, direct_trimmed  the mean without each path's slowest 0.1% (preemptions);
//   added_mean, added_trimmed, added_p50, added_p99  slot minus direct;
//   lines       the plug-in's and the desk's lines during the run.
//
// Time: the process clock is a manual clock moved one tick (1/64 s) before every slot-19 frame,
// so the plug-in's timed work falls due as often as on a server. The direct frames step a clock
// that nobody reads, so both paths carry the same step. The panels the game hands its clients
// are recorded by the simulated engine; the records are dropped between blocks, outside the
// timing, as vorelix_sim drops them once printed.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/sim_server_rig.h"
#include "os/clock.h"
#include "sdk/game_abi.h"
#include "sdk/server_game.h"
#include "sim/program/client_output_lines.h"

namespace vorelix::bench {
namespace {

constexpr std::int64_t kTickNs = 1'000'000'000 / 64;
constexpr int kBlockFrames = 64;
constexpr std::int64_t kBlocks = 1 << 12;  // 262,144 frames of each path per run
constexpr int kHumans = 8;
constexpr int kBots = 2;

// The set-up, as vorelix_sim runs it: ten players spawned, seven centre menus opened, then the
// session started from the desk.
std::vector<std::string> SetUpScript() {
    std::vector<std::string> lines = {"desk", "load", "allplugins", "map de_dust2", "frames 16"};
    for (int slot = 0; slot < kHumans + kBots; ++slot) {
        const std::string number = std::to_string(slot);
        lines.push_back("connect P" + number + (slot < kHumans ? "" : " bot"));
        lines.push_back("team " + number + (slot % 2 == 0 ? " ct" : " t"));
        lines.push_back("spawn " + number);
    }
    lines.emplace_back("await plugin-connected");
    for (int slot = 1; slot < kHumans; ++slot) {
        lines.push_back("say " + std::to_string(slot) + " .menu");
    }
    for (const char* line : {"frames 2", "desk start-training PreAim de_dust2",
                             "await training-started", "frames 128"}) {
        lines.emplace_back(line);
    }
    return lines;
}

enum class Phase { kLoaded, kUnloaded };

class BusyRig {
  public:
    // The rig in `phase`, booted on first use; a rig that cannot reach that phase any more (it
    // was unloaded) is torn down and booted again. Null with a sentence in `error` when the
    // world could not be set up.
    static BusyRig* For(Phase phase, std::string& error) {
        std::unique_ptr<BusyRig>& rig = Current();
        if (rig != nullptr && phase == Phase::kLoaded && rig->unloaded_) {
            rig.reset();
        }
        if (rig == nullptr) {
            rig = BootRig<BusyRig>(&BusyRig::Setup, error);
            if (rig == nullptr) {
                return nullptr;
            }
        }
        if (phase == Phase::kUnloaded && !rig->unloaded_ && !rig->Unload(error)) {
            rig.reset();
            return nullptr;
        }
        return rig.get();
    }
    static void Release() { Current().reset(); }

    void DirectFrame() {
        unreadClock_.Advance(kTickNs);
        gameFrame_(server_, true, true, true);
    }
    void SlotFrame() {
        sim_.Clock().Advance(kTickNs);
        sdk::VirtualSlot<sdk::GameFrameFn>(server_, sdk::server_game_dll_slot::kGameFrame)(
            server_, true, true, true);
    }
    // Outside the timing: the panels of the frames run since are dropped.
    void DropRecords() { sim_.Engine().GameEvents().ClearRecords(); }

    std::size_t Lines() const noexcept { return sim_.Lines(); }
    // An empty text while the plug-in's frame is healthy and the panels are still up.
    std::string Health() {
        for (const std::string& line : sim_.Server().Host().Api().ConsoleLines()) {
            if (line.find("GameFrame exception") != std::string::npos) {
                return line;
            }
        }
        return "";
    }
    // The panels one slot-19 frame handed the clients; seven while the menus are open.
    std::size_t PanelsPerFrame() {
        DropRecords();
        SlotFrame();
        std::size_t panels = 0;
        for (const auto& event : sim_.Engine().GameEvents().ClientEvents()) {
            panels += event.name == sim::program::ClientOutputLines::kPanelEvent ? 1 : 0;
        }
        DropRecords();
        return panels;
    }

  private:
    static std::unique_ptr<BusyRig>& Current() {
        static std::unique_ptr<BusyRig> rig;
        return rig;
    }

    bool Setup(std::string& error) {
        server_ = sim_.Engine().Interface("Source2Server001");
        gameFrame_ =
            sdk::VirtualSlot<sdk::GameFrameFn>(server_, sdk::server_game_dll_slot::kGameFrame);
        if (!sim_.Open(VORELIX_MM_TEST_MODULES_PATH, SimServerRig::ClockMover::kLoop, error)) {
            return false;
        }
        for (const std::string& line : SetUpScript()) {
            if (!sim_.Run(line, error)) {
                return false;
            }
        }
        if (sdk::VirtualSlot<sdk::GameFrameFn>(server_, sdk::server_game_dll_slot::kGameFrame) ==
            gameFrame_) {
            error = "slot 19 is not hooked";
            return false;
        }
        if (const std::size_t panels = PanelsPerFrame(); panels != kHumans - 1) {
            error = "a frame sent " + std::to_string(panels) + " centre panels, not 7";
            return false;
        }
        return true;
    }

    bool Unload(std::string& error) {
        if (!sim_.Server().Host().Unload(error)) {
            return false;
        }
        unloaded_ = true;
        if (sdk::VirtualSlot<sdk::GameFrameFn>(server_, sdk::server_game_dll_slot::kGameFrame) !=
            gameFrame_) {
            error = "Unload left slot 19 hooked";
            return false;
        }
        return true;
    }

    os::ManualClock unreadClock_;
    SimServerRig sim_;
    void* server_ = nullptr;
    sdk::GameFrameFn gameFrame_ = nullptr;
    bool unloaded_ = false;
};

void BusyFrame(benchmark::State& state, Phase phase) {
    std::string error;
    BusyRig* const found = BusyRig::For(phase, error);
    if (found == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    BusyRig& rig = *found;
    const std::size_t linesBefore = rig.Lines();
    std::vector<std::int64_t> direct =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    std::vector<std::int64_t> slot = SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    for (auto _ : state) {
        TimeFrames(
            kBlockFrames, [&rig] { rig.DirectFrame(); }, direct);
        const std::int64_t block = TimeFrames(
            kBlockFrames, [&rig] { rig.SlotFrame(); }, slot);
        state.SetIterationTime(static_cast<double>(block) / kBlockFrames * 1e-9);
        state.PauseTiming();
        rig.DropRecords();
        state.ResumeTiming();
    }
    if (const std::string health = rig.Health(); !health.empty()) {
        state.SkipWithError(health.c_str());
        return;
    }
    SetComparedCounters(state, "slot", StatsOf(slot), StatsOf(direct));
    state.counters["lines"] = static_cast<double>(rig.Lines() - linesBefore);
}

BENCHMARK_CAPTURE(BusyFrame, loaded, Phase::kLoaded)
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(BusyFrame, unloaded, Phase::kUnloaded)
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::BusyRig::Release(); });
}
