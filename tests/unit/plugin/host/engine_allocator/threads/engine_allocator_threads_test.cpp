// The plug-in's threads allocate while the game thread binds and unbinds tier0's allocator:
// every allocation succeeds, and blocks released on the other side of a window change go back
// whole (the sanitizers check the rest).

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "plugin/host/engine_allocator.h"
#include "sim/engine/sim_engine.h"

namespace vorelix::plugin {
namespace {

TEST(EngineAllocatorThreads, AllocationsRaceBindingAndUnbinding) {
    sim::engine::SimEngine engine;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> refused{0};
    std::atomic<bool> done{false};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                std::vector<void*> held;
                for (int i = 0; i < kRounds; ++i) {
                    void* block = AllocatePluginMemory(48, std::nothrow);
                    if (block == nullptr) {
                        ++refused;
                        continue;
                    }
                    std::memset(block, i & 0xFF, 48);
                    held.push_back(block);
                    // Keep a few blocks across the next binding changes.
                    if (held.size() == 8) {
                        for (void* old : held) {
                            ReleasePluginMemory(old);
                        }
                        held.clear();
                    }
                }
                for (void* old : held) {
                    ReleasePluginMemory(old);
                }
            });
        }
        std::jthread binder([&] {
            while (!done) {
                EXPECT_TRUE(BindEngineAllocator());
                UnbindEngineAllocator();
            }
        });
        for (std::jthread& thread : threads) {
            thread.join();
        }
        done = true;
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_LE(engine.Memory().Allocations(), std::uint64_t{kThreads * kRounds});
}

}  // namespace
}  // namespace vorelix::plugin
