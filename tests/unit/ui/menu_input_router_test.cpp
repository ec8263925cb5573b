/*
 * Checks the router's slot table from the binding side: which owner counts as bound, what
 * rebinding and unbinding do to keys, masks and the count, and what Reset leaves. The tests call
 * Reset to set a generation, bind owners to slots, and plant keys or move the generation through
 * MenuInputRouterAccess where the public calls would not produce that state. A binding counts only
 * while its generation equals the router's, so the order of generation moves and binds decides
 * most results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "ui/menu_input_router.h"
#include "unit/ui/menu_input_router_access.h"

namespace vorelix::ui {
namespace {

using testing::MenuInputRouterAccess;

// What the input hook leaves behind for the drain.
void Press(MenuInputRouter& router, std::int32_t slot, std::uint8_t keys) {
    // Any non-zero value would do here: it lets a test tell a cleared entry from one that was left
    // alone.
    MenuInputRouterAccess::SetLastButtons(router, slot, 0x2000);
    MenuInputRouterAccess::LeaveKeys(router, slot, keys);
}

// Used only as distinct non-null addresses that serve as owners; the integers are never read.
int g_pawns[3];
const void* const kPawnA = &g_pawns[0];
const void* const kPawnB = &g_pawns[1];

// One BindSlot call, together with the generation the router is moved to just before it.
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

// Ownership needs both the address and the current generation. In the case with slots 3 and 50 the
// router ends at 8: slot 3 has the right owner but generation 7, so the search must go on to slot
// 50 rather than stop at the first matching address. In the generation 0 case BindSlot itself
// refuses, so the table is empty when asked.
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
        // Each binding is made in its map; a level change moves the generation on before it
        // clears the entries, and the router is caught in between.
        for (const Binding& binding : test.bindings) {
            // The move must come before the bind, because the entry takes the generation that the
            // router has at that moment.
            MenuInputRouterAccess::MoveGeneration(router, binding.generation);
            router.BindSlot(binding.slot, binding.owner);
        }
        for (const std::int32_t slot : test.unbound) {
            router.UnbindSlot(slot);
        }
        // Moved last, so bindings made under another generation become stale without being
        // cleared.
        MenuInputRouterAccess::MoveGeneration(router, test.routerGeneration);
        EXPECT_EQ(router.IsBoundOwner(test.asked), test.expected);
    }
}

TEST(MenuInputRouter, RebindingTheSamePawnKeepsPendingKeysAndAnotherClearsThem) {
    MenuInputRouter router;
    router.Reset(7);
    EXPECT_TRUE(router.BindSlot(2, kPawnA));
    MenuInputRouterAccess::LeaveKeys(router, 2, 4);
    MenuInputRouterAccess::SetLastButtons(router, 2, 0x20);

    // False means that nothing changed: same owner, same generation. Pending keys must survive
    // this, or a repeated bind of the same pawn would lose a press not yet drained.
    EXPECT_FALSE(router.BindSlot(2, kPawnA));
    EXPECT_EQ(router.Slot(2).pendingInput, 4);
    EXPECT_EQ(router.PendingMask(), std::uint64_t{1} << 2);

    // Another pawn (a respawn) takes the slot afresh, counted once.
    EXPECT_TRUE(router.BindSlot(2, kPawnB));
    EXPECT_EQ(router.Slot(2).pendingInput, 0);
    EXPECT_EQ(router.Slot(2).lastButtons, 0u);
    EXPECT_EQ(router.PendingMask(), 0u);
    // The slot was already occupied, so replacing its owner must not raise the count; an increment
    // on each successful bind would give 2 here.
    EXPECT_EQ(router.BoundCount(), 1);
    EXPECT_EQ(router.BoundMask(), std::uint64_t{1} << 2);
    EXPECT_TRUE(router.IsBoundOwner(kPawnB));
    EXPECT_FALSE(router.IsBoundOwner(kPawnA));

    // The same pawn of an earlier map's binding is bound again for this one.
    MenuInputRouterAccess::MoveGeneration(router, 8);
    // The owner is the same, but the entry carries 7 and the router is at 8, so the bind does
    // count as a change and returns true. The stale entry still occupied the slot, which is why
    // the count stays at 1.
    EXPECT_TRUE(router.BindSlot(2, kPawnB));
    EXPECT_EQ(router.BoundCount(), 1);
    EXPECT_TRUE(router.IsBoundOwner(kPawnB));
}

// Each refused bind must leave the table untouched. Slot numbers have to be checked before they
// index the table or shift a bit, since -1 and 64 are invalid for both.
TEST(MenuInputRouter, BindingNeedsASlotOfTheTableAnOwnerAndAMap) {
    struct Case {
        const char* name;
        std::uint64_t generation;
        std::int32_t slot;
        const void* owner;
    };
    const Case cases[] = {
        {"slot -1", 7, -1, kPawnA},
        {"slot 64", 7, 64, kPawnA},
        {"the lowest slot number", 7, std::numeric_limits<std::int32_t>::min(), kPawnA},
        {"a null owner", 7, 5, nullptr},
        {"no map", 0, 5, kPawnA},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MenuInputRouter router;
        router.Reset(test.generation);
        EXPECT_FALSE(router.BindSlot(test.slot, test.owner));
        EXPECT_EQ(router.BoundCount(), 0);
        EXPECT_EQ(router.BoundMask(), 0u);
        EXPECT_EQ(router.Slot(5).owner, nullptr);
    }
}

// The count may drop only when an occupied slot becomes empty. For {5, 63} with 5 unbound twice it
// goes 2, 1, 1, and the mask keeps only bit 63.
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
            router.BindSlot(slot, &g_pawns[2]);
        }
        for (const std::int32_t slot : test.unbound) {
            router.UnbindSlot(slot);
        }
        EXPECT_EQ(router.BoundCount(), test.count);
        EXPECT_EQ(router.BoundMask(), test.mask);
        // All slots here hold the same owner, so it stays bound until the last of them is gone.
        EXPECT_EQ(router.IsBoundOwner(&g_pawns[2]), test.count != 0);
    }
}

TEST(MenuInputRouter, UnbindingClearsTheSlotsKeysAndNoOtherSlots) {
    MenuInputRouter router;
    router.Reset(3);
    router.BindSlot(0, kPawnA);
    router.BindSlot(9, kPawnB);
    Press(router, 0, 0x4);
    Press(router, 9, 0x1);
    Press(router, 20, 0x2);  // keys left on a slot whose binding already went

    router.UnbindSlot(9);
    // Slot 20 has no owner, yet its leftover keys must go as well. The count must not move for it:
    // two binds less slot 9 leave 1.
    router.UnbindSlot(20);

    const MenuInputSlotState gone = router.Slot(9);
    EXPECT_EQ(gone.owner, nullptr);
    EXPECT_EQ(gone.generation, 0u);
    EXPECT_EQ(gone.lastButtons, 0u);
    EXPECT_EQ(gone.pendingInput, 0u);
    EXPECT_EQ(router.Slot(20).pendingInput, 0u);
    // The presses set bits 0, 9 and 20; after both unbinds only bit 0 is left, which is the value
    // 1.
    EXPECT_EQ(router.PendingMask(), 1u);
    EXPECT_EQ(router.BoundMask(), 1u);
    EXPECT_EQ(router.BoundCount(), 1);

    const MenuInputSlotState kept = router.Slot(0);
    EXPECT_EQ(kept.owner, kPawnA);
    EXPECT_EQ(kept.generation, 3u);
    EXPECT_EQ(kept.lastButtons, 0x2000u);
    EXPECT_EQ(kept.pendingInput, 0x4u);
}

TEST(MenuInputRouter, ResetForgetsEveryBindingAndTakesTheNewGeneration) {
    MenuInputRouter router;
    router.Reset(1);
    router.BindSlot(0, kPawnA);
    router.BindSlot(63, kPawnB);
    Press(router, 63, 0x10);

    router.Reset(2);

    EXPECT_EQ(router.Generation(), 2u);
    EXPECT_EQ(router.BoundCount(), 0);
    EXPECT_EQ(router.BoundMask(), 0u);
    EXPECT_EQ(router.PendingMask(), 0u);
    // Walks the whole table, not just the two bound slots, so an entry that Reset skipped at
    // either end would be found.
    for (std::int32_t slot = 0; slot < MenuInputRouter::kSlotCount; ++slot) {
        const MenuInputSlotState entry = router.Slot(slot);
        EXPECT_EQ(entry.owner, nullptr);
        EXPECT_EQ(entry.generation, 0u);
        EXPECT_EQ(entry.lastButtons, 0u);
        EXPECT_EQ(entry.pendingInput, 0u);
    }
    EXPECT_FALSE(router.IsBoundOwner(kPawnA));
    // Unbinding after the reset must not count the slot down a second time.
    router.UnbindSlot(0);
    EXPECT_EQ(router.BoundCount(), 0);

    // The table must be usable again at once: this bind takes generation 2, while slot 63's old
    // owner stays forgotten.
    router.BindSlot(0, kPawnA);
    EXPECT_TRUE(router.IsBoundOwner(kPawnA));
    EXPECT_FALSE(router.IsBoundOwner(kPawnB));
}

}  // namespace
}  // namespace vorelix::ui
