// tier0's allocator under the plug-in's threads: counts stay exact and an armed failure stays
// with its thread while every thread allocates and frees at once, and a re-arming is seen
// whole.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "os/thread.h"
#include "sim/engine/sim_memory.h"

namespace vorelix::sim::engine {
namespace {

TEST(SimMemoryThreads, ConcurrentCallsKeepExactCountsAndTheFailureOnItsThread) {
    SimMemory memory;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    constexpr std::size_t kRefusedSize = 256;
    std::atomic<int> unexpected{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Thread 0 arms the failure for itself, racing the others' allocations.
                const bool armed = t == 0;
                if (armed) {
                    memory.FailAllocations(os::CurrentThreadId(), kRefusedSize);
                }
                for (int i = 0; i < kRounds; ++i) {
                    const std::size_t size = i % 2 == 0 ? 16 : kRefusedSize;
                    void* block = memory.Alloc(size);
                    if ((block == nullptr) != (armed && size >= kRefusedSize)) {
                        ++unexpected;
                    }
                    memory.Free(block);
                }
            });
        }
    }
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(memory.FailedAllocations(), std::uint64_t{kRounds / 2});
    EXPECT_EQ(memory.Allocations(), std::uint64_t{kThreads * kRounds - kRounds / 2});
    EXPECT_EQ(memory.Frees(), memory.Allocations());
}

// The filter flips between (this thread, from 100 bytes) and (another thread, from 0 bytes):
// neither refuses this thread's 50-byte allocations; only a torn read (this thread, from 0)
// would.
TEST(SimMemoryThreads, ReArmingIsSeenWhole) {
    SimMemory memory;
    const os::ThreadId self = os::CurrentThreadId();
    std::atomic<bool> done{false};
    std::jthread writer([&] {
        const os::ThreadId other = os::CurrentThreadId();
        while (!done) {
            memory.FailAllocations(self, 100);
            memory.FailAllocations(other, 0);
        }
    });
    int refused = 0;
    for (int i = 0; i < 20000; ++i) {
        void* block = memory.Alloc(50);
        refused += block == nullptr ? 1 : 0;
        memory.Free(block);
    }
    done = true;
    EXPECT_EQ(refused, 0);
}

}  // namespace
}  // namespace vorelix::sim::engine
