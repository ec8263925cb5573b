// The manual bots' names: the number a name carries, the name of a number, and the number a new
// bot gets beside those in use.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "nades/tools/manual_bot_names.h"

namespace vorelix::nades {
namespace {

TEST(ManualBotNamesTest, TheNumberANameCarries) {
    const struct {
        std::string_view name;
        std::int32_t number;
    } cases[] = {
        {"vorelix-bot7", 7},
        {"VORELIX-BOT[9]", 9},
        {"VORELIX-BOT[]", 0},
        {"VORELIX-BOT[x]", 0},
        {"VORELIX-BOT[0]", 0},
        {"VORELIX-BOT0", 0},
        {"VORELIX-BOT[-3]", 0},
        {"VORELIX-BOT[12", 0},           // no closing bracket
        {"VORELIX-BOT[12x]", 0},         // not a whole number
        {"VORELIX-BOT[2147483648]", 0},  // beyond int32
        {"VORELIX-BOT[2147483647]", 2147483647},
        {"VORELIX-BOT 5", 0},  // the digits must follow at once
        {"VORELIX-BOT12abc", 12},
        {"[Pro] Vorelix-Bot[44] (copy)", 44},
        // Only the first occurrence is read.
        {"VORELIX-BOTx VORELIX-BOT[3]", 0},
        {"VORELIX-REPLAY", 0},
        {"", 0},
        {"Bot3", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseManualBotNumber(c.name), c.number) << c.name;
    }
}

TEST(ManualBotNamesTest, NamesAndTheNextFreeNumber) {
    EXPECT_EQ(FormatManualBotName(1), "VORELIX-BOT[1]");
    EXPECT_EQ(FormatManualBotName(1024), "VORELIX-BOT[1024]");
    EXPECT_EQ(ParseManualBotNumber(FormatManualBotName(37)), 37);

    EXPECT_EQ(PickManualBotNumber({}), 1);
    const std::vector<std::int32_t> gap = {4, 1, 2};
    EXPECT_EQ(PickManualBotNumber(gap), 3);
    // 1..1023 all used: 1024, even when it is used too.
    std::vector<std::int32_t> full;
    for (std::int32_t n = 1; n <= 1024; ++n) {
        full.push_back(n);
    }
    EXPECT_EQ(PickManualBotNumber(full), 1024);
    full.pop_back();
    EXPECT_EQ(PickManualBotNumber(full), 1024);
    full.erase(full.begin() + 499);  // 500 free
    EXPECT_EQ(PickManualBotNumber(full), 500);
}

}  // namespace
}  // namespace vorelix::nades
