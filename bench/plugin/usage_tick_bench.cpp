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
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/plugin/frame_bench_support.h"
#include "os/clock.h"
#include "sim/desk/desk_server.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/installed_server.h"
#include "sim/program/script_runner.h"

namespace vorelix::bench {
namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr int kBlockFrames = 64;
// A million usage frames: as many virtual seconds, so the open record counts about 12 days.
constexpr std::int64_t kBlocks = 1 << 14;
constexpr std::chrono::seconds kWaitLimit(30);

class UsageRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<UsageRig> Boot(std::string& error) {
        auto rig = std::make_unique<UsageRig>();
        try {
            if (!rig->Setup(error)) {
                return nullptr;
            }
        } catch (const std::exception& exception) {
            error = exception.what();
            return nullptr;
        }
        return rig;
    }

    UsageRig() = default;
    ~UsageRig() {
        if (runner_ != nullptr) {
            runner_->Finish();
        }
    }
    UsageRig(const UsageRig&) = delete;
    UsageRig& operator=(const UsageRig&) = delete;

    void IdleFrame() { server_->Loop().Step(); }
    void UsageFrame() {
        clock_.Advance(kSecondNs);
        server_->Loop().Step();
    }
    std::size_t Lines() const noexcept { return output_.Lines(); }

  private:
    bool Run(std::string_view line, std::string& error) {
        if (!runner_->RunLine(line, ++lineNumber_)) {
            error = "the set-up line \"" + std::string(line) + "\" failed";
            return false;
        }
        return true;
    }

    // Frames (a tick of time each) until `done` holds; the link's threads run in real time.
    template <class Done>
    bool FramesUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        while (std::chrono::steady_clock::now() < limit) {
            if (done()) {
                return true;
            }
            clock_.Advance(kSecondNs / 64);
            server_->Loop().Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    bool DeskReceived(std::string_view name) const {
        const std::string marker = "\"name\":\"" + std::string(name) + "\"";
        for (const sim::desk::DeskEvent& event : runner_->Desk()->Desk().Events()) {
            if (event.kind == sim::desk::DeskEventKind::kText &&
                event.text.find(marker) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool Setup(std::string& error) {
        // The loop leaves the clock alone: the frames below move it themselves.
        server_ = sim::program::InstalledServer::Create(engine_, VORELIX_MM_TEST_MODULES_PATH,
                                                        nullptr, error);
        if (server_ == nullptr) {
            return false;
        }
        runner_ = std::make_unique<sim::program::ScriptRunner>(
            sim::program::ScriptWorld{server_->Host(), engine_, &server_->Install()}, stream_,
            sim::program::ScriptPacing::kAsFastAsPossible);
        for (const std::string_view line : {"desk", "load", "allplugins", "map de_dust2",
                                            "connect alice", "team 0 t", "spawn 0", "frames 128"}) {
            if (!Run(line, error)) {
                return false;
            }
        }
        sim::desk::DeskServer& desk = runner_->Desk()->Desk();
        if (!FramesUntil([&desk] { return !desk.Events().empty(); })) {
            error = "the link did not connect";
            return false;
        }
        desk.SendText(R"({"name":"training-usage-account-boundary","uuid":"bench-1",)"
                      R"("payload":{"enabled":true,"accountScope":"bench-account"}})");
        desk.SendText(R"({"name":"start-training","uuid":"bench-2",)"
                      R"("payload":{"module":"PreAim","map":"de_dust2"}})");
        if (!FramesUntil([this] { return DeskReceived("training-started"); })) {
            error = "the training session did not start";
            return false;
        }
        // Until the first usage record reaches the desk, time is not being counted.
        if (!FramesUntil([this] {
                clock_.Advance(kSecondNs);
                return DeskReceived("training-usage");
            })) {
            error = "no usage record arrived";
            return false;
        }
        return true;
    }

    // Declared so that time outlasts everything that reads it and the engine outlasts the
    // server joined to it.
    os::ManualClock clock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride clockOverride_{clock_};
    sim::engine::SimEngine engine_;
    LineCountingBuffer output_;
    std::ostream stream_{&output_};
    std::unique_ptr<sim::program::InstalledServer> server_;
    std::unique_ptr<sim::program::ScriptRunner> runner_;
    std::size_t lineNumber_ = 0;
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
