// The throw analysis on generated throws (sim/throws): AnalyzeThrowTechnique on a continuous run
// of 800 samples at 64 Hz (12.5 s of which the analysis reads its 12 s history: the engine tick
// batches, the button cycle, the command steps, the anchor search and the run-up templates), and
// SerializeNadesDebugSample of the same kind of throw at 1024 samples, the document's limit,
// against JsonValue::Parse of the text it wrote, in one run.
// Reported: Time per call; samples and document_bytes. Targets: the analysis under 1 ms; the
// serialisation within 2x the plain parse of its text.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bench/json_parse_baseline.h"
#include "bench/warm_heap.h"
#include "json/json_value.h"
#include "nades/analysis/debug_sample_document.h"
#include "nades/analysis/throw_technique_analysis.h"
#include "sim/throws/throw_generator.h"

namespace {

using vorelix::sim::throws::GeneratedThrow;
using vorelix::sim::throws::GenerateThrow;
using vorelix::sim::throws::ThrowKind;

// A continuous run has 168 samples besides its lead: these give 800 and 1024 in all.
constexpr int kAnalysisLeadTicks = 632;
constexpr std::size_t kAnalysisSamples = 800;
constexpr int kDocumentLeadTicks = 856;
constexpr std::size_t kDocumentSamples = 1024;

const GeneratedThrow& AnalysisThrow() {
    static const GeneratedThrow generated =
        GenerateThrow(ThrowKind::kContinuousRun, {.leadTicks = kAnalysisLeadTicks});
    return generated;
}

const vorelix::nades::NadesDebugSampleInput& DocumentInput() {
    static const vorelix::nades::NadesDebugSampleInput input =
        vorelix::sim::throws::MakeThrowDocumentInput(
            ThrowKind::kContinuousRun,
            GenerateThrow(ThrowKind::kContinuousRun, {.leadTicks = kDocumentLeadTicks}));
    return input;
}

const std::string& DocumentText() {
    static const std::string text = [] {
        std::string document;
        std::string error;
        vorelix::nades::SerializeNadesDebugSample(DocumentInput(), document, error);
        return document;
    }();
    return text;
}

void BM_AnalyzeThrowTechnique(benchmark::State& state) {
    const GeneratedThrow& generated = AnalysisThrow();
    if (generated.samples.size() != kAnalysisSamples) {
        state.SkipWithError("the generated throw is not 800 samples long");
        return;
    }
    for (auto _ : state) {
        vorelix::nades::ThrowTechniqueAnalysis analysis = vorelix::nades::AnalyzeThrowTechnique(
            generated.samples, generated.creationTime, generated.options);
        benchmark::DoNotOptimize(analysis.reasons.data());
    }
    state.counters["samples"] = static_cast<double>(generated.samples.size());
}
BENCHMARK(BM_AnalyzeThrowTechnique)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_SerializeNadesDebugSample(benchmark::State& state) {
    const vorelix::nades::NadesDebugSampleInput& input = DocumentInput();
    if (input.samples.size() != kDocumentSamples) {
        state.SkipWithError("the generated throw is not 1024 samples long");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string document;
        std::string error;
        if (!vorelix::nades::SerializeNadesDebugSample(input, document, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        bytes = document.size();
        benchmark::DoNotOptimize(document.data());
    }
    state.counters["samples"] = static_cast<double>(input.samples.size());
    state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SerializeNadesDebugSample)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The baseline: the JSON tree of the text the serialisation wrote, dropped at once.
void BM_DebugSampleJsonValueParse(benchmark::State& state) {
    vorelix::bench::RunJsonValueParseBaseline(state, DocumentText());
}
BENCHMARK(BM_DebugSampleJsonValueParse)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return vorelix::bench::RunBenchmarksOnWarmHeap(argc, argv);
}
