// The usage tick's cost inside a server frame: the test-module plug-in loaded into the simulated
// server, a human on T spawned, the desk stand-in connected with the account boundary enabled,
// and a training session running for that player, so that every usage tick counts time (the
// activity decision, the tracker's SetActive, the flush rule with a fresh link status).
//
// Each benchmark iteration runs a block of 64 idle frames and then a block of 64 usage frames,
// every frame timed by the real steady clock:
//   idle frame   the clock does not move: the wall-clock scheduler finds nothing due (the
//                step of the clock, a few nanoseconds, is left out of this frame);
//   usage frame  the clock moves one second first, so the 1 s usage tick is due in every frame.
// A second per frame also brings the plug-in's other timed work due as often as the seconds
// pass: the Steam user-data sync every 5 s (each player's name and score handed to Steam; after
// the first pass it asks the operating system nothing about memory) and the usage flush every
// 30 s (it sends the open record). On a server those fall in other frames than the usage tick's,
// so the figures compare medians:
//   Time         the mean usage frame (manual time: usage block / 64), everything included;
//   idle_ns      the median idle frame, the anchor;
//   usage_ns     the median usage frame;
//   tick_ns      usage_ns - idle_ns: what the usage tick adds to the frame it runs in (target:
//                under 2 us);
//   usage_mean_ns  the mean usage frame, with the 5 s and 30 s work spread over it;
//   lines        lines the plug-in and the desk printed during the run (the desk prints each
//                usage record it receives).
// On a server the tick runs once a second, in one frame of 64.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "bench/plugin/sim_server_rig.h"

namespace vorelix::bench {
namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr int kBlockFrames = 64;
// A million usage frames: as many virtual seconds, so the open record counts about 12 days.
constexpr std::int64_t kBlocks = 1 << 14;

class UsageRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<UsageRig> Boot(std::string& error) {
        return BootRig<UsageRig>(&UsageRig::Setup, error);
    }

    void IdleFrame() { sim_.Step(); }
    void UsageFrame() {
        sim_.Clock().Advance(kSecondNs);
        sim_.Step();
    }
    std::size_t Lines() const noexcept { return sim_.Lines(); }

  private:
    // A tick of time, then a frame.
    void TickFrame() {
        sim_.Clock().Advance(kSecondNs / 64);
        sim_.Step();
    }

    bool Setup(std::string& error) {
        // The loop leaves the clock alone: the frames move it themselves.
        if (!sim_.Open(VORELIX_MM_TEST_MODULES_PATH, SimServerRig::ClockMover::kFrames, error) ||
            !sim_.RunAll({"desk", "load", "allplugins", "map de_dust2", "connect alice", "team 0 t",
                          "spawn 0", "frames 128"},
                         error)) {
            return false;
        }
        const auto frame = [this] { TickFrame(); };
        if (!sim_.FramesUntil([this] { return !sim_.Desk().Events().empty(); }, frame)) {
            error = "the link did not connect";
            return false;
        }
        sim_.Desk().SendText(R"({"name":"training-usage-account-boundary","uuid":"bench-1",)"
                             R"("payload":{"enabled":true,"accountScope":"bench-account"}})");
        sim_.Desk().SendText(R"({"name":"start-training","uuid":"bench-2",)"
                             R"("payload":{"module":"PreAim","map":"de_dust2"}})");
        if (!sim_.FramesUntil([this] { return sim_.DeskReceived("training-started"); }, frame)) {
            error = "the training session did not start";
            return false;
        }
        // Until the first usage record reaches the desk, time is not being counted.
        if (!sim_.FramesUntil(
                [this] {
                    sim_.Clock().Advance(kSecondNs);
                    return sim_.DeskReceived("training-usage");
                },
                frame)) {
            error = "no usage record arrived";
            return false;
        }
        return true;
    }

    SimServerRig sim_;
};

std::unique_ptr<UsageRig>& Rig() {
    static std::unique_ptr<UsageRig> rig;
    return rig;
}

double Median(std::vector<std::int64_t>& samples) {
    if (samples.empty()) {
        return 0;
    }
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return static_cast<double>(*middle);
}

void UsageTickFrame(benchmark::State& state) {
    std::string error;
    if (Rig() == nullptr) {
        Rig() = UsageRig::Boot(error);
    }
    if (Rig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    UsageRig& rig = *Rig();
    const std::size_t lines_before = rig.Lines();
    std::vector<std::int64_t> idle;
    std::vector<std::int64_t> usage;
    idle.reserve(static_cast<std::size_t>(kBlocks * kBlockFrames));
    usage.reserve(static_cast<std::size_t>(kBlocks * kBlockFrames));
    std::int64_t usage_total = 0;
    for (auto _ : state) {
        TimeFrames(
            kBlockFrames, [&rig] { rig.IdleFrame(); }, idle);
        const std::int64_t block = TimeFrames(
            kBlockFrames, [&rig] { rig.UsageFrame(); }, usage);
        usage_total += block;
        state.SetIterationTime(static_cast<double>(block) / kBlockFrames * 1e-9);
    }
    const double idle_median = Median(idle);
    const double usage_median = Median(usage);
    state.counters["idle_ns"] = idle_median;
    state.counters["usage_ns"] = usage_median;
    state.counters["tick_ns"] = usage_median - idle_median;
    state.counters["usage_mean_ns"] =
        static_cast<double>(usage_total) / static_cast<double>(state.iterations() * kBlockFrames);
    state.counters["lines"] = static_cast<double>(rig.Lines() - lines_before);
}

BENCHMARK(UsageTickFrame)->UseManualTime()->Iterations(kBlocks)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
