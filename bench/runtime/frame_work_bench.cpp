// One game frame's worth of runtime work: the dispatcher drain and both scheduler passes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/main_scheduler.h"
#include "runtime/main_thread_dispatcher.h"
#include "runtime/scheduled_task_group.h"
#include "runtime/scheduled_tick_task_group.h"
#include "runtime/tick_scheduler.h"

namespace vorelix::runtime {
namespace {

constexpr std::int64_t kFrameNs = 15'625'000;  // 64 frames a second

// Nothing queued or pending: what every frame costs when nothing is scheduled.
void BM_IdleFrame(benchmark::State& state) {
    MainScheduler main_scheduler;
    TickScheduler tick_scheduler;
    MainThreadDispatcher dispatcher;
    std::int64_t now = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dispatcher.Drain());
        main_scheduler.TakeQueued();
        benchmark::DoNotOptimize(tick_scheduler.Run(tick_scheduler.CurrentTick() + 1, 128));
        benchmark::DoNotOptimize(main_scheduler.Run(now, 128));
        now += kFrameNs;
    }
}
BENCHMARK(BM_IdleFrame);

void BM_IdleMainSchedulerPass(benchmark::State& state) {
    MainScheduler scheduler;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scheduler.Run(0, 128));
    }
}
BENCHMARK(BM_IdleMainSchedulerPass);

void BM_IdleTickSchedulerPass(benchmark::State& state) {
    TickScheduler scheduler;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scheduler.Run(scheduler.CurrentTick() + 1, 128));
    }
}
BENCHMARK(BM_IdleTickSchedulerPass);

void BM_IdleDispatcherDrain(benchmark::State& state) {
    MainThreadDispatcher dispatcher;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dispatcher.Drain());
    }
}
BENCHMARK(BM_IdleDispatcherDrain);

// Pending owned tasks, none due: one scan over all of them per pass. Spread over several
// owners, as modules hold them.
void BM_MainPassPendingNotDue(benchmark::State& state) {
    MainScheduler scheduler;
    std::vector<std::unique_ptr<ScheduledTaskGroup>> groups;
    for (int g = 0; g < 8; ++g) {
        groups.push_back(std::make_unique<ScheduledTaskGroup>(scheduler));
    }
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        groups[static_cast<std::size_t>(i % 8)]->ScheduleQueued(std::int64_t{1} << 60, [] {});
    }
    scheduler.Run(0, 128);  // takes the queued tasks in
    for (auto _ : state) {
        benchmark::DoNotOptimize(scheduler.Run(1, 128));
    }
}
BENCHMARK(BM_MainPassPendingNotDue)->Arg(1000);

void BM_TickPassPendingNotDue(benchmark::State& state) {
    TickScheduler scheduler;
    ScheduledTickTaskGroup group(scheduler);
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        group.ScheduleAfterTicks(1u << 30, [] {});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(scheduler.Run(scheduler.CurrentTick() + 1, 128));
    }
}
BENCHMARK(BM_TickPassPendingNotDue)->Arg(1000);

// 128 repeating tasks due every pass: the most callbacks a pass runs.
void BM_MainPassRuns128(benchmark::State& state) {
    MainScheduler scheduler;
    ScheduledTaskGroup group(scheduler);
    std::uint64_t counter = 0;
    for (int i = 0; i < 128; ++i) {
        group.ScheduleEvery(0, 1, [&counter] { ++counter; });
    }
    std::int64_t now = 0;
    scheduler.Run(now, 128);
    for (auto _ : state) {
        ++now;
        benchmark::DoNotOptimize(scheduler.Run(now, 128));
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_MainPassRuns128);

void BM_TickPassRuns128(benchmark::State& state) {
    TickScheduler scheduler;
    ScheduledTickTaskGroup group(scheduler);
    std::uint64_t counter = 0;
    for (int i = 0; i < 128; ++i) {
        group.ScheduleEveryTicks(1, [&counter] { ++counter; });
    }
    scheduler.Run(1, 128);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scheduler.Run(scheduler.CurrentTick() + 1, 128));
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_TickPassRuns128);

// 128 posted tasks drained in one frame (posting is part of the loop: the queue must refill).
void BM_DispatcherPostAndDrain128(benchmark::State& state) {
    MainThreadDispatcher dispatcher;
    std::uint64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < 128; ++i) {
            dispatcher.Post([&counter] { ++counter; });
        }
        benchmark::DoNotOptimize(dispatcher.Drain());
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_DispatcherPostAndDrain128);

}  // namespace
}  // namespace vorelix::runtime

BENCHMARK_MAIN();
