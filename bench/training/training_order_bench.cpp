// One step of the training order over 4096 scenes: PeekNext then Commit, a new shuffled block
// every 4096 steps included in the average. The order is initialised again every 16 blocks (a
// shuffle of its own, timed too) so that its blocks do not grow for the whole run. Target: under
// 20 ns a step.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "training/drills/seeded_draws.h"
#include "training/drills/training_order.h"

namespace vorelix::training {
namespace {

constexpr std::uint64_t kBenchSceneCount = 4096;
constexpr std::uint64_t kBenchStepsPerOrder = kBenchSceneCount * 16;

void BM_TrainingOrderPeekNextAndCommit(benchmark::State& state) {
    TrainingOrder order;
    std::string error;
    std::uint64_t seed = 1;
    if (!order.Initialize(kBenchSceneCount, seed, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        const TrainingOrderStep step = order.PeekNext(error);
        if (!step.ok || !order.Commit(step.scene, step.position)) {
            state.SkipWithError("the order refused a step");
            break;
        }
        checksum += step.scene;
        if (step.position + 1 == kBenchStepsPerOrder) {
            order.Initialize(kBenchSceneCount, ++seed, error);
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["blocks"] = benchmark::Counter(static_cast<double>(state.iterations()) /
                                                  static_cast<double>(kBenchSceneCount));
}
BENCHMARK(BM_TrainingOrderPeekNextAndCommit);

// The share of a new block: one Fisher-Yates shuffle of 4096 scenes, reported per scene.
void BM_TrainingOrderBlockShufflePerScene(benchmark::State& state) {
    std::mt19937_64 engine(1);
    std::vector<std::uint64_t> block(kBenchSceneCount);
    std::iota(block.begin(), block.end(), std::uint64_t{0});
    for (auto _ : state) {
        ShuffleWithEngine(std::span<std::uint64_t>(block), engine);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBenchSceneCount));
}
BENCHMARK(BM_TrainingOrderBlockShufflePerScene);

}  // namespace
}  // namespace vorelix::training
