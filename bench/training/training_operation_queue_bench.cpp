// A no-op through the training operation queue (Enqueue, then the scheduler pass that runs its
// drain) against the same no-op called directly, both in one run. The queue should add well
// under 300 ns.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "os/clock.h"
#include "runtime/main_scheduler.h"
#include "runtime/scheduled_task_group.h"
#include "training/services/training_operation_queue.h"

namespace vorelix::training {
namespace {

void BM_NoOpDirectCall(benchmark::State& state) {
    std::uint64_t counter = 0;
    const std::function<void()> operation = [&counter] { ++counter; };
    for (auto _ : state) {
        operation();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_NoOpDirectCall);

// The drain is due at once (no delay) on a clock that stands still, so every pass runs it.
void BM_NoOpEnqueueAndDrain(benchmark::State& state) {
    os::ManualClock clock{1'000'000, 0};
    const os::ScopedClockOverride use_clock{clock};
    runtime::MainScheduler scheduler;
    runtime::ScheduledTaskGroup group(scheduler);
    TrainingOperationQueue queue;
    queue.Bind(group, TrainingOperationQueue::kDefaultMaxPerDrain,
               TrainingOperationQueue::kDefaultTimeBudgetNs, 0);
    std::uint64_t counter = 0;
    const std::int64_t now = clock.SteadyNanoseconds();
    for (auto _ : state) {
        if (!queue.Enqueue("bench.noop", [&counter] { ++counter; })) {
            state.SkipWithError("Enqueue refused");
            break;
        }
        scheduler.Run(now, runtime::MainScheduler::kMaxCallbacksPerFrame);
        group.PruneFinished();
    }
    if (counter != static_cast<std::uint64_t>(state.iterations())) {
        state.SkipWithError("not every operation ran");
    }
    queue.Unbind();
}
BENCHMARK(BM_NoOpEnqueueAndDrain);

}  // namespace
}  // namespace vorelix::training

BENCHMARK_MAIN();
