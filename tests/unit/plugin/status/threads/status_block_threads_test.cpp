#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plugin/status/diagnostic_status_block.h"

namespace vorelix::plugin {
namespace {

// Writers on several threads (the game thread and engine threads inside hooked operations)
// serialise on the sequence counter: every write lands whole and the counter ends even.
TEST(DiagnosticStatusBlockThreads, ConcurrentWritersSerialise) {
    DiagnosticStatusBlock block{};
    block.Initialize(1);
    constexpr int kThreads = 4;
    constexpr int kWrites = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&block, t] {
            for (int i = 0; i < kWrites; ++i) {
                auto guard = block.EnterOperation(t % 2 == 0 ? "tier0.LoadKV3FromFile.CKV3Arena"
                                                             : "server.Other");
                block.SetCode(static_cast<std::uint64_t>(1000 + t));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Initialize, then per iteration: enter, code, restore.
    EXPECT_EQ(block.sequenceCounter, 2U * (1 + 3 * kThreads * kWrites));
    EXPECT_GE(block.lastStatusCode, 1000U);
    EXPECT_LT(block.lastStatusCode, 1000U + kThreads);
}

}  // namespace
}  // namespace vorelix::plugin
