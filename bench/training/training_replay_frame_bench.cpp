// What ten bot replays add to a server frame: the test-module plug-in loaded into the simulated
// server, a human on CT spawned, the desk stand-in connected and SprayControl running for him
// with ten bots on T (slots 1 to 10).
//
// Each benchmark iteration starts a playback on each of the ten bots through the module's replay
// group (a walked line of 4096 frames holding an AK-47; out of the timed frames) and runs a block
// of 64 frames with the ten playbacks running, then stops them all (again untimed) and runs a
// block of 64 frames with the same ten bots sending their plain commands, every frame timed by
// the real steady clock. While a playback runs, each command the bot sends goes through the
// module to the playback, which writes the recording's input into it (and, in the authoritative
// mode, puts the body on every frame; in the smooth mode it measures the drift), besides the
// playback's tick task. Target under 60 us added, in the smooth mode ("smooth") and reported in
// the authoritative one ("authoritative"). The figures are those of SetComparedCounters: the
// frames with the playbacks ("replaying_*"), the plain ones ("direct_*") and what the playbacks
// add ("added_*"); "lines" counts what the plug-in and the desk printed.

#include <benchmark/benchmark.h>

#include <cstdint>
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
constexpr std::int64_t kBlocks = 1 << 10;
constexpr int kBots = 10;
// The frames between two bot requests: more than the provisioning's 250 ms.
constexpr int kRequestFrames = 17;

// SprayControl running with ten bots on T (slots 1 to 10).
class ReplayRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<ReplayRig> Boot(std::string& error) {
        std::unique_ptr<TestModulesSession> session =
            TestModulesSession::Start("SprayControl", error);
        if (session == nullptr) {
            return nullptr;
        }
        auto rig = std::make_unique<ReplayRig>(std::move(session));
        return rig->RequestBots(error) ? std::move(rig) : nullptr;
    }

    explicit ReplayRig(std::unique_ptr<TestModulesSession> session)
        : session_(std::move(session)) {}

    void Frame() { session_->Frame(); }
    // Untimed: a playback in `mode` ("smooth" or "authoritative") started on each bot.
    bool StartAll(std::string_view mode, std::string& error) {
        for (int slot = 1; slot <= kBots; ++slot) {
            if (!session_->Run("cmd server vorelix_test_replay start " + std::to_string(slot) +
                                   " " + std::string(mode) + " bench line 4096 weapon_ak47",
                               error)) {
                return false;
            }
        }
        return true;
    }
    // Untimed: every playback stopped.
    bool StopAll(std::string& error) {
        return session_->Run("cmd server vorelix_test_replay stopall bench", error);
    }
    std::size_t Lines() const noexcept { return session_->Lines(); }

  private:
    // The bot world settles for half a second after the start, then one bot at a time.
    bool RequestBots(std::string& error) {
        for (int i = 0; i < 2 * kRequestFrames; ++i) {
            Frame();
        }
        for (int bot = 0; bot < kBots; ++bot) {
            if (!session_->Run("cmd server vorelix_test_bot request t bench", error)) {
                return false;
            }
            for (int i = 0; i < kRequestFrames; ++i) {
                Frame();
            }
        }
        if (session_->Engine().Server().Players().Entities(kBots).pawn ==
            sdk::kInvalidEntityHandle) {
            error = "the bots did not join";
            return false;
        }
        return true;
    }

    std::unique_ptr<TestModulesSession> session_;
};

std::unique_ptr<ReplayRig>& Rig() {
    static std::unique_ptr<ReplayRig> rig;
    return rig;
}

void ReplayingFrame(benchmark::State& state) {
    std::string error;
    if (Rig() == nullptr) {
        Rig() = ReplayRig::Boot(error);
    }
    if (Rig() == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    ReplayRig& rig = *Rig();
    const std::size_t linesBefore = rig.Lines();
    std::vector<std::int64_t> replaying =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    std::vector<std::int64_t> direct =
        SampleBuffer(static_cast<std::size_t>(kBlocks * kBlockFrames));
    const char* const mode = state.range(0) != 0 ? "authoritative" : "smooth";
    TimeSwitchedBlocks(
        state, kBlockFrames, [&rig] { rig.Frame(); },
        [&rig, mode](std::string& failure) { return rig.StartAll(mode, failure); },
        [&rig](std::string& failure) { return rig.StopAll(failure); }, replaying, direct, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetComparedCounters(state, "replaying", StatsOf(replaying), StatsOf(direct));
    state.counters["lines"] = static_cast<double>(rig.Lines() - linesBefore);
}

BENCHMARK(ReplayingFrame)
    ->Name("ReplayingFrame/ten_bots/smooth")
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);
BENCHMARK(ReplayingFrame)
    ->Name("ReplayingFrame/ten_bots/authoritative")
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(kBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv, [] { vorelix::bench::Rig().reset(); });
}
