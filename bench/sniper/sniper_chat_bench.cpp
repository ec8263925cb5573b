// What Sniper's chat command costs an ordinary chat line: the real vorelix_mm.so loaded into the
// simulated server on de_inferno with the desk stand-in connected and B (slot 0) on the
// spectators. Every line is said as a client says it: the game's say run through the console's
// dispatch, whose hook hands it to the plug-in's chat handlers (the core's and, while a session
// runs, Sniper's) before the game's say shows it. No frame runs inside the timed blocks.
//
// SniperOrdinaryChatLine: B's "hello" with a Sniper session running (its handler registered
// beside the core's; the line is not one of its ten words and passes) against the same line after
// the session's stop (its handler gone). Each iteration starts Sniper from the desk ("start-
// training" SniperTraining on de_inferno, untimed, until both of its "training-started" answers
// came), times a block of 1024 lines, stops it (untimed, until answered) and times a block of
// 1024 lines without it; one line a sample, timed by the real steady clock. Target: under 100 ns
// added. The figures are those of SetComparedCounters: the lines with the handler ("sniper_*"),
// those without ("direct_*") and what the handler adds ("added_*"; read added_p50 and
// added_trimmed).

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

constexpr int kSniperChatBlockLines = 1024;
constexpr std::int64_t kSniperChatBlocks = 32;
constexpr std::int32_t kSniperChatSpectatorSlot = 0;
// Half a second of frames after a start or a stop, untimed.
constexpr int kSniperChatSettleFrames = 32;
constexpr std::string_view kSniperChatStartLine = "desk start-training SniperTraining de_inferno";
// A start is answered twice with "training-started": the module's state, then the coordinator's
// echo of the request.
constexpr std::size_t kSniperChatStartAnswers = 2;

// The real plug-in on de_inferno with the desk connected and B on the spectators; Sniper started
// and stopped from the desk.
class SniperChatRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<SniperChatRig> Boot(std::string& error) {
        return BootRig<SniperChatRig>(&SniperChatRig::Setup, error);
    }

    // `line` (the game's say with its text) run as the client in `slot` runs it.
    void Say(std::int32_t slot, std::string_view line) {
        std::string error;
        ran_ = sim_.Engine().RunCommand(slot, line, error) && ran_;
    }
    // Whether every line said so far was dispatched.
    bool AllSaid() const noexcept { return ran_; }
    // The lines the game's say has shown so far: a line a handler took is not among them.
    std::uint64_t GameChatLines() { return sim_.Engine().Chat().LineRecords().Mark(); }

    // Untimed: Sniper started from the desk, both "training-started" answers received, then the
    // settling frames. False with "Sniper did not start: ..." in `error` otherwise.
    bool StartSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        starts_ += kSniperChatStartAnswers;
        if (!sim_.Run(kSniperChatStartLine, error) ||
            !sim_.AwaitDeskAnswer("training-started", starts_, errors, error,
                                  [this] { Frame(); })) {
            error = "Sniper did not start: " + error;
            return false;
        }
        Settle();
        return true;
    }
    // Untimed: the session stopped from the desk, its "training-completed" received, then the
    // settling frames. False with "Sniper did not stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        const std::size_t errors = sim_.DeskEnvelopes("training-error");
        if (!sim_.Run("desk stop-training", error) ||
            !sim_.AwaitDeskAnswer("training-completed", ++stops_, errors, error,
                                  [this] { Frame(); })) {
            error = "Sniper did not stop: " + error;
            return false;
        }
        Settle();
        return true;
    }

  private:
    void Frame() { sim_.Step(); }
    void Settle() {
        for (int i = 0; i < kSniperChatSettleFrames; ++i) {
            Frame();
        }
    }

    bool Setup(std::string& error) {
        return sim_.Open(VORELIX_MM_PATH, SimServerRig::ClockMover::kLoop, error) &&
               sim_.RunAll({"desk", "load", "allplugins", "map de_inferno", "connect B",
                            "team 0 spec", "frames 128", "await plugin-connected"},
                           error);
    }

    SimServerRig sim_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    bool ran_ = true;
};

std::unique_ptr<SniperChatRig>& SniperChatBenchRig() {
    static std::unique_ptr<SniperChatRig> rig;
    return rig;
}

void SniperOrdinaryChatLine(benchmark::State& state) {
    std::string error;
    if (SniperChatBenchRig() == nullptr) {
        SniperChatBenchRig() = SniperChatRig::Boot(error);
    }
    SniperChatRig* rig = SniperChatBenchRig().get();
    if (rig == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::size_t samples = static_cast<std::size_t>(kSniperChatBlocks * kSniperChatBlockLines);
    std::vector<std::int64_t> with = SampleBuffer(samples);
    std::vector<std::int64_t> without = SampleBuffer(samples);
    const std::uint64_t shown = rig->GameChatLines();
    TimeSwitchedBlocks(
        state, kSniperChatBlockLines,
        [rig] { rig->Say(kSniperChatSpectatorSlot, "say \"hello\""); },
        [rig](std::string& failure) { return rig->StartSession(failure); },
        [rig](std::string& failure) { return rig->StopSession(failure); }, with, without, error);
    if (!error.empty() || !rig->AllSaid()) {
        state.SkipWithError(error.empty() ? "a chat line was not dispatched" : error.c_str());
        return;
    }
    // Every "hello" passed every handler and reached the game's chat.
    if (rig->GameChatLines() - shown != with.size() + without.size()) {
        state.SkipWithError("a \"hello\" did not reach the game's chat");
        return;
    }
    SetComparedCounters(state, "sniper", StatsOf(with), StatsOf(without));
}

BENCHMARK(SniperOrdinaryChatLine)
    ->Name("SniperOrdinaryChatLine/hello")
    ->UseManualTime()
    ->Iterations(kSniperChatBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::SniperChatBenchRig().reset(); });
}
