// What Prefire's chat command costs a chat line: the real vorelix_mm.so loaded into the simulated
// server on de_dust2 with the desk stand-in connected, A (slot 0) on CT and B (slot 1) on the
// spectators. Every line is said as a client says it: the game's say run through the console's
// dispatch, whose hook hands it to the plug-in's chat handlers (the core's and, while a session
// runs, Prefire's) before the game's say shows it. No frame runs inside the timed blocks.
//
// - PreAimOrdinaryChatLine: B's "hello" with a Prefire session running (its handler registered
//   beside the core's; the line is not for it and passes) against the same line after the
//   session's stop (its handler gone). Each iteration starts Prefire from the desk ("start-
//   training" PreAim on de_dust2, untimed, until answered), times a block of 1024 lines, stops it
//   (untimed, until answered) and times a block of 1024 lines without it; one line a sample,
//   timed by the real steady clock. Target: under 100 ns added. The figures are those of
//   SetComparedCounters: the lines with the handler ("prefire_*"), those without ("direct_*")
//   and what the handler adds ("added_*"; read added_p50 and added_trimmed).
// - PreAimStatusLine: A's ".prefire status" with the session running and A bound as its training
//   player: the handler takes the line and answers the status in A's chat. Target: under 20 us
//   a line. The figures: "status_*" per line.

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

constexpr int kChatBlockLines = 1024;
constexpr std::int64_t kChatBlocks = 32;
constexpr int kStatusBlockLines = 256;
constexpr std::int64_t kStatusBlocks = 64;
constexpr std::int32_t kChatTrainingSlot = 0;
constexpr std::int32_t kChatSpectatorSlot = 1;
// Half a second of frames after a start or a stop, untimed.
constexpr int kChatSettleFrames = 32;
constexpr std::string_view kChatStartLine = "desk start-training PreAim de_dust2";

// The real plug-in on de_dust2 with the desk connected, A on CT and B on the spectators; Prefire
// started and stopped from the desk.
class PreAimChatRig {
  public:
    // Null with a sentence in `error` when the world could not be set up.
    static std::unique_ptr<PreAimChatRig> Boot(std::string& error) {
        return BootRig<PreAimChatRig>(&PreAimChatRig::Setup, error);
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
    // The text messages the clients got so far (a chat reply is one).
    std::uint64_t TextMessages() {
        return sim_.Engine().NetworkMessages().TextMessageRecords().Mark();
    }

    // Untimed: Prefire started from the desk, its "training-started" received, A bound as its
    // training player, then the settling frames. False with "Prefire did not start: ..." in
    // `error` otherwise.
    bool StartSession(std::string& error) {
        if (!sim_.Run(kChatStartLine, error) ||
            !sim_.AwaitDeskAnswer("training-started", ++starts_, 0, error, [this] { Frame(); }) ||
            !sim_.FramesUntil([this] { return ModuleWord("player") == "0"; },
                              [this] { Frame(); })) {
            error = "Prefire did not start: " + (error.empty() ? "no training player" : error);
            return false;
        }
        Settle();
        return true;
    }
    // Untimed: the session stopped from the desk, its "training-completed" received, then the
    // settling frames. False with "Prefire did not stop: ..." in `error` otherwise.
    bool StopSession(std::string& error) {
        if (!sim_.Run("desk stop-training", error) ||
            !sim_.AwaitDeskAnswer("training-completed", ++stops_, 0, error, [this] { Frame(); })) {
            error = "Prefire did not stop: " + error;
            return false;
        }
        Settle();
        return true;
    }

  private:
    void Frame() { sim_.Step(); }
    void Settle() {
        for (int i = 0; i < kChatSettleFrames; ++i) {
            Frame();
        }
    }
    std::string ModuleWord(std::string_view key) {
        std::string line;
        std::string error;
        return sim_.Server().Host().ReadModule("PreAim", &line, error) ? ModuleStatusWord(line, key)
                                                                       : std::string();
    }

    bool Setup(std::string& error) {
        return sim_.Open(VORELIX_MM_PATH, SimServerRig::ClockMover::kLoop, error) &&
               sim_.RunAll(
                   {"desk", "load", "allplugins", "map de_dust2", "connect A", "team 0 ct",
                    "spawn 0", "connect B", "team 1 spec", "frames 128", "await plugin-connected"},
                   error);
    }

    SimServerRig sim_;
    std::size_t starts_ = 0;
    std::size_t stops_ = 0;
    bool ran_ = true;
};

std::unique_ptr<PreAimChatRig>& ChatRig() {
    static std::unique_ptr<PreAimChatRig> rig;
    return rig;
}

PreAimChatRig* BootedChatRig(benchmark::State& state) {
    std::string error;
    if (ChatRig() == nullptr) {
        ChatRig() = PreAimChatRig::Boot(error);
    }
    if (ChatRig() == nullptr) {
        state.SkipWithError(error.c_str());
    }
    return ChatRig().get();
}

void PreAimOrdinaryChatLine(benchmark::State& state) {
    PreAimChatRig* rig = BootedChatRig(state);
    if (rig == nullptr) {
        return;
    }
    const std::size_t samples = static_cast<std::size_t>(kChatBlocks * kChatBlockLines);
    std::vector<std::int64_t> with = SampleBuffer(samples);
    std::vector<std::int64_t> without = SampleBuffer(samples);
    std::string error;
    const std::uint64_t shown = rig->GameChatLines();
    TimeSwitchedBlocks(
        state, kChatBlockLines, [rig] { rig->Say(kChatSpectatorSlot, "say \"hello\""); },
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
    SetComparedCounters(state, "prefire", StatsOf(with), StatsOf(without));
}

BENCHMARK(PreAimOrdinaryChatLine)
    ->Name("PreAimOrdinaryChatLine/hello")
    ->UseManualTime()
    ->Iterations(kChatBlocks)
    ->Unit(benchmark::kNanosecond);

void PreAimStatusLine(benchmark::State& state) {
    PreAimChatRig* rig = BootedChatRig(state);
    if (rig == nullptr) {
        return;
    }
    std::string error;
    if (!rig->StartSession(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::int64_t> lines =
        SampleBuffer(static_cast<std::size_t>(kStatusBlocks * kStatusBlockLines));
    const std::uint64_t shown = rig->GameChatLines();
    const std::uint64_t messages = rig->TextMessages();
    for (auto _ : state) {
        const std::int64_t block = TimeFrames(
            kStatusBlockLines, [rig] { rig->Say(kChatTrainingSlot, "say \".prefire status\""); },
            lines);
        state.SetIterationTime(static_cast<double>(block) / kStatusBlockLines * 1e-9);
    }
    // Each line was the module's: taken from the game's chat and answered in A's.
    const bool taken = rig->GameChatLines() == shown;
    const bool answered = rig->TextMessages() - messages >= lines.size();
    if (!rig->StopSession(error) || !rig->AllSaid() || !taken || !answered) {
        state.SkipWithError(!error.empty()    ? error.c_str()
                            : !rig->AllSaid() ? "a chat line was not dispatched"
                            : !taken          ? "a status line reached the game's chat"
                                              : "a status line was not answered");
        return;
    }
    SetFrameCounters(state, "status", StatsOf(lines));
}

BENCHMARK(PreAimStatusLine)
    ->Name("PreAimStatusLine/.prefire status")
    ->UseManualTime()
    ->Iterations(kStatusBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::ChatRig().reset(); });
}
