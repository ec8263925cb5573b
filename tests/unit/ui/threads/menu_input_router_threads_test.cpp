// The user-command hook asks IsBoundOwner and records buttons off the game thread while the
// game thread binds, unbinds, drains and moves the router to a new map.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>

#include "ui/menu_input_router.h"
#include "unit/ui/menu_input_router_access.h"

namespace vorelix::ui {
namespace {

using testing::MenuInputRouterAccess;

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
    router.BindSlot(33, bound);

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
        MenuInputRouterAccess::MoveGeneration(router, map);  // level change, not yet reset
        if (map % 3 == 0) {
            router.Reset(map);
        } else if (map % 3 == 1) {
            router.UnbindSlot(33);
        }
        router.BindSlot(static_cast<std::int32_t>(map % 64), bound);
        if (map % 64 != 33) {
            router.UnbindSlot(static_cast<std::int32_t>(map % 64));
            router.BindSlot(33, bound);
        }
    }
    done.store(true, std::memory_order_release);
    hook.join();

    EXPECT_TRUE(router.IsBoundOwner(bound));
    EXPECT_FALSE(router.IsBoundOwner(stranger));
    EXPECT_EQ(router.BoundCount(), std::popcount(router.BoundMask()));
}

// Two places unbinding the same slot at once (a module and the disconnect) count it down once.
TEST(MenuInputRouterThreads, ConcurrentUnbindsCountASlotDownOnce) {
    MenuInputRouter router;
    router.Reset(5);
    router.BindSlot(0, &g_pawns[1]);
    for (int round = 0; round < 500; ++round) {
        router.BindSlot(7, &g_pawns[0]);
        ASSERT_EQ(router.BoundCount(), 2);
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
        ASSERT_EQ(router.BoundCount(), 1) << round;
        ASSERT_EQ(router.BoundMask(), 1u) << round;
    }
}

// The hook presses and releases use on a bound pawn while the game thread drains, unbinds and
// binds the slot again: every drain takes a select or nothing, never more selects than were
// new, and the counters add up once the hook is done.
TEST(MenuInputRouterThreads, RecordButtonsRacesTheDrain) {
    MenuInputRouter router;
    const void* bound = &g_pawns[0];
    router.Reset(9);
    router.BindSlot(12, bound);

    constexpr int kCommands = 20000;
    std::atomic<bool> done{false};
    std::thread hook([&] {
        for (int command = 0; command < kCommands; ++command) {
            router.RecordButtons(bound, command % 2 == 0 ? 0x20 : 0);
        }
        done.store(true, std::memory_order_release);
    });
    std::uint64_t taken = 0;
    bool foreign = false;
    auto drain = [&] {
        router.TakePending([&](std::int32_t slot, std::uint8_t keys) {
            foreign = foreign || slot != 12 || (keys != 0 && keys != kMenuKeySelect);
            taken += keys != 0 ? 1 : 0;
        });
    };
    for (std::uint64_t round = 0; !done.load(std::memory_order_acquire); ++round) {
        drain();
        if (round % 7 == 0) {
            router.UnbindSlot(12);
            router.BindSlot(12, bound);
        }
    }
    hook.join();
    drain();

    EXPECT_FALSE(foreign);
    const MenuInputCounters counters = router.Counters();
    EXPECT_LE(taken, counters.newKeys);
    EXPECT_EQ(counters.newKeys + counters.mergedKeys, counters.keyEdges);
    EXPECT_LE(counters.matchedCommands, counters.observedCommands);
    EXPECT_EQ(router.PendingMask(), 0u);
}

}  // namespace
}  // namespace vorelix::ui
