// Console print reaches the host from engine and worker threads as well as the game thread.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sdk/metamod.h"
#include "sim/host/host_api.h"

namespace vorelix::sim::host {
namespace {

TEST(HostConsoleThreads, ConcurrentPrintsKeepEveryLineWhole) {
    HostApi api;
    std::size_t observed = 0;
    api.SetConsoleObserver([&](std::string_view) { ++observed; });
    constexpr int kThreads = 4;
    constexpr int kLinesPerThread = 200;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&api, t] {
                sdk::ISmmAPI* host = &api;
                const auto print =
                    sdk::VirtualSlot<sdk::SmmConsolePrint>(host, sdk::kSmmConsolePrint);
                for (int i = 0; i < kLinesPerThread; ++i) {
                    print(host, "thread %d line %d of a longer console text\n", t, i);
                }
            });
        }
    }
    const std::vector<std::string> lines = api.ConsoleLines();
    ASSERT_EQ(lines.size(), std::size_t{kThreads * kLinesPerThread});
    EXPECT_EQ(observed, lines.size());
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d of a longer console text", &t, &i),
                  2)
            << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        // Each thread's lines arrive whole and in its own order.
        EXPECT_EQ(i, next[t]++) << line;
    }
    EXPECT_EQ(api.PendingConsoleText(), "");
}

}  // namespace
}  // namespace vorelix::sim::host
