// One step of the training order over 4096 scenes: PeekNext then Commit, a new shuffled block
// every 4096 steps included in the average. The order is initialised again every 16 blocks (a
// shuffle of its own, timed too) so that its blocks do not grow for the whole run. Target: under
// 20 ns a step.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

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

}  // namespace
}  // namespace vorelix::training
