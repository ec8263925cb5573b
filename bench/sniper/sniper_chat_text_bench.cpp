// What the colour tags cost a Sniper chat line before it is sent:
//   ChatColorTags  ui::FormatChatColorTags of a 200-byte line with eight tags (a leading one,
//                  colours, "[/]" resets and a capitalised tag that stays text), as
//                  SendChatText builds every chat line; raw: the same line copied into a new
//                  string, the least any sender does with it.
// Each iteration times one formatted line and one copied line with the steady clock.
// Reported: Time the formatted line (manual time), raw_ns the copy, ratio formatted / copied.
// Target: within 3x.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/paired_timing.h"
#include "ui/chat_color_tags.h"

namespace vorelix::bench {
namespace {

std::string SniperChatLine() {
    std::string line =
        "[green][Sniper][/] Round [gold]3/10[/] ready on [lightblue]Mid - Duel[/]: "
        "hit the target before it reaches cover. [RED]Difficulty[/] hard, weapon AWP, "
        "path p2 (";
    line.resize(199, 'x');
    line += ')';
    return line;
}

void BM_ChatColorTags(benchmark::State& state) {
    const std::string line = SniperChatLine();
    if (line.size() != 200 || ui::FormatChatColorTags(line).size() >= line.size()) {
        throw std::runtime_error("the line is not 200 bytes with tags");
    }
    double formattedNs = 0;
    double copiedNs = 0;
    std::int64_t lines = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::string formatted = ui::FormatChatColorTags(line);
        benchmark::DoNotOptimize(formatted.data());
        const Clock::time_point middle = Clock::now();
        std::string copied(line);
        benchmark::DoNotOptimize(copied.data());
        const Clock::time_point end = Clock::now();
        formattedNs += Nanoseconds(middle - start);
        copiedNs += Nanoseconds(end - middle);
        ++lines;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    state.counters["raw_ns"] = lines > 0 ? copiedNs / static_cast<double>(lines) : 0.0;
    state.counters["ratio"] = copiedNs > 0 ? formattedNs / copiedNs : 0.0;
}
BENCHMARK(BM_ChatColorTags)->UseManualTime();

}  // namespace
}  // namespace vorelix::bench
