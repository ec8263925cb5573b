// The Sniper input latch across threads: the user-command side records commands on its own
// thread while the game thread binds, drains and clears, as the server runs them.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "sniper/sniper_input_latch.h"

namespace vorelix::sniper {
namespace {

constexpr std::uint64_t kThreadsTestPawn = 0x1000;
constexpr int kThreadsTestPresses = 2000;

void BindForThreadsTest(SniperInputLatch& latch) {
    latch.inputKey.store(kThreadsTestPawn);
    latch.movementArmed.store(true);
}

// Each press is released and then waits for the drain: every press is latched and taken
// exactly once, and every command is counted.
TEST(SniperInputLatchThreadsTest, EveryPressIsTakenOnceByTheDrain) {
    SniperInputLatch latch;
    BindForThreadsTest(latch);
    std::atomic<int> taken{0};
    std::atomic<int> latched{0};
    std::thread commands([&]() {
        for (int i = 0; i < kThreadsTestPresses; ++i) {
            if (RecordSniperUserCommand(latch, 0x8)) {
                latched.fetch_add(1);
            }
            static_cast<void>(RecordSniperUserCommand(latch, 0x0));
            while (taken.load() <= i) {
                std::this_thread::yield();
            }
        }
    });
    while (taken.load() < kThreadsTestPresses) {
        if (TakeSniperMovementLatch(latch)) {
            taken.fetch_add(1);
        }
    }
    commands.join();
    EXPECT_EQ(latched.load(), kThreadsTestPresses);
    EXPECT_EQ(taken.load(), kThreadsTestPresses);
    EXPECT_FALSE(TakeSniperMovementLatch(latch));
    EXPECT_EQ(latch.commandCount.load(), std::uint64_t{2} * kThreadsTestPresses);
}

// The game thread clears and binds again while commands keep coming: never more takes than
// latched presses, and nothing is left latched once the commands stop and the drain runs.
TEST(SniperInputLatchThreadsTest, ClearingWhileCommandsRunNeverInventsAPress) {
    SniperInputLatch latch;
    BindForThreadsTest(latch);
    std::atomic<bool> done{false};
    std::atomic<int> latched{0};
    std::thread commands([&]() {
        for (int i = 0; i < kThreadsTestPresses * 4; ++i) {
            if (latch.inputKey.load() == kThreadsTestPawn &&
                RecordSniperUserCommand(latch, (i % 2) != 0 ? 0x200 : 0x0)) {
                latched.fetch_add(1);
            }
        }
        done.store(true);
    });
    int taken = 0;
    int rounds = 0;
    while (!done.load()) {
        if (TakeSniperMovementLatch(latch)) {
            ++taken;
        }
        if (++rounds % 64 == 0) {
            latch.Clear();
            BindForThreadsTest(latch);
        }
    }
    commands.join();
    if (TakeSniperMovementLatch(latch)) {
        ++taken;
    }
    EXPECT_LE(taken, latched.load());
    EXPECT_FALSE(latch.movementLatched.load());
}

}  // namespace
}  // namespace vorelix::sniper
