#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "ui/menu_input_router.h"
#include "unit/ui/menu_input_binding.h"

namespace vorelix::ui {
namespace {

using testing::Bind;

// What the input hook leaves behind for the drain.
void Press(MenuInputRouter& router, std::int32_t slot, std::uint8_t keys) {
    router.slots[static_cast<std::size_t>(slot)].lastButtons.store(0x2000);
    router.slots[static_cast<std::size_t>(slot)].pendingInput.fetch_or(keys);
    router.pendingMask.fetch_or(std::uint64_t{1} << slot);
}

int g_pawns[3];
const void* const kPawnA = &g_pawns[0];
const void* const kPawnB = &g_pawns[1];

struct Binding {
    std::int32_t slot;
    const void* owner;
    std::uint64_t generation;
};

struct OwnerCase {
    const char* name;
    std::uint64_t routerGeneration;  // after the bindings: the level changed when it differs
    std::vector<Binding> bindings;
    std::vector<std::int32_t> unbound;  // slots unbound afterwards
    const void* asked;
    bool expected;
};

TEST(MenuInputRouter, IsBoundOwnerFollowsTheTable) {
    const OwnerCase cases[] = {
        {"a pawn bound in this map", 7, {{12, kPawnA, 7}}, {}, kPawnA, true},
        {"slot 0", 7, {{0, kPawnA, 7}}, {}, kPawnA, true},
        {"slot 63", 7, {{63, kPawnA, 7}}, {}, kPawnA, true},
        {"among other bound pawns", 7, {{2, kPawnB, 7}, {40, kPawnA, 7}}, {}, kPawnA, true},
        {"another pawn is bound", 7, {{12, kPawnB, 7}}, {}, kPawnA, false},
        {"null is never bound", 7, {{12, kPawnA, 7}}, {}, nullptr, false},
        {"nothing is bound", 7, {}, {}, kPawnA, false},
        {"the slot was unbound", 7, {{12, kPawnA, 7}}, {12}, kPawnA, false},
        {"unbinding another slot keeps it",
         7,
         {{12, kPawnA, 7}, {13, kPawnB, 7}},
         {13},
         kPawnA,
         true},
        {"bound in the previous map", 8, {{12, kPawnA, 7}}, {}, kPawnA, false},
        {"the stale binding is passed for a current one",
         8,
         {{3, kPawnA, 7}, {50, kPawnA, 8}},
         {},
         kPawnA,
         true},
        {"no map: generation 0 matches nothing", 0, {{12, kPawnA, 0}}, {}, kPawnA, false},
    };
    for (const OwnerCase& test : cases) {
        SCOPED_TRACE(test.name);
        MenuInputRouter router;
        router.Reset(7);
        for (const Binding& binding : test.bindings) {
            Bind(router, binding.slot, binding.owner, binding.generation);
        }
        for (const std::int32_t slot : test.unbound) {
            router.UnbindSlot(slot);
        }
        router.generation.store(test.routerGeneration);
        EXPECT_EQ(router.IsBoundOwner(test.asked), test.expected);
    }
}

TEST(MenuInputRouter, UnbindingCountsASlotDownOnce) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> bound;
        std::vector<std::int32_t> unbound;
        std::int64_t count;
        std::uint64_t mask;
    };
    const Case cases[] = {
        {"an unbound slot", {5}, {6}, 1, 1u << 5},
        {"a bound slot", {5, 63}, {5}, 1, std::uint64_t{1} << 63},
        {"a bound slot twice", {5, 63}, {5, 5}, 1, std::uint64_t{1} << 63},
        {"every bound slot", {0, 5, 63}, {63, 0, 5, 0}, 0, 0},
        {"slots outside the table",
         {0, 63},
         {-1, 64, 65, std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max()},
         2,
         (std::uint64_t{1} << 63) | 1u},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MenuInputRouter router;
        router.Reset(3);
        for (const std::int32_t slot : test.bound) {
            Bind(router, slot, &g_pawns[2], 3);
        }
        for (const std::int32_t slot : test.unbound) {
            router.UnbindSlot(slot);
        }
        EXPECT_EQ(router.boundCount.load(), test.count);
        EXPECT_EQ(router.boundMask.load(), test.mask);
        EXPECT_EQ(router.IsBoundOwner(&g_pawns[2]), test.count != 0);
    }
}

TEST(MenuInputRouter, UnbindingClearsTheSlotsKeysAndNoOtherSlots) {
    MenuInputRouter router;
    router.Reset(3);
    Bind(router, 0, kPawnA, 3);
    Bind(router, 9, kPawnB, 3);
    Press(router, 0, 0x4);
    Press(router, 9, 0x1);
    Press(router, 20, 0x2);  // keys left on a slot whose binding already went

    router.UnbindSlot(9);
    router.UnbindSlot(20);

    const MenuInputSlot& gone = router.slots[9];
    EXPECT_EQ(gone.owner.load(), nullptr);
    EXPECT_EQ(gone.generation.load(), 0u);
    EXPECT_EQ(gone.lastButtons.load(), 0u);
    EXPECT_EQ(gone.pendingInput.load(), 0u);
    EXPECT_EQ(router.slots[20].pendingInput.load(), 0u);
    EXPECT_EQ(router.pendingMask.load(), 1u);
    EXPECT_EQ(router.boundMask.load(), 1u);
    EXPECT_EQ(router.boundCount.load(), 1);

    const MenuInputSlot& kept = router.slots[0];
    EXPECT_EQ(kept.owner.load(), kPawnA);
    EXPECT_EQ(kept.generation.load(), 3u);
    EXPECT_EQ(kept.lastButtons.load(), 0x2000u);
    EXPECT_EQ(kept.pendingInput.load(), 0x4u);
}

TEST(MenuInputRouter, ResetForgetsEveryBindingAndTakesTheNewGeneration) {
    MenuInputRouter router;
    router.Reset(1);
    Bind(router, 0, kPawnA, 1);
    Bind(router, 63, kPawnB, 1);
    Press(router, 63, 0x10);

    router.Reset(2);

    EXPECT_EQ(router.generation.load(), 2u);
    EXPECT_EQ(router.boundCount.load(), 0);
    EXPECT_EQ(router.boundMask.load(), 0u);
    EXPECT_EQ(router.pendingMask.load(), 0u);
    for (const MenuInputSlot& entry : router.slots) {
        EXPECT_EQ(entry.owner.load(), nullptr);
        EXPECT_EQ(entry.generation.load(), 0u);
        EXPECT_EQ(entry.lastButtons.load(), 0u);
        EXPECT_EQ(entry.pendingInput.load(), 0u);
    }
    EXPECT_FALSE(router.IsBoundOwner(kPawnA));
    // Unbinding after the reset must not count the slot down a second time.
    router.UnbindSlot(0);
    EXPECT_EQ(router.boundCount.load(), 0);

    Bind(router, 0, kPawnA, 2);
    EXPECT_TRUE(router.IsBoundOwner(kPawnA));
    EXPECT_FALSE(router.IsBoundOwner(kPawnB));
}

}  // namespace
}  // namespace vorelix::ui
