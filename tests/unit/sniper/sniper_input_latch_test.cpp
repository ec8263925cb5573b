// The movement-key press test of the Sniper input latch: only a movement key going from up to
// down between two button words counts.

#include <gtest/gtest.h>

#include <cstdint>

#include "sniper/sniper_input_latch.h"

namespace vorelix::sniper {
namespace {

// A press is found by comparing two button words, the earlier and the current one, and asking
// whether a bit of the movement mask is set now that was clear before. The mask is pinned at
// compile time to six bits, 0x798 together, so a changed key set stops the build before the table
// below runs.
static_assert(kSniperMovementButtonMask == (0x8 | 0x10 | 0x80 | 0x100 | 0x200 | 0x400));

TEST(SniperInputLatchTest, OnlyANewlyPressedMovementKeyIsANewPress) {
    struct Row {
        const char* name;
        std::uint64_t previous;
        std::uint64_t current;
        bool press;
    };
    // Other keys held down do not hide a new one: from 0x8 to 0x18 the bit 0x10 is new, so it is a
    // press, while 0x8 to 0x9 adds only a bit outside the mask.
    const Row rows[] = {
        {"forward from nothing", 0x0, 0x8, true},
        {"each movement key", 0x0, 0x10, true},
        {"turn left", 0x0, 0x80, true},
        {"turn right", 0x0, 0x100, true},
        {"move left", 0x0, 0x200, true},
        {"move right", 0x0, 0x400, true},
        {"forward held", 0x8, 0x8, false},
        {"forward released", 0x8, 0x0, false},
        {"back added to held forward", 0x8, 0x18, true},
        {"forward swapped for back", 0x8, 0x10, true},
        {"attack alone", 0x0, 0x1, false},
        {"jump alone", 0x0, 0x2, false},
        {"duck and use", 0x0, 0x4 | 0x20, false},
        {"the bits between the keys", 0x0, 0x40 | 0x800, false},
        {"attack beside held forward", 0x8, 0x9, false},
        {"every bit set anew", 0x0, ~std::uint64_t{0}, true},
        {"every bit held", ~std::uint64_t{0}, ~std::uint64_t{0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsNewMovementPress(row.previous, row.current), row.press);
    }
}

}  // namespace
}  // namespace vorelix::sniper
