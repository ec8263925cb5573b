// Parsing a 1 MiB document of objects, arrays, numbers and strings with the system's reader:
// JsonValue::Parse, the reader of link messages, lineup data and the other documents a reader
// keeps or changes, whose tree owns the arena it lives in, and JsonDocument, whose tree lives in
// the document's arena. BM_VorelixLinkMessage parses one small link message the same way.
// Built with RapidJSON and nlohmann-json at hand, the program also runs them on the same text in
// the same run (json_yardstick_bench.cpp), as yardsticks.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/json/json_bench_document.h"
#include "bench/warm_heap.h"
#include "json/json_document.h"
#include "json/json_value.h"

namespace {

using vorelix::bench::DocumentText;
using vorelix::bench::RunParse;

template <bool kTimeRelease>
void BM_VorelixJsonValue(benchmark::State& state) {
    RunParse<kTimeRelease, vorelix::json::JsonValue>(state, [](const std::string& text, auto& out) {
        std::string error;
        return vorelix::json::JsonValue::Parse(text, out, error);
    });
}

template <bool kTimeRelease>
void BM_VorelixJsonDocument(benchmark::State& state) {
    RunParse<kTimeRelease, vorelix::json::JsonDocument>(state,
                                                        [](const std::string& text, auto& out) {
                                                            std::string error;
                                                            return out.Parse(text, error);
                                                        });
}

void BM_VorelixLinkMessage(benchmark::State& state) {
    RunParse<true, vorelix::json::JsonValue>(
        state,
        [](const std::string& text, auto& out) {
            std::string error;
            return vorelix::json::JsonValue::Parse(text, out, error);
        },
        vorelix::bench::LinkMessageText());
}

// Not a parse: copying an already parsed tree and dropping it. It is the cost of building and
// freeing the tree's strings and vectors alone, the floor under any reader that fills them.
void BM_VorelixTreeCopy(benchmark::State& state) {
    const std::string& text = DocumentText();
    vorelix::json::JsonValue parsed;
    std::string error;
    if (!vorelix::json::JsonValue::Parse(text, parsed, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        auto copy = std::make_unique<vorelix::json::JsonValue>(parsed);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_TEMPLATE(BM_VorelixJsonValue, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_VorelixJsonDocument, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VorelixTreeCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VorelixLinkMessage);
BENCHMARK_TEMPLATE(BM_VorelixJsonValue, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_VorelixJsonDocument, false)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return vorelix::bench::RunBenchmarksOnWarmHeap(argc, argv);
}
