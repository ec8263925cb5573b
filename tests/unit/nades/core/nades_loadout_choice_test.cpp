// The Nades loadout menu's choice ids: the slot a prefix names and the choice number after it.

#include "nades/core/nades_loadout_choice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorelix::nades {
namespace {

// Checks the two steps that turn a menu choice id into a list index. ParseLoadoutMenuChoice splits
// the id after its prefix and hands back the rest unchecked, so "primary:x" still parses, with the
// number "x". ParseLoadoutChoiceIndex then decides whether such a rest is a usable index.
TEST(NadesLoadoutChoiceTest, ThePrefixNamesTheSlotByteForByte) {
    struct Case {
        std::string_view id;
        int slot;  // -1: no loadout id
        std::string_view number;
    };
    const Case cases[] = {
        {"primary:3", 0, "3"},
        {"secondary:0", 1, "0"},
        {"knife:20", 2, "20"},
        {"knife:", 2, ""},
        {"primary:x", 0, "x"},
        {"Primary:1", -1, ""},
        {"primary1", -1, ""},
        {" primary:1", -1, ""},
        {"page:primary", -1, ""},
        {"item:0", -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        const std::optional<NadesLoadoutMenuId> parsed = ParseLoadoutMenuChoice(c.id);
        ASSERT_EQ(parsed.has_value(), c.slot >= 0) << c.id;
        if (parsed.has_value()) {
            EXPECT_EQ(static_cast<int>(parsed->row->slot), c.slot) << c.id;
            EXPECT_EQ(parsed->number, c.number) << c.id;
        }
    }
}

// The count is an exclusive bound: 23 of 24 is accepted, 24 of 24 is not, and a count of 0 refuses
// even "0". Leading zeros do not matter, but a sign, a space or a trailing character refuses the
// whole text. In 64 bits 2^64 would wrap to 0 and pass as the first choice if the overflow went
// unnoticed.
TEST(NadesLoadoutChoiceTest, TheNumberIsPlainDigitsBelowTheChoiceCount) {
    struct Case {
        std::string_view number;
        std::size_t count;
        std::optional<std::size_t> index;
    };
    const Case cases[] = {
        {"0", 24, 0},
        {"23", 24, 23},
        {"007", 24, 7},
        {"24", 24, std::nullopt},
        {"0", 0, std::nullopt},
        {"", 24, std::nullopt},
        {"x", 24, std::nullopt},
        {"-1", 24, std::nullopt},
        {"+1", 24, std::nullopt},
        {" 1", 24, std::nullopt},
        {"1 ", 24, std::nullopt},
        {"1a", 24, std::nullopt},
        {"1.0", 24, std::nullopt},
        {"18446744073709551616", 24, std::nullopt},  // 2^64: too large for any index
        {"99999999999999999999999999", 24, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseLoadoutChoiceIndex(c.number, c.count), c.index)
            << "\"" << c.number << "\" of " << c.count;
    }
}

}  // namespace
}  // namespace vorelix::nades
