// KV3 loads on several engine threads at once, served and passed through, while the game
// thread reads the hook's status as the frame does.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/kv3/kv3_memory_hook.h"
#include "sim/engine/sim_engine.h"
#include "unit/engine/kv3/kv3_test_pack.h"

namespace vorelix::engine {
namespace {

using sim::engine::SimKv3Loader;

TEST(Kv3MemoryHookThreadsTest, LoadsFromSeveralThreadsAreEachServedOrPassedThrough) {
    sim::engine::SimEngine engine;
    kv3_test::WriteGameFile(engine.GameFolder(), kv3_test::kGamePath, kv3_test::kGameDocument);
    const content::testing::TestPack pack = kv3_test::BuildKv3TestPack();
    KV3MemoryHook hook;
    std::string error;
    ASSERT_TRUE(hook.Install(kv3_test::ViewOf(pack), error)) << error;

    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&engine, &wrong, t] {
            for (int i = 0; i < kRounds; ++i) {
                const bool served = (i + t) % 2 == 0;
                const auto load = engine.LoadKv3(
                    std::string(served ? kv3_test::kServedPath : kv3_test::kGamePath));
                const auto loader = served ? SimKv3Loader::kMemory : SimKv3Loader::kFile;
                if (!load.result || load.loader != loader) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    std::uint64_t seen = 0;
    while (seen < kThreads * kRounds / 2) {
        const KV3MemoryStatus status = hook.GetStatus();
        EXPECT_EQ(status.loadFailures + status.missing + status.rejected, 0u);
        seen = status.served;
        std::this_thread::yield();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(hook.GetStatus().matched, static_cast<std::uint64_t>(kThreads * kRounds / 2));
    EXPECT_EQ(engine.Kv3().FileLoads(), static_cast<std::uint64_t>(kThreads * kRounds / 2));
}

}  // namespace
}  // namespace vorelix::engine
