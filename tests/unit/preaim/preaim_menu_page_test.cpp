// The Prefire menu pages: every page drawn as the menu service draws it (HudHtml::BuildPanel)
// with the shipped English bundle and with a localizer that holds no bundle, compared byte for
// byte with tests/unit/preaim/golden/<name>.html; the item ids of each page, the current marks,
// the route labels and the routes page's paging from the 64th route on.
//
// After a deliberate change to a page, its texts or the panel, rewrite the files with
//   VORELIX_UPDATE_GOLDEN=1 build/asan/tests/unit/preaim/preaim_tests
//       --gtest_filter='PreAimMenuPage*'
// (one command line)
// and review the diff before committing it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/prefire_scene.h"
#include "i18n/localizer.h"
#include "preaim/preaim_menu_page.h"
#include "ui/hud_html.h"
#include "ui/menu_page.h"
#include "unit/golden_file.h"
#include "unit/menu_page_golden.h"

namespace vorelix::preaim {
namespace {

// `count` practices "Route 1".. with 1 + k % 5 bots; practice 4 has no scene name, so its
// identifier "mid_4" labels it.
std::vector<content::PreAimPractice> MenuPagePractices(std::size_t count) {
    std::vector<content::PreAimPractice> practices(count);
    for (std::size_t k = 0; k < count; ++k) {
        practices[k].id = "mid_" + std::to_string(k);
        practices[k].display_name = k == 4 ? std::string() : "Route " + std::to_string(k + 1);
        practices[k].bot_count = static_cast<std::int32_t>(1 + k % 5);
    }
    return practices;
}

// "<prefix><first>" .. "<prefix><last>".
std::vector<std::string> MenuPageIds(std::string_view prefix, std::uint64_t first,
                                     std::uint64_t last) {
    std::vector<std::string> ids;
    for (std::uint64_t n = first; n <= last; ++n) {
        ids.push_back(std::string(prefix) + std::to_string(n));
    }
    return ids;
}

std::vector<std::string> MenuPageIdsOf(const ui::MenuPage& page) {
    std::vector<std::string> ids;
    for (const ui::MenuItem& item : page.items) {
        ids.push_back(item.id);
    }
    return ids;
}

class PreAimMenuPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string bundle = testing::ReadWholeFile(VORELIX_ENGLISH_BUNDLE);
        ASSERT_FALSE(bundle.empty()) << VORELIX_ENGLISH_BUNDLE;
        std::string error;
        ASSERT_TRUE(english_.StoreBundle("en", bundle, error)) << error;
        context_.map = "de_inferno";
        context_.currentPractice = 2;
        context_.trainingMode = 1;
        context_.playerRule = 2;
        context_.botAi = 1;
        context_.botWeapon = 4;
        context_.primary = "weapon_ak47";
        context_.secondary = "weapon_deagle";
        context_.knife = "weapon_knife";
        maps_ = {{"de_dust2", 26}, {"de_inferno", 12}, {"DE_MIRAGE", 1}, {"de_nuke", 0}};
    }

    ui::MenuPage Build(PreAimMenuPage which, i18n::Localizer& localizer,
                       std::size_t practices = 12) {
        const std::vector<content::PreAimPractice> list = MenuPagePractices(practices);
        ui::MenuPage page;
        std::string error = "stale";
        EXPECT_TRUE(BuildPreAimMenuPage(which, context_, list, maps_, localizer, page, error))
            << error;
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(page.footer, "Move: F/R | Use: E | Close: TAB");
        EXPECT_LE(page.items.size(), ui::kMaxMenuItems);
        return page;
    }

    // The page against its golden file, the cursor on the row `cursor_id` (the first enabled row
    // when empty).
    void ExpectGolden(const std::string& name, const ui::MenuPage& page,
                      std::string_view cursor_id) {
        testing::ExpectMenuPageGolden(
            std::filesystem::path(VORELIX_PREAIM_GOLDEN_DIR) / (name + ".html"), page, cursor_id);
    }

    i18n::Localizer english_;
    i18n::Localizer empty_;
    PreAimMenuContext context_;
    std::vector<PreAimMapEntry> maps_;
};

TEST_F(PreAimMenuPageTest, EveryPageWithAndWithoutABundle) {
    struct Case {
        std::string_view name;
        PreAimMenuPage which;
        bool autoPractice;
        std::size_t practices;
        std::uint64_t routePage;
        std::string_view cursor;  // the row the panel is drawn at; empty: the first enabled
    };
    const Case kCases[] = {
        {"main", PreAimMenuPage::kMain, false, 12, 0, "restart"},
        {"main_auto", PreAimMenuPage::kMain, true, 12, 0, "restart"},
        {"routes", PreAimMenuPage::kRoutes, false, 12, 0, "route:3"},
        {"routes_63", PreAimMenuPage::kRoutes, false, 63, 0, "route:63"},
        {"routes_64_first", PreAimMenuPage::kRoutes, false, 64, 0, "route_page:1"},
        {"routes_64_last", PreAimMenuPage::kRoutes, false, 64, 1, "route_page:0"},
        {"routes_130_middle", PreAimMenuPage::kRoutes, false, 130, 1, "route_page:2"},
        {"maps", PreAimMenuPage::kMaps, false, 12, 0, "map:de_inferno"},
        {"modules", PreAimMenuPage::kModules, false, 12, 0, ""},
        {"loadout", PreAimMenuPage::kLoadout, false, 12, 0, ""},
        {"loadout_primary", PreAimMenuPage::kPrimary, false, 12, 0, ""},
        {"loadout_secondary", PreAimMenuPage::kSecondary, false, 12, 0, ""},
        {"loadout_knife", PreAimMenuPage::kKnife, false, 12, 0, ""},
        {"bot_ai", PreAimMenuPage::kBotAi, false, 12, 0, ""},
        {"bot_weapon", PreAimMenuPage::kBotWeapon, false, 12, 0, "bot_weapon:4"},
        {"player_rule", PreAimMenuPage::kPlayerRule, false, 12, 0, ""},
        {"training_mode", PreAimMenuPage::kTrainingMode, false, 12, 0, ""},
    };
    for (const Case& c : kCases) {
        context_.autoPractice = c.autoPractice;
        context_.routePage = c.routePage;
        ExpectGolden(std::string(c.name) + "_bundle", Build(c.which, english_, c.practices),
                     c.cursor);
        ExpectGolden(std::string(c.name) + "_keys", Build(c.which, empty_, c.practices), c.cursor);
    }
}

TEST_F(PreAimMenuPageTest, ItemIdsOfEachPage) {
    auto with_back = [](std::vector<std::string> ids) {
        ids.push_back("back");
        return ids;
    };
    struct Case {
        PreAimMenuPage which;
        std::vector<std::string> ids;
        std::string_view title;
    };
    const Case kCases[] = {
        {PreAimMenuPage::kMain,
         {"next", "previous", "page:routes", "page:maps", "page:modules", "page:loadout",
          "page:bot_ai", "page:bot_weapon", "page:player_rule", "page:training_mode", "restart",
          "stop"},
         "Prefire training"},
        {PreAimMenuPage::kRoutes, with_back(MenuPageIds("route:", 1, 12)),
         "Prefire training - de_inferno"},
        {PreAimMenuPage::kMaps,
         {"map:de_dust2", "map:de_inferno", "map:DE_MIRAGE", "map:de_nuke", "back"},
         "Prefire maps"},
        {PreAimMenuPage::kModules, {"current_module", "back"}, "Switch module"},
        {PreAimMenuPage::kLoadout, {"page:primary", "page:secondary", "page:knife", "back"}, ""},
        {PreAimMenuPage::kPrimary, with_back(MenuPageIds("primary:", 0, 23)), ""},
        {PreAimMenuPage::kSecondary, with_back(MenuPageIds("secondary:", 0, 9)), ""},
        {PreAimMenuPage::kKnife, with_back(MenuPageIds("knife:", 0, 20)), ""},
        {PreAimMenuPage::kBotAi, with_back(MenuPageIds("ai:", 0, 3)), "Bot AI"},
        {PreAimMenuPage::kBotWeapon, with_back(MenuPageIds("bot_weapon:", 0, 18)), "Bot weapon"},
        {PreAimMenuPage::kPlayerRule, with_back(MenuPageIds("player_rule:", 0, 5)), "Player rule"},
        {PreAimMenuPage::kTrainingMode, with_back(MenuPageIds("training_mode:", 0, 1)),
         "Target mode"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.which));
        const ui::MenuPage page = Build(c.which, english_);
        EXPECT_EQ(MenuPageIdsOf(page), c.ids);
        if (!c.title.empty()) {
            EXPECT_EQ(page.title, c.title);
        }
        for (const ui::MenuItem& item : page.items) {
            EXPECT_EQ(item.enabled, item.id != "current_module") << item.id;
        }
    }
}

TEST_F(PreAimMenuPageTest, CurrentMarksAndLabels) {
    // Main: the restart label follows automatic practice.
    context_.autoPractice = true;
    EXPECT_EQ(Build(PreAimMenuPage::kMain, english_).items[10].label, "Restart auto practice");
    EXPECT_EQ(Build(PreAimMenuPage::kMain, empty_).items[10].label,
              "preaim.menu.restartAutoPractice");
    context_.autoPractice = false;
    EXPECT_EQ(Build(PreAimMenuPage::kMain, english_).items[10].label, "Restart current practice");

    // Routes: two-digit numbers, the identifier for an empty scene name, the current mark.
    const ui::MenuPage routes = Build(PreAimMenuPage::kRoutes, english_);
    ASSERT_EQ(routes.items.size(), 13U);
    EXPECT_EQ(routes.items[0].label, "01 - Route 1 - 1 Bot");
    EXPECT_EQ(routes.items[2].label, "03 - Route 3 - 3 Bot (current)");
    EXPECT_EQ(routes.items[4].label, "05 - mid_4 - 5 Bot");
    EXPECT_EQ(routes.items[8].label, "09 - Route 9 - 4 Bot");
    EXPECT_EQ(routes.items[9].label, "10 - Route 10 - 5 Bot");
    EXPECT_EQ(routes.items[11].label, "12 - Route 12 - 2 Bot");
    EXPECT_EQ(routes.items[12].label, "Back [Ctrl]");

    struct Case {
        PreAimMenuPage which;
        std::optional<std::uint64_t> currentPractice;
        std::string_view map;
        std::string_view markedId;  // empty: no row is marked
    };
    const Case kCases[] = {
        {PreAimMenuPage::kRoutes, std::nullopt, "de_inferno", ""},  // another map's practices
        {PreAimMenuPage::kRoutes, 11, "de_inferno", "route:12"},
        {PreAimMenuPage::kRoutes, 12, "de_inferno", ""},
        {PreAimMenuPage::kMaps, 2, "de_inferno", "map:de_inferno"},
        {PreAimMenuPage::kMaps, 2, "de_mirage", ""},  // letter case counts
        {PreAimMenuPage::kMaps, 2, "DE_MIRAGE", "map:DE_MIRAGE"},
        {PreAimMenuPage::kBotAi, 2, "", "ai:1"},
        {PreAimMenuPage::kBotWeapon, 2, "", "bot_weapon:4"},
        {PreAimMenuPage::kPlayerRule, 2, "", "player_rule:2"},
        {PreAimMenuPage::kTrainingMode, 2, "", "training_mode:1"},
        {PreAimMenuPage::kModules, 2, "", "current_module"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.map) + " page " + std::to_string(static_cast<int>(c.which)));
        context_.currentPractice = c.currentPractice;
        context_.map = c.map;
        for (const ui::MenuItem& item : Build(c.which, english_).items) {
            EXPECT_EQ(item.label.ends_with(" (current)"), item.id == c.markedId) << item.id;
        }
    }

    context_.map = "de_inferno";
    const ui::MenuPage maps = Build(PreAimMenuPage::kMaps, english_);
    EXPECT_EQ(maps.items[0].label, "de_dust2 (26 practices)");
    EXPECT_EQ(maps.items[1].label, "de_inferno (12 practices) (current)");
    context_.botWeapon = 0;
    const ui::MenuPage weapons = Build(PreAimMenuPage::kBotWeapon, empty_);
    EXPECT_EQ(weapons.items[0].label, "common.menu.currentSuffix");  // the pattern's key
    EXPECT_EQ(weapons.items[7].label, "Galil AR");
    EXPECT_EQ(weapons.items[16].label, "PP-Bizon");
}

TEST_F(PreAimMenuPageTest, RoutesPagingFromTheSixtyFourthRoute) {
    struct Case {
        std::size_t practices;
        std::uint64_t routePage;
        std::uint64_t firstRoute;  // 1-based
        std::uint64_t routes;
        std::string_view previous;  // the "route_page:" item to the page before; empty: none
        std::string_view next;
    };
    const Case kCases[] = {
        {0, 0, 1, 0, "", ""},
        {63, 0, 1, 63, "", ""},
        {63, 7, 1, 63, "", ""},
        {64, 0, 1, 61, "", "route_page:1"},
        {64, 1, 62, 3, "route_page:0", ""},
        {64, 9, 62, 3, "route_page:0", ""},  // lowered to the last page
        {122, 1, 62, 61, "route_page:0", ""},
        {123, 1, 62, 61, "route_page:0", "route_page:2"},
        {123, 2, 123, 1, "route_page:1", ""},
        {4096, 67, 4088, 9, "route_page:66", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.practices) + " practices, page " +
                     std::to_string(c.routePage));
        context_.routePage = c.routePage;
        context_.currentPractice = std::nullopt;
        const ui::MenuPage page = Build(PreAimMenuPage::kRoutes, english_, c.practices);
        std::vector<std::string> ids =
            MenuPageIds("route:", c.firstRoute, c.firstRoute + c.routes - 1);
        for (const std::string_view id : {c.previous, c.next}) {
            if (!id.empty()) {
                ids.emplace_back(id);
            }
        }
        ids.emplace_back("back");
        EXPECT_EQ(MenuPageIdsOf(page), ids);
    }
    EXPECT_EQ(PreAimRoutePageCount(0), 1U);
    EXPECT_EQ(PreAimRoutePageCount(63), 1U);
    EXPECT_EQ(PreAimRoutePageCount(64), 2U);
    EXPECT_EQ(PreAimRoutePageCount(4096), 68U);

    context_.routePage = 1;
    const ui::MenuPage middle = Build(PreAimMenuPage::kRoutes, english_, 130);
    EXPECT_EQ(middle.items[0].label, "62 - Route 62 - 2 Bot");
    EXPECT_EQ(middle.items[61].label, "Previous page (1/3)");
    EXPECT_EQ(middle.items[62].label, "Next page (3/3)");
}

TEST_F(PreAimMenuPageTest, FailuresLeaveAnEmptyPage) {
    struct Case {
        PreAimMenuPage which;
        std::string_view error;
    };
    const Case kCases[] = {
        {static_cast<PreAimMenuPage>(12), "Prefire menu page has no items."},
        {static_cast<PreAimMenuPage>(255), "Prefire menu page has no items."},
    };
    for (const Case& c : kCases) {
        ui::MenuPage page;
        page.title = "stale";
        page.items.push_back({"stale", "stale", true});
        page.footer = "stale";
        std::string error = "stale";
        EXPECT_FALSE(BuildPreAimMenuPage(c.which, context_, {}, maps_, english_, page, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(page.title.empty());
        EXPECT_TRUE(page.items.empty());
        EXPECT_TRUE(page.footer.empty());
    }
}

}  // namespace
}  // namespace vorelix::preaim
