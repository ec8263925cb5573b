// One runtime object called from several threads at once: its lock keeps the trampolines and
// look-ups consistent.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "unit/engine/hooks/test_game_world.h"
#include "unit/engine/hooks/test_runtime.h"

namespace vorelix::testing {
namespace {

TEST(ConcurrentRuntimeTest, TrampolinesAndLookupsFromSeveralThreads) {
    GameWorld world;
    Runtime runtime;
    ASSERT_NE(runtime.Object(), nullptr);
    ASSERT_EQ(runtime.Initialize(), 0);

    void** nav = world.server->Table(kNav);
    void** rules = world.server->Table(kRules);
    const std::vector<void**> slots = {&nav[0], &nav[1], &nav[2], &rules[0], &rules[1]};
    std::vector<void*> originals;
    for (void** s : slots) {
        originals.push_back(*s);
    }
    std::vector<void*> trampolines(slots.size());
    std::vector<std::int32_t> statuses(slots.size(), -1);
    std::vector<void*> found(slots.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        threads.emplace_back([&, i] {
            statuses[i] = runtime.Trampoline(slots[i], &trampolines[i]);
            runtime.FindVtable("server", "CGameRulesGameSystem", &found[i]);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<void*> distinct;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(statuses[i], 0);
        EXPECT_EQ(*slots[i], trampolines[i]);
        EXPECT_EQ(found[i], static_cast<void*>(rules));
        distinct.insert(trampolines[i]);
    }
    EXPECT_EQ(distinct.size(), slots.size());
    EXPECT_EQ(sdk::CallVirtual<int>(world.server->Object(kNav), 1, 21), 42);

    runtime.Release();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(*slots[i], originals[i]);
    }
}

}  // namespace
}  // namespace vorelix::testing
