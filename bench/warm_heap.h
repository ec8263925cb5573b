#pragma once
// The main of a benchmark whose work allocates and frees large trees or buffers: it runs them on
// a warm heap, as in a server that has been up for a while. Left to itself, glibc hands freed
// pages back to the kernel between iterations or not depending on its history, and a run then
// times page faults (tens of microseconds each on a virtual machine) instead of the work; such
// figures swung tenfold between identical runs. Both sides of a comparison run under it.

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vorelix::bench {

inline int RunBenchmarksOnWarmHeap(int argc, char** argv) {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // 32 MiB is the largest mapping threshold glibc takes on 64-bit systems.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace vorelix::bench
