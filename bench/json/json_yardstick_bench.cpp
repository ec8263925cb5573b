// RapidJSON's DOM and nlohmann-json parsing the document of json_reader_bench.cpp in the same
// run, as yardsticks for the system's reader; added to the program when both are at hand.

#include <benchmark/benchmark.h>

#include <string>

#include <rapidjson/document.h>
#include <nlohmann/json.hpp>

#include "bench/json/json_bench_document.h"

namespace {

using vorelix::bench::RunParse;

template <bool kTimeRelease, unsigned kFlags>
void BM_RapidJsonDocument(benchmark::State& state) {
    RunParse<kTimeRelease, rapidjson::Document>(state, [](const std::string& text, auto& out) {
        out.template Parse<kFlags>(text.data(), text.size());
        return !out.HasParseError();
    });
}

void BM_RapidJsonLinkMessage(benchmark::State& state) {
    RunParse<true, rapidjson::Document>(
        state,
        [](const std::string& text, auto& out) {
            out.template Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
            return !out.HasParseError();
        },
        vorelix::bench::LinkMessageText());
}

template <bool kTimeRelease>
void BM_NlohmannJson(benchmark::State& state) {
    RunParse<kTimeRelease, nlohmann::json>(state, [](const std::string& text, auto& out) {
        out = nlohmann::json::parse(text, nullptr, false);
        return !out.is_discarded();
    });
}

constexpr unsigned kRapidDefault = rapidjson::kParseDefaultFlags;
// Correctly rounded numbers, as the system's reader always gives.
constexpr unsigned kRapidFullPrecision = rapidjson::kParseFullPrecisionFlag;

BENCHMARK_TEMPLATE(BM_RapidJsonDocument, true, kRapidDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_RapidJsonDocument, true, kRapidFullPrecision)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_NlohmannJson, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RapidJsonLinkMessage);
BENCHMARK_TEMPLATE(BM_RapidJsonDocument, false, kRapidDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_NlohmannJson, false)->Unit(benchmark::kMicrosecond);

}  // namespace
