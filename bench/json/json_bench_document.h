#pragma once
// The document every JSON reader benchmark parses, and the timed loop they share, so that the
// system's reader and the yardsticks (json_yardstick_bench.cpp) run the same text the same way.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "json/json_writer.h"

namespace vorelix::bench {

// A deterministic document shaped like the scene and replay files the reader serves: records
// with short keys, small integer and fractional numbers, coordinate arrays, nested objects and
// strings of mixed length, some with escapes.
inline const std::string& DocumentText() {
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

// A message of the desktop link as the plug-in reads one: a small object of short strings, an id
// past the inline text limit, a number and a nested object.
inline const std::string& LinkMessageText() {
    static const std::string text =
        R"({"requestId":"7f3c2a9e-51b4-4c0e-9d6a-2b8f1e0c4d77","module":"nades",)"
        R"("revision":42,"map":"de_mirage","player":{"steamId":"76561198000000001",)"
        R"("locale":"zh-CN","active":true},"tags":["smoke","flash"]})";
    return text;
}

// Each program's document is built and dropped inside the timed loop. With `kTimeRelease` false
// the release of the tree is left out of the timing, to tell parse cost from free cost.
template <bool kTimeRelease, typename Document, typename ParseFn>
void RunParse(benchmark::State& state, ParseFn parse, const std::string& text = DocumentText()) {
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

}  // namespace vorelix::bench
