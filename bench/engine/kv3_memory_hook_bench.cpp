// The KV3 detour on a name outside the served folder (the prefix test, then the game's loader
// under the call lock) against the game's loader called with no hook in place, in the same
// run; the difference is what the hook adds to every other KV3 load of the game (target: under
// 50 ns). The game's loader reads its file from memory (held once, before the runs), so both
// sides run the same parse with no disk in the way.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "content/content_key.h"
#include "engine/kv3/kv3_memory_hook.h"
#include "engine/kv3/kv3_served_path.h"
#include "sdk/kv3.h"
#include "sim/engine/sim_engine.h"
#include "unit/content/test_content_pack.h"

namespace {

using vorelix::sim::engine::SimEngine;

constexpr const char* kGameTree = "scripts/ai/bots/game_tree.kv3";

struct Kv3Bench {
    SimEngine engine;
    vorelix::content::testing::TestPack pack = vorelix::content::testing::BuildTestPack(
        {.entries = {{.key = vorelix::content::ContentKeyOfNormalisedPath("scripts/ai/_v/a.kv3"),
                      .content = vorelix::content::testing::TestBytes("<!-- kv3 -->\n{}\n")}}});
    vorelix::engine::KV3MemoryHook hook;
    vorelix::sdk::LoadKV3FromFileFn load = nullptr;

    Kv3Bench() {
        engine.Kv3().PutMemoryFile(kGameTree,
                                   "<!-- kv3 encoding:text:version{0} -->\n{ game = 1 }\n");
        load = reinterpret_cast<vorelix::sdk::LoadKV3FromFileFn>(
            engine.Image("tier0.dll").Export(vorelix::sdk::kLoadKV3FromFileExport));
    }
    bool Install() {
        std::string error;
        return hook.Install({.bytes = pack.bytes,
                             .digest = pack.digest,
                             .key_material = pack.keys.material,
                             .key_mask = pack.keys.mask,
                             .context = pack.keys.context},
                            error);
    }
};

void RunLoads(benchmark::State& state, Kv3Bench& bench) {
    vorelix::sim::engine::SimKv3Arena arena;
    vorelix::sim::engine::SimUtlString error;
    const std::uint64_t format = 0;
    const auto load = [&] {
        return bench.load(reinterpret_cast<vorelix::sdk::CKV3Arena*>(&arena),
                          reinterpret_cast<vorelix::sdk::CUtlString*>(&error), kGameTree, "GAME",
                          *reinterpret_cast<const vorelix::sdk::KV3ID_t*>(&format), 0);
    };
    // A failing load would measure a shorter path than the game's.
    if (!load() || bench.engine.Kv3().FileLoads() != 1) {
        state.SkipWithError("the game's loader did not load the held file");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(load());
    }
}

void BM_GameLoaderDirect(benchmark::State& state) {
    Kv3Bench bench;
    RunLoads(state, bench);
}
BENCHMARK(BM_GameLoaderDirect);

void BM_Kv3DetourPassThrough(benchmark::State& state) {
    Kv3Bench bench;
    if (!bench.Install()) {
        state.SkipWithError("the KV3 hook did not install");
        return;
    }
    RunLoads(state, bench);
}
BENCHMARK(BM_Kv3DetourPassThrough);

// The prefix test alone on a typical game name.
void BM_Kv3ServedPathTest(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorelix::engine::IsKv3ServedPath(kGameTree));
    }
}
BENCHMARK(BM_Kv3ServedPathTest);

}  // namespace

BENCHMARK_MAIN();
