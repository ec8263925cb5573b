// What a fence adds to a server frame: the test-module plug-in loaded into the simulated server,
// a human on CT spawned, the desk stand-in connected and SniperTraining running for him. He holds
// forward (0x8) with his view east, so every frame carries one of his commands through the
// user-command observer to the module.
//
// Each benchmark iteration places him just inside the boundary's east edge and runs a block of
// 64 frames with the boundary standing, then clears it (out of the timed frames), places him
// again and runs a block of 64 frames without one, every frame timed by the real steady clock:
//   polygon   a 16-point polygon of radius 300 round the origin: each command's move input and
//             velocity trimmed along its edge (ConstrainPlayer's polygon branch), target under
//             3 us added (about 2.4 us at the median on the default build);
//   box       a box of half extent 300 with its four blockers: the box clamps, target under
//             1.5 us added (about 1.25 us).
// The direct frames are the same frames with the player walking free. The figures are those of
// SetComparedCounters: the fenced frames ("fenced_*"), the free ones ("direct_*") and what the
// fence adds ("added_*"); "lines" counts what the plug-in and the desk printed.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "bench/training/test_modules_session.h"

namespace vorelix::bench {
namespace {

constexpr int kBlockFrames = 64;
constexpr std::int64_t kBlocks = 1 << 11;
// Four units inside the east edge, looking east.
constexpr std::string_view kPlace = "setpos 0 296 0 0 0 0 0";

enum class Fence { kPolygon, kBox };

// "polygon fence X,Y,Z ..." with 16 points on a circle of 300.
std::string PolygonLine() {
    std::string line = "cmd server vorelix_test_boundary polygon fence";
    constexpr int kPoints = 16;
    for (int i = 0; i < kPoints; ++i) {
        const double angle = 2.0 * 3.14159265358979323846 * i / kPoints;
        char point[64];
        std::snprintf(point, sizeof point, " %.2f,%.2f,0", 300.0 * std::cos(angle),
                      300.0 * std::sin(angle));
        line += point;
    }
    return line;
}

// SniperTraining running, the player holding forward.
class FenceRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<FenceRig> Boot(std::string& error) {
        std::unique_ptr<TestModulesSession> session =
            TestModulesSession::Start("SniperTraining", error);
        if (session == nullptr || !session->Run("buttons 0 0x8", error)) {
            return nullptr;
        }
        return std::make_unique<FenceRig>(std::move(session));
    }

    explicit FenceRig(std::unique_ptr<TestModulesSession> session) : session_(std::move(session)) {}

    void Frame() { session_->Frame(); }
    // Untimed: the player placed at the start, with or without the fence.
    bool Prepare(const std::string& boundary, std::string& error) {
        return session_->Run(boundary, error) && session_->Run(kPlace, error);
    }
    std::size_t Lines() const noexcept { return session_->Lines(); }

  private:
    std::unique_ptr<TestModulesSession> session_;
};

std::unique_ptr<FenceRig>& Rig() {
    static std::unique_ptr<FenceRig> rig;
    return rig;
}

void FencedFrame(benchmark::State& state, Fence fence) {
    std::string error;
    if (Rig() == nullptr) {
        Rig() = FenceRig::Boot(error);
    }
    if (Rig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    FenceRig& rig = *Rig();
    const std::string boundary = fence == Fence::kPolygon
                                     ? PolygonLine()
                                     : "cmd server vorelix_test_boundary box fence 0 0 0 300";
    const std::string clear = "cmd server vorelix_test_boundary clear fence";
    const std::size_t linesBefore = rig.Lines();
    std::vector<std::int64_t> fenced =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    std::vector<std::int64_t> direct =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    TimeSwitchedBlocks(
        state, kBlockFrames, [&rig] { rig.Frame(); },
        [&](std::string& failure) { return rig.Prepare(boundary, failure); },
        [&](std::string& failure) { return rig.Prepare(clear, failure); }, fenced, direct, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetComparedCounters(state, "fenced", StatsOf(fenced), StatsOf(direct));
    state.counters["lines"] = static_cast<double>(rig.Lines() - linesBefore);
}

BENCHMARK_CAPTURE(FencedFrame, polygon16, Fence::kPolygon)
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(FencedFrame, box_with_blockers, Fence::kBox)
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
