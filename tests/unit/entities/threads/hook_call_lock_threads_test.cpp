// HookCallLock across threads: calls on several threads share it, each thread reentrant on its
// own, and installation waits until every call has left.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "entities/hook_call_lock.h"

namespace vorelix::entities {
namespace {

TEST(HookCallLockThreadsTest, CallsOnSeveralThreadsHoldItTogetherAndChainOnTheirOwn) {
    HookCallLock lock;
    constexpr int kThreads = 4;
    // Every thread holds its call until all do: only a shared lock lets them meet.
    std::barrier meet(kThreads);
    std::atomic<int> chained{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            const HookCallLock::Call call(lock);
            meet.arrive_and_wait();
            const HookCallLock::Call again(lock);
            chained.fetch_add(lock.HeldByThisThread() ? 1 : 0);
            meet.arrive_and_wait();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(chained.load(), kThreads);
    EXPECT_FALSE(lock.HeldByThisThread());
}

TEST(HookCallLockThreadsTest, RemovalWaitsForACallOnAnotherThreadToLeave) {
    HookCallLock lock;
    std::atomic<bool> callDone{false};
    std::atomic<bool> removalSawCallDone{false};
    std::barrier entered(2);
    std::thread caller([&] {
        const HookCallLock::Call call(lock);
        entered.arrive_and_wait();
        // Work inside the game's function while the other thread asks for the lock alone.
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        callDone.store(true);
    });
    entered.arrive_and_wait();
    {
        const HookCallLock::Exclusive removal(lock);
        EXPECT_TRUE(removal.Owns());
        removalSawCallDone.store(callDone.load());
    }
    caller.join();
    EXPECT_TRUE(removalSawCallDone.load());
}

}  // namespace
}  // namespace vorelix::entities
