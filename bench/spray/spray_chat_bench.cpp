// What Spray's chat command costs an ordinary chat line: the real vorelix_mm.so loaded into the
// simulated server on de_dust2 with the desk stand-in connected and B (slot 0) on the
// spectators. Every line is said as a client says it: the game's say run through the console's
// dispatch, whose hook hands it to the plug-in's chat handlers (the core's and, while a session
// runs, Spray's) before the game's say shows it. No frame runs inside the timed blocks.
//
// SprayOrdinaryChatLine: B's "gg wp" with a Spray session running (its handler registered beside
// the core's; the line's first word is not the command word and passes) against the same line
// after the session's stop (its handler gone). Each iteration starts Spray from the desk
// ("start-training" SprayControl on de_dust2 in mode normal, untimed, until both of its
// "training-started" answers came), times a block of 1024 lines, stops it (untimed, until
// answered) and times a block of 1024 lines without it; one line a sample, timed by the real
// steady clock. Target: under 100 ns added. The figures are those of SetComparedCounters: the
// lines with the handler ("spray_*"), those without ("direct_*") and what the handler adds
// ("added_*"; read added_p50 and added_trimmed).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "bench/plugin/chat_line_bench_rig.h"
#include "bench/plugin/frame_bench_support.h"

namespace vorelix::bench {
namespace {

constexpr int kSprayChatBlockLines = 1024;
constexpr std::int64_t kSprayChatBlocks = 32;
constexpr std::int32_t kSprayChatSpectatorSlot = 0;
constexpr std::string_view kSprayChatOrdinaryLine = "say \"gg wp\"";
constexpr std::array<std::string_view, 2> kSprayChatPlayers = {"connect B", "team 0 spec"};
// A start is answered twice with "training-started": the module's state, then the coordinator's
// echo of the request.
constexpr ChatLineModule kSprayChatModule{
    "Spray",
    "de_dust2",
    kSprayChatPlayers,
    "desk start-training SprayControl de_dust2 \"sprayMode\":\"normal\"",
    2,
    {},
    {}};

std::unique_ptr<ChatLineRig>& SprayChatBenchRig() {
    static std::unique_ptr<ChatLineRig> rig;
    return rig;
}

void SprayOrdinaryChatLine(benchmark::State& state) {
    ChatLineRig* rig =
        BootedChatLineRig(state, SprayChatBenchRig(), kSprayChatModule, VORELIX_MM_PATH);
    if (rig == nullptr) {
        return;
    }
    TimeOrdinaryChatLines(state, *rig, kSprayChatSpectatorSlot, "spray", kSprayChatBlockLines,
                          kSprayChatBlocks, kSprayChatOrdinaryLine);
}

BENCHMARK(SprayOrdinaryChatLine)
    ->Name("SprayOrdinaryChatLine/gg_wp")
    ->UseManualTime()
    ->Iterations(kSprayChatBlocks)
    ->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vorelix::bench

int main(int argc, char** argv) {
    return vorelix::bench::RunFrameBenchmarks(argc, argv,
                                              [] { vorelix::bench::SprayChatBenchRig().reset(); });
}
