// Parsing a 1 MiB document of objects, arrays, numbers and strings: the system's reader side by
// side with RapidJSON's DOM and nlohmann-json, on the same text in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <rapidjson/document.h>
#include <nlohmann/json.hpp>

#include "json/json_value.h"
#include "json/json_writer.h"

namespace {

// A deterministic document shaped like the scene and replay files the reader serves: records
// with short keys, small integer and fractional numbers, coordinate arrays, nested objects and
// strings of mixed length, some with escapes.
const std::string& DocumentText() {
    static const std::string text = [] {
        std::mt19937_64 random(1120);
        auto real = [&](double scale) {
            return (static_cast<double>(random() % 2000001) - 1000000.0) / 1000000.0 * scale;
        };
        auto number = [](double value) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.6g", value);
            return std::string(buffer);
        };
        static const char* const kWords[] = {"de_dust2",  "mirage",
                                             "smoke",     "flash",
                                             "molotov",   "A site lineup from T spawn",
                                             "window",    "jump throw \"left click\"",
                                             "ct\\spawn", "\xC3\xA9t\xC3\xA9"};
        std::string out = "{\"version\":3,\"records\":[";
        for (int id = 0; out.size() < (1u << 20) - 600; ++id) {
            if (id != 0) {
                out += ',';
            }
            out += "{\"id\":" + std::to_string(id) + ",\"name\":";
            vorelix::json::AppendQuotedJsonString(kWords[random() % 10], out);
            out += ",\"tick\":" + std::to_string(random() % 200000);
            out += ",\"position\":[" + number(real(4096)) + ',' + number(real(4096)) + ',' +
                   number(real(512)) + "],\"angles\":[" + number(real(89)) + ',' +
                   number(real(180)) + ",0]";
            out += ",\"active\":";
            out += random() % 2 ? "true" : "false";
            out += ",\"owner\":null,\"meta\":{\"map\":\"de_mirage\",\"note\":";
            std::string note;
            for (int words = 1 + static_cast<int>(random() % 8); words > 0; --words) {
                note += kWords[random() % 10];
                note += ' ';
            }
            vorelix::json::AppendQuotedJsonString(note, out);
            out += ",\"velocity\":" + number(real(250)) + ",\"tags\":[\"grenade\",\"t\"]}}";
        }
        out += "]}";
        return out;
    }();
    return text;
}

// Each program's document is built and dropped inside the timed loop. With `kTimeRelease` false
// the release of the tree is left out of the timing, to tell parse cost from free cost.
template <bool kTimeRelease, typename Document, typename ParseFn>
void RunParse(benchmark::State& state, ParseFn parse) {
    const std::string& text = DocumentText();
    for (auto _ : state) {
        auto document = std::make_unique<Document>();
        if (!parse(text, *document)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(document.get());
        if constexpr (!kTimeRelease) {
            state.PauseTiming();
            document.reset();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <bool kTimeRelease>
void BM_VorelixJsonValue(benchmark::State& state) {
    RunParse<kTimeRelease, vorelix::json::JsonValue>(state, [](const std::string& text, auto& out) {
        std::string error;
        return vorelix::json::JsonValue::Parse(text, out, error);
    });
}

template <bool kTimeRelease, unsigned kFlags>
void BM_RapidJsonDocument(benchmark::State& state) {
    RunParse<kTimeRelease, rapidjson::Document>(state, [](const std::string& text, auto& out) {
        out.template Parse<kFlags>(text.data(), text.size());
        return !out.HasParseError();
    });
}

template <bool kTimeRelease>
void BM_NlohmannJson(benchmark::State& state) {
    RunParse<kTimeRelease, nlohmann::json>(state, [](const std::string& text, auto& out) {
        out = nlohmann::json::parse(text, nullptr, false);
        return !out.is_discarded();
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

constexpr unsigned kRapidDefault = rapidjson::kParseDefaultFlags;
// Correctly rounded numbers, as the system's reader always gives.
constexpr unsigned kRapidFullPrecision = rapidjson::kParseFullPrecisionFlag;

BENCHMARK_TEMPLATE(BM_VorelixJsonValue, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_RapidJsonDocument, true, kRapidDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_RapidJsonDocument, true, kRapidFullPrecision)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_NlohmannJson, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VorelixTreeCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_VorelixJsonValue, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_RapidJsonDocument, false, kRapidDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_NlohmannJson, false)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
