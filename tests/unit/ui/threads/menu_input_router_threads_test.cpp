// The user-command hook asks IsBoundOwner off the game thread while the game thread binds,
// unbinds and moves the router to a new map.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>

#include "ui/menu_input_router.h"
#include "unit/ui/menu_input_binding.h"

namespace vorelix::ui {
namespace {

using testing::Bind;

int g_pawns[2];

// The game thread changes maps over and over: the pawn bound in the map before stays in its
// slot while the generation moves on, then it is bound again. The hook's answers may be either
// way during the change but never name a pawn that was never bound, and the table ends as the
// game thread left it.
TEST(MenuInputRouterThreads, IsBoundOwnerRacesALevelChange) {
    MenuInputRouter router;
    const void* bound = &g_pawns[0];
    const void* stranger = &g_pawns[1];
    router.Reset(1);
    Bind(router, 33, bound, 1);

    constexpr std::uint64_t kMaps = 20000;
    std::atomic<bool> done{false};
    std::thread hook([&] {
        while (!done.load(std::memory_order_acquire)) {
            EXPECT_FALSE(router.IsBoundOwner(stranger));
            EXPECT_FALSE(router.IsBoundOwner(nullptr));
            (void)router.IsBoundOwner(bound);
        }
    });
    for (std::uint64_t map = 2; map <= kMaps; ++map) {
        router.generation.store(map, std::memory_order_release);  // level change, not yet reset
        if (map % 3 == 0) {
            router.Reset(map);
        } else if (map % 3 == 1) {
            router.UnbindSlot(33);
        }
        Bind(router, static_cast<std::int32_t>(map % 64), bound, map);
        if (map % 64 != 33) {
            router.UnbindSlot(static_cast<std::int32_t>(map % 64));
            Bind(router, 33, bound, map);
        }
    }
    done.store(true, std::memory_order_release);
    hook.join();

    EXPECT_TRUE(router.IsBoundOwner(bound));
    EXPECT_FALSE(router.IsBoundOwner(stranger));
    EXPECT_EQ(router.boundCount.load(), std::popcount(router.boundMask.load()));
}

// Two places unbinding the same slot at once (a module and the disconnect) count it down once.
TEST(MenuInputRouterThreads, ConcurrentUnbindsCountASlotDownOnce) {
    MenuInputRouter router;
    router.Reset(5);
    Bind(router, 0, &g_pawns[1], 5);
    for (int round = 0; round < 500; ++round) {
        Bind(router, 7, &g_pawns[0], 5);
        ASSERT_EQ(router.boundCount.load(), 2);
        std::atomic<int> ready{0};
        auto unbind = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            router.UnbindSlot(7);
        };
        std::thread first(unbind);
        std::thread second(unbind);
        first.join();
        second.join();
        ASSERT_EQ(router.boundCount.load(), 1) << round;
        ASSERT_EQ(router.boundMask.load(), 1u) << round;
    }
}

}  // namespace
}  // namespace vorelix::ui
