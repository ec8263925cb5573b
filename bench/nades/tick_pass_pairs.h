#pragma once
// Times blocks of the module's tick passes with a part at work against the same blocks without
// it, in one run: each iteration starts the work, runs a block, checks the work is still going,
// stops it and runs a block bare. The iteration time is the block with the work; the counters give
// both per pass and what the work adds ("added_ns"). A rig provides Start(), Going(), Stop() and
// TickPass().

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bench/paired_timing.h"

namespace vorelix::bench {

template <class Rig>
void TimeTickPassPairs(benchmark::State& state, Rig& rig, int block, const std::string& with_name,
                       const char* lost_error) {
    double with_ns = 0;
    double bare_ns = 0;
    std::int64_t blocks = 0;
    bool lost = false;
    for (auto _ : state) {
        rig.Start();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < block; ++i) {
            rig.TickPass();
            benchmark::ClobberMemory();
        }
        const Clock::time_point middle = Clock::now();
        lost |= !rig.Going();
        rig.Stop();
        const Clock::time_point bare_start = Clock::now();
        for (int i = 0; i < block; ++i) {
            rig.TickPass();
            benchmark::ClobberMemory();
        }
        const Clock::time_point end = Clock::now();
        with_ns += Nanoseconds(middle - start);
        bare_ns += Nanoseconds(end - bare_start);
        ++blocks;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (lost) {
        state.SkipWithError(lost_error);
        return;
    }
    const double passes = static_cast<double>(blocks) * block;
    state.counters[with_name + "_ns"] = with_ns / passes;
    state.counters["bare_ns"] = bare_ns / passes;
    state.counters["added_ns"] = (with_ns - bare_ns) / passes;
}

}  // namespace vorelix::bench
