/*
 * Checks the step that ties a player's movement-services object to the menu input router and marks
 * the slot as held by the hub. A request carries the slot, the map state and a look-up callback;
 * success changes the router and the marks together, and a refusal must leave both untouched and
 * explain itself in the error text. The table takes one good request and spoils one condition per
 * row.
 */
#include "plugin/menu/menu_input_binding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorelix::plugin {
namespace {

constexpr std::uint64_t kMapGeneration = 7;
// Only the address matters here: it stands for a non-null movement-services object.
int g_boundPawns[2];

struct BindCase {
    const char* name;
    std::int32_t slot;
    bool mapActive;
    std::uint64_t mapGeneration;
    bool bot;
    bool lookupSucceeds;
    const char* lookupError;
    // What the look-up writes. Null counts as a failure even when the look-up itself returns true.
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
        // The router holds generation 7, so the row that asks with 8 is refused.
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
        // Starts non-empty so that a successful bind is seen to clear the old text.
        std::string error = "stale";
        EXPECT_EQ(BindHubMenuInput(router, marks, request, error), row.bound);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(router.BoundCount(), row.bound ? 1 : 0);
        // The owner is the pointer the look-up supplied, which shows that its result reached the
        // router.
        EXPECT_EQ(router.IsBoundOwner(&g_boundPawns[0]), row.bound);
        // OR over all slots: the result is 0 only if no slot was marked, so a refused bind cannot
        // leave a mark anywhere.
        std::uint64_t marked = 0;
        for (std::uint64_t mark : marks) {
            marked |= mark;
        }
        EXPECT_EQ(marked, row.bound ? kMapGeneration : 0);
    }
}

}  // namespace
}  // namespace vorelix::plugin
