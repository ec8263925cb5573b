// Parsing a 1 MiB document of objects, arrays, numbers and strings with the system's reader:
// JsonValue::Parse into an owned tree, and JsonDocument, whose tree lives in its arena.
// Built with RapidJSON and nlohmann-json at hand, the program also runs them on the same text in
// the same run (json_yardstick_bench.cpp), as yardsticks.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/json/json_bench_document.h"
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
BENCHMARK_TEMPLATE(BM_VorelixJsonValue, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_VorelixJsonDocument, false)->Unit(benchmark::kMicrosecond);

// Every reader runs on a warm heap, as in a server that has been up for a while. Left to itself,
// glibc hands freed pages back to the kernel between iterations or not depending on its history,
// and a run then times page faults (tens of microseconds each on a virtual machine) instead of
// the readers; the figures swung tenfold between identical runs.
void KeepFreedMemoryInTheProcess() {
#if defined(__GLIBC__)
    // 32 MiB is the largest mapping threshold glibc takes on 64-bit systems.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemoryInTheProcess();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
