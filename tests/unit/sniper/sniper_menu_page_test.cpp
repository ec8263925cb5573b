// The Sniper menu pages: every page drawn as the menu service draws it (HudHtml::BuildPanel)
// with the shipped English bundle and with a localizer that holds no bundle, compared byte for
// byte with tests/unit/sniper/golden/<name>.html; the item ids of each page, the current marks
// (the English mark when no bundle has the pattern), the Bot AI item of a level outside 0..3,
// and the pages that have nothing to show.
//
// After a deliberate change to a page, its texts or the panel, rewrite the files with
//   VORELIX_UPDATE_GOLDEN=1 build/default/tests/unit/sniper/sniper_tests
//       --gtest_filter='SniperMenuPage*'
// (one command line)
// and review the diff before committing it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "sniper/sniper_menu_page.h"
#include "training/loadout/weapon_catalog.h"
#include "ui/hud_html.h"
#include "ui/menu_page.h"
#include "unit/golden_file.h"
#include "unit/menu_page_golden.h"

namespace vorelix::sniper {
namespace {

// The pack lies beside the tests in the source tree.
const std::filesystem::path kSniperMenuPageGoldenDir =
    std::filesystem::path(VORELIX_PACK_DIR).parent_path() / "tests" / "unit" / "sniper" / "golden";
constexpr std::string_view kSniperMenuPageEnglishBundle = "scripts/ai/_v/00/0000000000000101.jsonc";

std::vector<std::string> SniperMenuPageIdsOf(const ui::MenuPage& page) {
    std::vector<std::string> ids;
    for (const ui::MenuItem& item : page.items) {
        ids.push_back(item.id);
    }
    return ids;
}

// The ids of the items whose label carries the English current mark.
std::vector<std::string> SniperMenuPageMarked(const ui::MenuPage& page) {
    std::vector<std::string> ids;
    for (const ui::MenuItem& item : page.items) {
        if (item.label.ends_with(" (current)")) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

class SniperMenuPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string bundle = vorelix::testing::ReadWholeFile(
            std::filesystem::path(VORELIX_PACK_DIR) / kSniperMenuPageEnglishBundle);
        ASSERT_FALSE(bundle.empty());
        std::string error;
        ASSERT_TRUE(english_.StoreBundle("en", bundle, error)) << error;
        ASSERT_TRUE(training::WeaponCatalog::ListChoices(
            "SniperTraining", training::WeaponSlot::kPrimary, primaries_, error))
            << error;
        ASSERT_TRUE(training::WeaponCatalog::ListChoices(
            "SniperTraining", training::WeaponSlot::kKnife, knives_, error))
            << error;
        ASSERT_EQ(primaries_.size(), 2U);
        ASSERT_GT(knives_.size(), 2U);
        maps_ = {"de_dust2", "de_inferno", "DE_MIRAGE"};
        view_.mapName = "de_inferno";
        view_.botAiDifficulty = 2;
        view_.primaryWeapon = "weapon_ssg08";
        view_.knifeWeapon = knives_[1].className;
        view_.primaryChoices = primaries_;
        view_.knifeChoices = knives_;
        view_.mapNames = maps_;
    }

    ui::MenuPage Build(SniperMenuPage which, i18n::Localizer& localizer) {
        ui::MenuPage page;
        std::string error = "stale";
        EXPECT_TRUE(BuildSniperMenuPage(which, view_, localizer, page, error)) << error;
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(page.footer, "Move: F/R | Use: E | Close: TAB");
        EXPECT_LE(page.items.size(), ui::kMaxMenuItems);
        return page;
    }

    // The page against its golden file, the cursor on the row `cursor_id` (the first enabled row
    // when empty).
    void ExpectGolden(const std::string& name, const ui::MenuPage& page,
                      std::string_view cursor_id) {
        vorelix::testing::ExpectMenuPageGolden(kSniperMenuPageGoldenDir / (name + ".html"), page,
                                               cursor_id);
    }

    i18n::Localizer english_;
    i18n::Localizer empty_;
    std::vector<training::WeaponCatalogRow> primaries_;
    std::vector<training::WeaponCatalogRow> knives_;
    std::vector<std::string> maps_;
    SniperMenuView view_;
};

TEST_F(SniperMenuPageTest, EveryPageWithAndWithoutABundle) {
    struct Case {
        std::string_view name;
        SniperMenuPage which;
        std::string_view cursor;  // the row the panel is drawn at; empty: the first enabled
    };
    const Case kCases[] = {
        {"main", SniperMenuPage::kMain, ""},
        {"main_bottom", SniperMenuPage::kMain, "stop"},
        {"modules", SniperMenuPage::kModules, ""},
        {"maps", SniperMenuPage::kMaps, "map:de_inferno"},
        {"bot_ai", SniperMenuPage::kBotAi, ""},
        {"loadout", SniperMenuPage::kLoadout, ""},
        {"loadout_primary", SniperMenuPage::kPrimary, ""},
        {"loadout_knife", SniperMenuPage::kKnife, "knife:1"},
    };
    for (const Case& c : kCases) {
        ExpectGolden(std::string(c.name) + "_bundle", Build(c.which, english_), c.cursor);
        ExpectGolden(std::string(c.name) + "_keys", Build(c.which, empty_), c.cursor);
    }
}

TEST_F(SniperMenuPageTest, ItemIdsAndTitlesOfEachPage) {
    auto choices = [](std::string_view prefix, std::size_t count) {
        std::vector<std::string> ids;
        for (std::size_t n = 0; n < count; ++n) {
            ids.push_back(std::string(prefix) + std::to_string(n));
        }
        ids.push_back("back");
        return ids;
    };
    struct Case {
        SniperMenuPage which;
        std::vector<std::string> ids;
        std::string_view title;  // empty: the loadout builder's, not checked here
    };
    const Case kCases[] = {
        {SniperMenuPage::kMain,
         {"next", "previous", "restart", "page:maps", "page:modules", "page:loadout", "page:bot_ai",
          "stop"},
         "Sniper Training"},
        {SniperMenuPage::kModules, {"current_module", "back"}, "Switch training"},
        {SniperMenuPage::kMaps,
         {"map:de_dust2", "map:de_inferno", "map:DE_MIRAGE", "back"},
         "Sniper Maps"},
        {SniperMenuPage::kBotAi, choices("ai:", 4), "Sniper Bot AI"},
        // No secondary weapon is offered.
        {SniperMenuPage::kLoadout, {"page:primary", "page:knife", "back"}, ""},
        {SniperMenuPage::kPrimary, choices("primary:", 2), ""},
        {SniperMenuPage::kKnife, choices("knife:", knives_.size()), ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.which));
        const ui::MenuPage page = Build(c.which, english_);
        EXPECT_EQ(SniperMenuPageIdsOf(page), c.ids);
        if (!c.title.empty()) {
            EXPECT_EQ(page.title, c.title);
        }
        for (const ui::MenuItem& item : page.items) {
            EXPECT_EQ(item.enabled, item.id != "current_module") << item.id;
        }
    }
    // The titles without a bundle: the English fallbacks, and the key of the switch title.
    EXPECT_EQ(Build(SniperMenuPage::kMain, empty_).title, "Sniper Training");
    EXPECT_EQ(Build(SniperMenuPage::kMaps, empty_).title, "Sniper Maps");
    EXPECT_EQ(Build(SniperMenuPage::kBotAi, empty_).title, "Sniper Bot AI");
    EXPECT_EQ(Build(SniperMenuPage::kModules, empty_).title, "training.menu.switch.title");
}

TEST_F(SniperMenuPageTest, CurrentMarksFollowTheView) {
    struct Case {
        SniperMenuPage which;
        std::string_view map;
        std::int64_t difficulty;
        std::vector<std::string> marked;
    };
    const Case kCases[] = {
        {SniperMenuPage::kMaps, "de_inferno", 2, {"map:de_inferno"}},
        {SniperMenuPage::kMaps, "de_mirage", 2, {}},  // letter case counts
        {SniperMenuPage::kMaps, "DE_MIRAGE", 2, {"map:DE_MIRAGE"}},
        {SniperMenuPage::kMaps, "de_nuke", 2, {}},
        {SniperMenuPage::kBotAi, "", 0, {"ai:0"}},
        {SniperMenuPage::kBotAi, "", 3, {"ai:3"}},
        {SniperMenuPage::kBotAi, "", 4, {}},
        {SniperMenuPage::kBotAi, "", -1, {}},
        {SniperMenuPage::kModules, "", 2, {"current_module"}},
        {SniperMenuPage::kPrimary, "", 2, {"primary:1"}},
        {SniperMenuPage::kKnife, "", 2, {"knife:1"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.map) + " " + std::to_string(c.difficulty) + " page " +
                     std::to_string(static_cast<int>(c.which)));
        view_.mapName = c.map;
        view_.botAiDifficulty = c.difficulty;
        EXPECT_EQ(SniperMenuPageMarked(Build(c.which, english_)), c.marked);
        // Without a bundle the mark is the English one, never a raw placeholder (the loadout
        // builder's own rows show the pattern's key instead).
        if (c.which != SniperMenuPage::kPrimary && c.which != SniperMenuPage::kKnife) {
            EXPECT_EQ(SniperMenuPageMarked(Build(c.which, empty_)), c.marked);
        }
    }

    view_.mapName = "de_inferno";
    view_.botAiDifficulty = 3;
    EXPECT_EQ(Build(SniperMenuPage::kMaps, english_).items[1].label, "de_inferno (current)");
    EXPECT_EQ(Build(SniperMenuPage::kBotAi, english_).items[3].label, "Expert (current)");
    EXPECT_EQ(Build(SniperMenuPage::kBotAi, empty_).items[3].label,
              "common.botAi.expert (current)");
    EXPECT_EQ(Build(SniperMenuPage::kModules, english_).items[0].label,
              "Sniper training (current)");
}

TEST_F(SniperMenuPageTest, TheBotAiItemNamesTheLevelAndLevelOneOutsideTheRange) {
    struct Case {
        std::int64_t level;
        std::string_view bundle;
        std::string_view keys;
    };
    const Case kCases[] = {
        {0, "Bot AI: Easy", "Bot AI: common.botAi.easy"},
        {1, "Bot AI: Standard", "Bot AI: common.botAi.standard"},
        {3, "Bot AI: Expert", "Bot AI: common.botAi.expert"},
        {4, "Bot AI: Standard", "Bot AI: common.botAi.standard"},
        {-1, "Bot AI: Standard", "Bot AI: common.botAi.standard"},
        {INT64_MIN, "Bot AI: Standard", "Bot AI: common.botAi.standard"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(BotAiBindingLabel(english_, "en", c.level), c.bundle);
        EXPECT_EQ(BotAiBindingLabel(empty_, "en", c.level), c.keys);
        view_.botAiDifficulty = c.level;
        EXPECT_EQ(Build(SniperMenuPage::kMain, english_).items[6].label, c.bundle);
    }
}

TEST_F(SniperMenuPageTest, APageWithNothingToShowIsRefusedEmpty) {
    const std::vector<std::string> no_maps;
    view_.mapNames = no_maps;
    ui::MenuPage page;
    page.title = "stale";
    page.items.push_back({"stale", "stale", true});
    std::string error;
    EXPECT_FALSE(BuildSniperMenuPage(SniperMenuPage::kMaps, view_, english_, page, error));
    EXPECT_EQ(error, "Sniper menu page has no items.");
    EXPECT_TRUE(page.title.empty());
    EXPECT_TRUE(page.items.empty());
    EXPECT_TRUE(page.footer.empty());

    EXPECT_FALSE(BuildSniperMenuPage(static_cast<SniperMenuPage>(7), view_, english_, page, error));
    EXPECT_EQ(error, "Sniper menu page has no items.");
    EXPECT_TRUE(page.items.empty());
}

}  // namespace
}  // namespace vorelix::sniper
