// One step of the training order over 4096 scenes: PeekNext then Commit on one initialised order
// walked continuously, so that every 4096th step draws a new shuffled block (its storage, the
// Fisher-Yates shuffle and the boundary rule) and the average carries that share. Target: under
// 20 ns a step.
//
// A run walks 1024 blocks (4.2 million steps) and keeps them, 32 MiB, as the order does while it
// lives; the iteration count is fixed so that the blocks stay bounded. The program runs on a warm
// heap (bench/warm_heap.h), as in a server that has been up for a while, and an untimed walk as
// long as the timed one on an order of its own goes first: without it the timed walk's first
// touch of each fresh page would be a page fault (about 10 us on a virtual machine, 20 ns a
// step), which is the machine's history and not the step's cost.
//
// BlockShufflePerScene is the shuffle of a new block alone, reported per scene.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench/warm_heap.h"
#include "training/drills/seeded_draws.h"
#include "training/drills/training_order.h"

namespace vorelix::training {
namespace {

constexpr std::uint64_t kBenchSceneCount = 4096;
constexpr std::uint64_t kBenchWalkBlocks = 1024;
constexpr std::uint64_t kBenchWalkSteps = kBenchSceneCount * kBenchWalkBlocks;

// `steps` steps of `order` from where it stands; false with the sentence in `error` when the
// order refused one. The scenes' sum goes to `checksum`.
bool WalkBenchOrder(TrainingOrder& order, std::uint64_t steps, std::uint64_t& checksum,
                    std::string& error) {
    for (std::uint64_t i = 0; i < steps; ++i) {
        const TrainingOrderStep step = order.PeekNext(error);
        if (!step.ok || !order.Commit(step.scene, step.position)) {
            error = "the order refused step " + std::to_string(i) + ": " + error;
            return false;
        }
        checksum += step.scene;
    }
    return true;
}

void BM_TrainingOrderPeekNextAndCommit(benchmark::State& state) {
    std::string error;
    std::uint64_t checksum = 0;
    {
        // The heap warmed by a walk as long as the timed one; its blocks are freed on leaving.
        TrainingOrder warmup;
        if (!warmup.Initialize(kBenchSceneCount, 2, error) ||
            !WalkBenchOrder(warmup, kBenchWalkSteps, checksum, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    TrainingOrder order;
    if (!order.Initialize(kBenchSceneCount, 1, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const TrainingOrderStep step = order.PeekNext(error);
        if (!step.ok || !order.Commit(step.scene, step.position)) {
            state.SkipWithError("the order refused a step");
            break;
        }
        checksum += step.scene;
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["blocks"] = benchmark::Counter(static_cast<double>(state.iterations()) /
                                                  static_cast<double>(kBenchSceneCount));
}
BENCHMARK(BM_TrainingOrderPeekNextAndCommit)->Iterations(kBenchWalkSteps);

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

int main(int argc, char** argv) {
    return vorelix::bench::RunBenchmarksOnWarmHeap(argc, argv);
}
