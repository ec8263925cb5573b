// A Prefire menu item id read as a choice: the prefix matched byte for byte, the rest a whole
// decimal number in 0..max (the route and setting bounds of the selection handler), and the
// eleven page items with the ids that open no page.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "preaim/preaim_menu_choice.h"

namespace vorelix::preaim {
namespace {

TEST(PreAimMenuChoiceTest, AChoiceIsThePrefixAndAWholeNumberInRange) {
    struct Case {
        std::string_view id;
        std::string_view prefix;
        std::int64_t max;
        std::optional<std::int64_t> expected;
    };
    const Case kCases[] = {
        {"route:3", "route:", 4096, 3},
        {"route:0", "route:", 4096, 0},  // the handler turns 0 away itself
        {"route:4096", "route:", 4096, 4096},
        {"route:4097", "route:", 4096, std::nullopt},
        {"route:-1", "route:", 4096, std::nullopt},
        {"route:-0", "route:", 4096, 0},
        {"route:12x", "route:", 4096, std::nullopt},
        {"route:", "route:", 4096, std::nullopt},
        {"route:+3", "route:", 4096, std::nullopt},
        {"route: 3", "route:", 4096, std::nullopt},
        {"route:99999999999999999999", "route:", 4096, std::nullopt},  // overflow
        {"Route:3", "route:", 4096, std::nullopt},                     // byte for byte
        {"route", "route:", 4096, std::nullopt},                       // shorter than the prefix
        {"route_page:1", "route:", 4096, std::nullopt},
        {"route_page:1", "route_page:", 4096, 1},
        {"ai:3", "ai:", 3, 3},
        {"ai:4", "ai:", 3, std::nullopt},
        {"bot_weapon:18", "bot_weapon:", 18, 18},
        {"bot_weapon:19", "bot_weapon:", 18, std::nullopt},
        {"player_rule:6", "player_rule:", 5, std::nullopt},
        {"training_mode:2", "training_mode:", 1, std::nullopt},
        {"primary:24", "primary:", 23, std::nullopt},
        {"secondary:10", "secondary:", 9, std::nullopt},
        {"knife:20", "knife:", 20, 20},
        {"knife:21", "knife:", 20, std::nullopt},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ParseMenuChoice(c.id, c.prefix, c.max), c.expected) << c.id;
    }
}

TEST(PreAimMenuChoiceTest, ElevenItemsOpenAPageAndNoOtherIdDoes) {
    struct Case {
        std::string_view id;
        std::optional<PreAimMenuPage> page;
    };
    const Case kCases[] = {
        {"page:routes", PreAimMenuPage::kRoutes},
        {"page:maps", PreAimMenuPage::kMaps},
        {"page:modules", PreAimMenuPage::kModules},
        {"page:loadout", PreAimMenuPage::kLoadout},
        {"page:primary", PreAimMenuPage::kPrimary},
        {"page:secondary", PreAimMenuPage::kSecondary},
        {"page:knife", PreAimMenuPage::kKnife},
        {"page:bot_ai", PreAimMenuPage::kBotAi},
        {"page:bot_weapon", PreAimMenuPage::kBotWeapon},
        {"page:player_rule", PreAimMenuPage::kPlayerRule},
        {"page:training_mode", PreAimMenuPage::kTrainingMode},
        {"page:main", std::nullopt},
        {"page:Routes", std::nullopt},
        {"page:routes ", std::nullopt},
        {"back", std::nullopt},
        {"route_page:1", std::nullopt},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(PreAimMenuPageOfItem(c.id), c.page) << c.id;
    }
}

}  // namespace
}  // namespace vorelix::preaim
