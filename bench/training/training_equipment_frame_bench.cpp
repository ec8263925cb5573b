// What the open equipment panel adds to an idle server frame: the test-module plug-in loaded
// into the simulated server, a human on CT spawned, the desk stand-in connected and PreAim
// running for him, nobody doing anything.
//
// Each benchmark iteration opens the panel with the desktop's toggle (out of the timed frames:
// the hotkey comes over the link, and frames run until the panel has captured the player's
// input) and runs a block of 64 frames with it open, then toggles it closed the same way and
// runs a block of 64 frames without it, every frame timed by the real steady clock. While the
// panel is open, each frame's refresh checks the map, the session, the module, the player's
// life and his centre menu; the panel itself is not drawn again. Target under 500 ns added
// (about 0.1 us at the median and 0.17 us on average on the default build). The
// figures are those of SetComparedCounters: the frames with the panel ("open_*"), the closed
// ones ("direct_*") and what the panel adds ("added_*"); "lines" counts what the plug-in and
// the desk printed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "bench/training/test_modules_session.h"
#include "sim/server/sim_hud_layouts.h"

namespace vorelix::bench {
namespace {

constexpr int kBlockFrames = 64;
constexpr std::int64_t kBlocks = 1 << 10;

// PreAim running for the one human.
class PanelRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<PanelRig> Boot(std::string& error) {
        std::unique_ptr<TestModulesSession> session = TestModulesSession::Start("PreAim", error);
        if (session == nullptr) {
            return nullptr;
        }
        return std::make_unique<PanelRig>(std::move(session));
    }

    explicit PanelRig(std::unique_ptr<TestModulesSession> session) : session_(std::move(session)) {}

    void Frame() { session_->Frame(); }
    // Untimed: the desktop's toggle, then frames until the panel has switched the player's
    // input capture to `open`.
    bool Toggle(bool open, std::string& error) {
        sim::server::SimHudLayouts& layouts = session_->Engine().HudLayouts();
        // The block before left the panel as it was: an input capture switched meanwhile means
        // the panel closed by itself.
        for (const sim::server::HudLayoutCall& call : layouts.Calls()) {
            if (call.kind == sim::server::HudLayoutCallKind::kInputCapture) {
                error = "the panel closed during the frames";
                return false;
            }
        }
        layouts.ClearRecords();
        if (!session_->Run("desk training-hotkey-action training.equipmentMenuToggle", error)) {
            return false;
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            for (const sim::server::HudLayoutCall& call : layouts.Calls()) {
                if (call.kind == sim::server::HudLayoutCallKind::kInputCapture && call.on == open) {
                    layouts.ClearRecords();
                    return true;
                }
            }
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        error = open ? "the panel did not open" : "the panel did not close";
        return false;
    }
    std::size_t Lines() const noexcept { return session_->Lines(); }

  private:
    std::unique_ptr<TestModulesSession> session_;
};

std::unique_ptr<PanelRig>& Rig() {
    static std::unique_ptr<PanelRig> rig;
    return rig;
}

void PanelFrame(benchmark::State& state) {
    std::string error;
    if (Rig() == nullptr) {
        Rig() = PanelRig::Boot(error);
    }
    if (Rig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    PanelRig& rig = *Rig();
    const std::size_t linesBefore = rig.Lines();
    std::vector<std::int64_t> open = SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    std::vector<std::int64_t> closed =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    TimeSwitchedBlocks(
        state, kBlockFrames, [&rig] { rig.Frame(); },
        [&rig](std::string& failure) { return rig.Toggle(true, failure); },
        [&rig](std::string& failure) { return rig.Toggle(false, failure); }, open, closed, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetComparedCounters(state, "open", StatsOf(open), StatsOf(closed));
    state.counters["lines"] = static_cast<double>(rig.Lines() - linesBefore);
}

BENCHMARK(PanelFrame)
    ->Name("EquipmentPanelFrame/idle")
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
