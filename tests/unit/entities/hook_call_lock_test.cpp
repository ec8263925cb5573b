// HookCallLock on one thread: a call that runs the hooked function again enters at once, and
// installation or removal asked for from inside a call neither waits for itself nor takes a
// lock the thread could never get back.

#include <gtest/gtest.h>

#include "entities/hook_call_lock.h"

namespace vorelix::entities {
namespace {

TEST(HookCallLockTest, ACallInsideACallOnTheSameThreadEntersAtOnce) {
    HookCallLock lock;
    EXPECT_FALSE(lock.HeldByThisThread());
    {
        const HookCallLock::Call outer(lock);
        EXPECT_TRUE(lock.HeldByThisThread());
        {
            // A plain mutex would wait here for ever.
            const HookCallLock::Call chained(lock);
            const HookCallLock::Call deeper(lock);
            EXPECT_TRUE(lock.HeldByThisThread());
        }
        EXPECT_TRUE(lock.HeldByThisThread());
    }
    EXPECT_FALSE(lock.HeldByThisThread());
    // Released for good: installation takes it alone.
    const HookCallLock::Exclusive exclusive(lock);
    EXPECT_TRUE(exclusive.Owns());
}

TEST(HookCallLockTest, RemovalFromInsideACallTakesNothingAndTheCallStillEnds) {
    HookCallLock lock;
    {
        const HookCallLock::Call call(lock);
        const HookCallLock::Exclusive removal(lock);
        EXPECT_FALSE(removal.Owns());
    }
    const HookCallLock::Exclusive later(lock);
    EXPECT_TRUE(later.Owns());
}

TEST(HookCallLockTest, EachLockKnowsOnlyItsOwnCalls) {
    HookCallLock first;
    HookCallLock second;
    const HookCallLock::Call outer(first);
    {
        // One hook's detour calling into another hooked function.
        const HookCallLock::Call inner(second);
        EXPECT_TRUE(first.HeldByThisThread());
        EXPECT_TRUE(second.HeldByThisThread());
        const HookCallLock::Exclusive firstRemoval(first);
        EXPECT_FALSE(firstRemoval.Owns());
    }
    EXPECT_TRUE(first.HeldByThisThread());
    EXPECT_FALSE(second.HeldByThisThread());
    const HookCallLock::Exclusive secondRemoval(second);
    EXPECT_TRUE(secondRemoval.Owns());
}

}  // namespace
}  // namespace vorelix::entities
