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

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/plugin/chat_line_bench_rig.h"
#include "bench/plugin/frame_bench_support.h"

namespace vorelix::bench {
namespace {

constexpr int kChatBlockLines = 1024;
constexpr std::int64_t kChatBlocks = 32;
constexpr int kStatusBlockLines = 256;
constexpr std::int64_t kStatusBlocks = 64;
constexpr std::int32_t kChatTrainingSlot = 0;
constexpr std::int32_t kChatSpectatorSlot = 1;
constexpr std::array<std::string_view, 5> kChatPlayers = {"connect A", "team 0 ct", "spawn 0",
                                                          "connect B", "team 1 spec"};
// A start counts once Prefire's status names A (slot 0) its training player.
constexpr ChatLineModule kPreAimChatModule{
    "Prefire", "de_dust2", kChatPlayers, "desk start-training PreAim de_dust2", 1, "PreAim", "0"};

std::unique_ptr<ChatLineRig>& ChatRig() {
    static std::unique_ptr<ChatLineRig> rig;
    return rig;
}

void PreAimOrdinaryChatLine(benchmark::State& state) {
    ChatLineRig* rig = BootedChatLineRig(state, ChatRig(), kPreAimChatModule, VORELIX_MM_PATH);
    if (rig == nullptr) {
        return;
    }
    TimeOrdinaryChatLines(state, *rig, kChatSpectatorSlot, "prefire", kChatBlockLines, kChatBlocks);
}

BENCHMARK(PreAimOrdinaryChatLine)
    ->Name("PreAimOrdinaryChatLine/hello")
    ->UseManualTime()
    ->Iterations(kChatBlocks)
    ->Unit(benchmark::kNanosecond);

void PreAimStatusLine(benchmark::State& state) {
    ChatLineRig* rig = BootedChatLineRig(state, ChatRig(), kPreAimChatModule, VORELIX_MM_PATH);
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
