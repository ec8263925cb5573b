#pragma once
// The baseline a JSON reader's or writer's benchmark is set against: the JSON tree of the same
// text built by JsonValue::Parse and dropped at once, with the text's size as a counter.

#include <benchmark/benchmark.h>

#include <string>

#include "json/json_value.h"

namespace vorelix::bench {

inline void RunJsonValueParseBaseline(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        json::JsonValue root;
        std::string error;
        if (!json::JsonValue::Parse(text, root, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(root.members.data());
    }
    state.counters["document_bytes"] = static_cast<double>(text.size());
}

}  // namespace vorelix::bench
