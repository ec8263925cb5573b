// tier0's allocator in the simulated engine: the exports reach it, it counts what it answers,
// and an armed failure refuses exactly one thread's allocations from a size upwards.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "os/thread.h"
#include "sdk/tier0_memory.h"
#include "sim/engine/sim_engine.h"
#include "sim/engine/sim_memory.h"

namespace vorelix::sim::engine {
namespace {

// Allocates `size` bytes on this thread (or on a thread of its own) and frees the block;
// whether the allocator answered with one.
bool Allocates(SimMemory& memory, std::size_t size, bool other_thread = false) {
    const auto attempt = [&memory, size] {
        void* block = memory.Alloc(size);
        memory.Free(block);
        return block != nullptr;
    };
    if (!other_thread) {
        return attempt();
    }
    bool answered = false;
    std::thread([&] { answered = attempt(); }).join();
    return answered;
}

TEST(SimMemory, CountsAnsweredAllocationsAndReleasedBlocks) {
    SimMemory memory;
    void* first = memory.Alloc(0);
    void* second = memory.Alloc(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    void* large = memory.Alloc(4096);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large) % 16, 0u);
    memory.Free(first);
    memory.Free(nullptr);
    EXPECT_EQ(memory.Allocations(), 3u);
    EXPECT_EQ(memory.Frees(), 1u);
    memory.Free(second);
    memory.Free(large);
    EXPECT_EQ(memory.Frees(), 3u);
    EXPECT_EQ(memory.FailedAllocations(), 0u);
}

TEST(SimMemory, ArmedFailureRefusesOnlyItsThreadFromItsSize) {
    const os::ThreadId self = os::CurrentThreadId();
    struct Case {
        const char* name;
        os::ThreadId thread;
        std::size_t minimumSize;
        std::size_t size;
        bool otherThread;
        bool answered;
    };
    const Case cases[] = {
        {"below the size", self, 64, 63, false, true},
        {"at the size", self, 64, 64, false, false},
        {"above the size", self, 64, 1 << 20, false, false},
        {"any size from 0", self, 0, 0, false, false},
        {"another thread", self, 0, 64, true, true},
        {"thread 0 arms nothing", 0, 0, 64, false, true},
    };
    for (const Case& c : cases) {
        SimMemory memory;
        memory.FailAllocations(c.thread, c.minimumSize);
        EXPECT_EQ(Allocates(memory, c.size, c.otherThread), c.answered) << c.name;
        EXPECT_EQ(memory.FailedAllocations(), c.answered ? 0u : 1u) << c.name;
        EXPECT_EQ(memory.Allocations(), c.answered ? 1u : 0u) << c.name;
        memory.StopFailing();
        EXPECT_TRUE(Allocates(memory, c.size, c.otherThread)) << c.name;
    }
}

TEST(SimMemory, ArmingAgainReplacesTheFilter) {
    SimMemory memory;
    memory.FailAllocations(os::CurrentThreadId(), 16);
    bool otherThreadRefused = false;
    std::thread([&] {
        memory.FailAllocations(os::CurrentThreadId(), 16);
        otherThreadRefused = !Allocates(memory, 16);
    }).join();
    EXPECT_TRUE(otherThreadRefused);
    EXPECT_TRUE(Allocates(memory, 16));
}

TEST(SimMemory, Tier0ExportsReachTheEngineMemory) {
    SimEngine engine;
    const sim::game::MappedImage& tier0 = engine.Image("tier0.dll");
    const auto alloc =
        reinterpret_cast<sdk::MemAllocAllocFn>(tier0.Export(sdk::kMemAllocAllocExport));
    const auto free = reinterpret_cast<sdk::MemAllocFreeFn>(tier0.Export(sdk::kMemAllocFreeExport));
    ASSERT_NE(alloc, nullptr);
    ASSERT_NE(free, nullptr);
    void* block = alloc(40);
    ASSERT_NE(block, nullptr);
    free(block);
    free(nullptr);
    EXPECT_EQ(engine.Memory().Allocations(), 1u);
    EXPECT_EQ(engine.Memory().Frees(), 1u);

    engine.Memory().FailAllocations(os::CurrentThreadId(), 8);
    EXPECT_EQ(alloc(8), nullptr);
    EXPECT_EQ(engine.Memory().FailedAllocations(), 1u);
}

}  // namespace
}  // namespace vorelix::sim::engine
