#include "plugin/menu/menu_input_binding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorelix::plugin {
namespace {

constexpr std::uint64_t kMapGeneration = 7;
int g_boundPawns[2];

struct BindCase {
    const char* name;
    std::int32_t slot;
    bool mapActive;
    std::uint64_t mapGeneration;
    bool bot;
    bool lookupSucceeds;
    const char* lookupError;
    void* services;
    bool bound;
    const char* error;
};

TEST(BindHubMenuInput, OnlyACurrentHumanOfTheTablesMapIsBoundAndMarked) {
    const BindCase cases[] = {
        {"a human of the current map", 5, true, kMapGeneration, false, true, "", &g_boundPawns[0],
         true, ""},
        {"no map", 5, false, kMapGeneration, false, true, "", &g_boundPawns[0], false,
         kMenuInputPlayerRequiredText},
        {"a bot", 5, true, kMapGeneration, true, true, "", &g_boundPawns[0], false,
         kMenuInputPlayerRequiredText},
        {"slot 64", 64, true, kMapGeneration, false, true, "", &g_boundPawns[0], false,
         kMenuInputPlayerRequiredText},
        {"slot -1", -1, true, kMapGeneration, false, true, "", &g_boundPawns[0], false,
         kMenuInputPlayerRequiredText},
        {"the look-up's sentence stands", 5, true, kMapGeneration, false, false, "No pawn.",
         nullptr, false, "No pawn."},
        {"a silent look-up failure", 5, true, kMapGeneration, false, false, "", nullptr, false,
         kMenuInputBindingFailedText},
        {"a null movement-services object", 5, true, kMapGeneration, false, true, "", nullptr,
         false, kMenuInputBindingFailedText},
        {"a map generation the table does not hold", 5, true, kMapGeneration + 1, false, true, "",
         &g_boundPawns[0], false, kMenuInputBindingFailedText},
    };
    for (const BindCase& row : cases) {
        SCOPED_TRACE(row.name);
        ui::MenuInputRouter router;
        router.Reset(kMapGeneration);
        MenuInputMarks marks{};
        HubBindingRequest request;
        request.slot = row.slot;
        request.mapActive = row.mapActive;
        request.mapGeneration = row.mapGeneration;
        request.bot = row.bot;
        request.lookupServices = [&row](void*& services, std::string& error) {
            services = row.services;
            error = row.lookupError;
            return row.lookupSucceeds;
        };
        std::string error = "stale";
        EXPECT_EQ(BindHubMenuInput(router, marks, request, error), row.bound);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(router.boundCount.load(), row.bound ? 1 : 0);
        EXPECT_EQ(router.IsBoundOwner(&g_boundPawns[0]), row.bound);
        std::uint64_t marked = 0;
        for (std::uint64_t mark : marks) {
            marked |= mark;
        }
        EXPECT_EQ(marked, row.bound ? kMapGeneration : 0);
    }
}

TEST(BindMenuInputSlot, RebindingTheSamePawnKeepsPendingKeysAndAnotherClearsThem) {
    ui::MenuInputRouter router;
    router.Reset(kMapGeneration);
    EXPECT_TRUE(BindMenuInputSlot(router, 2, &g_boundPawns[0], kMapGeneration));
    router.slots[2].pendingInput.store(4);
    router.slots[2].lastButtons.store(0x20);
    router.pendingMask.store(std::uint64_t{1} << 2);

    EXPECT_FALSE(BindMenuInputSlot(router, 2, &g_boundPawns[0], kMapGeneration));
    EXPECT_EQ(router.slots[2].pendingInput.load(), 4);
    EXPECT_EQ(router.pendingMask.load(), std::uint64_t{1} << 2);

    // Another pawn (a respawn) takes the slot afresh, counted once.
    EXPECT_TRUE(BindMenuInputSlot(router, 2, &g_boundPawns[1], kMapGeneration));
    EXPECT_EQ(router.slots[2].pendingInput.load(), 0);
    EXPECT_EQ(router.slots[2].lastButtons.load(), 0u);
    EXPECT_EQ(router.pendingMask.load(), 0u);
    EXPECT_EQ(router.boundCount.load(), 1);
    EXPECT_EQ(router.boundMask.load(), std::uint64_t{1} << 2);
    EXPECT_TRUE(router.IsBoundOwner(&g_boundPawns[1]));
    EXPECT_FALSE(router.IsBoundOwner(&g_boundPawns[0]));

    // The same pawn of an earlier map's binding is bound again for this one.
    router.slots[2].generation.store(kMapGeneration - 1);
    EXPECT_TRUE(BindMenuInputSlot(router, 2, &g_boundPawns[1], kMapGeneration));
    EXPECT_EQ(router.boundCount.load(), 1);
    EXPECT_TRUE(router.IsBoundOwner(&g_boundPawns[1]));
}

}  // namespace
}  // namespace vorelix::plugin
