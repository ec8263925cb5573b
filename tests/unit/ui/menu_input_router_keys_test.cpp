/*
 * Feeds held-button masks to the router and checks which presses become pending menu keys, for
 * which slot, and how the counters account for them. MenuKeysOf is checked on its own first. The
 * table of cases then binds slot 9, passes commands through Record, empties the slot with
 * TakePending, and compares the slot, the pending mask, the drained keys and the counters.
 * MenuInputRouterAccess moves the generation by hand, because a complete Reset would clear the
 * stale binding that some cases need.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/menu_input_router.h"
#include "unit/ui/menu_input_router_access.h"

namespace vorelix::ui {
namespace {

constexpr std::uint64_t kUse = 0x20;
constexpr std::uint64_t kReload = 0x2000;
constexpr std::uint64_t kDuck = 0x4;
constexpr std::uint64_t kAttack = 0x1;
constexpr std::uint64_t kNextButton = 0x800000000;
constexpr std::uint64_t kMenuButton = 0x200000000;

// Only the addresses matter: two different non-null values to act as owners. The tests never read
// the integers through them.
int g_services[2];
const std::uint64_t kKey = reinterpret_cast<std::uintptr_t>(&g_services[0]);
const std::uint64_t kOtherKey = reinterpret_cast<std::uintptr_t>(&g_services[1]);

// The hook's command key, the pawn's movement-services object, as the table's owner.
void Record(MenuInputRouter& router, std::uint64_t key, std::uint64_t buttons) {
    router.RecordButtons(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(key)), buttons);
}

TEST(MenuKeyEdges, EachMenuButtonIsItsKeyAndOthersAreNone) {
    struct Row {
        std::uint64_t edges;
        std::uint8_t keys;
    };
    // 31 is 0b11111, the five key bits together. The last row passes every bit outside the mask,
    // so a stray button that gave a key would show as a non-zero result.
    const Row rows[] = {
        {kNextButton, kMenuKeyNext}, {kReload, kMenuKeyPrevious},
        {kUse, kMenuKeySelect},      {kMenuButton, kMenuKeyMenu},
        {kDuck, kMenuKeyBack},       {kReload | kUse, kMenuKeyPrevious | kMenuKeySelect},
        {kMenuButtonMask, 31},       {kAttack | 0x2 | 0x8 | 0x10000, 0},
        {~kMenuButtonMask, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MenuKeysOf(row.edges), row.keys) << std::hex << row.edges;
    }
}

// A comparable copy of the router's counters. The case rows fill it by position, so the field
// order must stay observed, matched, edges, fresh, merged. In each row fresh plus merged equals
// edges.
struct Counters {
    std::uint64_t observed = 0;
    std::uint64_t matched = 0;
    std::uint64_t edges = 0;
    std::uint64_t fresh = 0;
    std::uint64_t merged = 0;
    bool operator==(const Counters&) const = default;
};

// One command's held buttons, or (nullopt) the menu input drain taking the slot's keys.
using CommandStep = std::optional<std::uint64_t>;
constexpr CommandStep kDrain = std::nullopt;

struct EdgeCase {
    const char* name;
    std::uint64_t bindingGeneration;  // slot 9 bound to kKey in it; the router is at 5
    std::uint64_t commandKey;
    std::vector<CommandStep> steps;
    std::uint8_t pending;  // slot 9's keys waiting for the drain at the end
    std::uint8_t drained;  // what the drains took, ORed
    Counters counters;
};

// A key comes from a button going from up to down, not from its being held. {kUse, 0, kUse} has
// two such edges: the first is fresh, the second finds select still pending and merges, giving {3,
// 3, 2, 1, 1}. With a drain after the first press the bit is gone, so both edges are fresh.
// Commands that match no current binding leave even the observed count at 0.
TEST(MenuKeyEdges, ButtonEdgesOfTheBoundPawnBecomePendingKeys) {
    const EdgeCase cases[] = {
        {"holding use over several commands is one select",
         5,
         kKey,
         {kUse, kUse, kUse | kAttack, kUse},
         kMenuKeySelect,
         0,
         {4, 4, 1, 1, 0}},
        {"releasing and pressing use again before the drain merges",
         5,
         kKey,
         {kUse, 0, kUse},
         kMenuKeySelect,
         0,
         {3, 3, 2, 1, 1}},
        {"releasing and pressing use again after the drain is new",
         5,
         kKey,
         {kUse, kDrain, 0, kUse},
         kMenuKeySelect,
         kMenuKeySelect,
         {3, 3, 2, 2, 0}},
        {"reload and use in one command set previous and select",
         5,
         kKey,
         {kReload | kUse},
         kMenuKeyPrevious | kMenuKeySelect,
         0,
         {1, 1, 2, 2, 0}},
        {"select pressed again before the drain is merged, reload is new",
         5,
         kKey,
         {kUse, 0, kUse | kReload},
         kMenuKeyPrevious | kMenuKeySelect,
         0,
         {3, 3, 3, 2, 1}},
        {"every menu button at once", 5, kKey, {kMenuButtonMask}, 31, 0, {1, 1, 5, 5, 0}},
        {"other buttons are matched but give no key",
         5,
         kKey,
         {kAttack, kAttack | 0x8},
         0,
         0,
         {2, 2, 0, 0, 0}},
        {"a binding of an older generation gives nothing", 4, kKey, {kUse}, 0, 0, {}},
        {"another pawn's commands give nothing", 5, kOtherKey, {kUse, 0, kUse}, 0, 0, {}},
        {"a null key gives nothing", 5, 0, {kUse}, 0, 0, {}},
    };
    for (const EdgeCase& test : cases) {
        SCOPED_TRACE(test.name);
        MenuInputRouter router;
        // Bound in its map; when that is an older one, the level change is caught before it
        // cleared the entries.
        testing::MenuInputRouterAccess::MoveGeneration(router, test.bindingGeneration);
        // BindSlot stamps the entry with the generation current at this call. For the case with 4
        // the entry therefore stays at 4 while the router goes on to 5, and its commands must find
        // no slot.
        router.BindSlot(9, reinterpret_cast<const void*>(kKey));
        testing::MenuInputRouterAccess::MoveGeneration(router, 5);
        std::uint8_t drained = 0;
        for (const CommandStep& step : test.steps) {
            if (step) {
                Record(router, test.commandKey, *step);
            } else {
                // ORing keeps the keys of earlier drains in the same case; the cast narrows the
                // int that the OR yields.
                router.TakePending([&drained](std::int32_t, std::uint8_t keys) {
                    drained = static_cast<std::uint8_t>(drained | keys);
                });
            }
        }
        EXPECT_EQ(router.Slot(9).pendingInput, test.pending);
        // The mask has to agree with the byte: bit 9 (0x200) is set exactly when slot 9 still
        // holds keys.
        EXPECT_EQ(router.PendingMask(), test.pending != 0 ? std::uint64_t{1} << 9 : 0);
        EXPECT_EQ(drained, test.drained);
        const MenuInputCounters read = router.Counters();
        const Counters counters{read.observedCommands, read.matchedCommands, read.keyEdges,
                                read.newKeys, read.mergedKeys};
        EXPECT_EQ(counters, test.counters);
    }
}

// One owner sits in three slots. Slot 3 is the lowest but carries generation 4, so it is skipped;
// 17 wins over 40 although 40 was bound first, which shows that slot order decides and not binding
// order. The command counts as one match, not two.
TEST(MenuKeyEdges, OnlyTheLowestSlotHoldingThePawnRecords) {
    MenuInputRouter router;
    const void* owner = reinterpret_cast<const void*>(kKey);
    router.Reset(4);
    router.BindSlot(3, owner);  // stale: passed over
    testing::MenuInputRouterAccess::MoveGeneration(router, 5);
    router.BindSlot(40, owner);
    router.BindSlot(17, owner);
    Record(router, kKey, kDuck);
    EXPECT_EQ(router.Slot(17).pendingInput, kMenuKeyBack);
    EXPECT_EQ(router.Slot(40).pendingInput, 0);
    EXPECT_EQ(router.Slot(3).pendingInput, 0);
    EXPECT_EQ(router.PendingMask(), std::uint64_t{1} << 17);
    EXPECT_EQ(router.Counters().matchedCommands, 1u);
}

TEST(MenuKeyEdges, TheLevelResetClearsTheCounters) {
    MenuInputRouter router;
    router.Reset(5);
    router.BindSlot(0, reinterpret_cast<const void*>(kKey));
    // Makes counters non-zero first; without a recorded press the comparison after Reset would
    // pass even if Reset cleared nothing.
    Record(router, kKey, kUse);
    router.Reset(6);
    const MenuInputCounters read = router.Counters();
    const Counters counters{read.observedCommands, read.matchedCommands, read.keyEdges,
                            read.newKeys, read.mergedKeys};
    EXPECT_EQ(counters, Counters{});
}

}  // namespace
}  // namespace vorelix::ui
