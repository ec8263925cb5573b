// The Spray menu pages: every page drawn as the menu service draws it (HudHtml::BuildPanel)
// with the English texts and with a localizer that holds no bundle, compared byte for byte with
// tests/unit/spray/golden/<name>.html; the item ids and titles of each page, the current marks
// (the bare label when no bundle has the pattern), the disabled current mode, the Bot AI item of
// a level outside 0..3, the maps page without maps, and a page value no page has.
// The English texts are spray_english_texts.h's.
//
// After a deliberate change to a page, its texts or the panel, rewrite the files with
//   VORELIX_UPDATE_GOLDEN=1 build/default/tests/unit/spray/spray_tests
//       --gtest_filter='SprayMenuPage*'
// (one command line)
// and review the diff before committing it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "spray/spray_menu_page.h"
#include "training/loadout/weapon_catalog.h"
#include "ui/menu_page.h"
#include "unit/golden_file.h"
#include "unit/menu_page_golden.h"
#include "unit/spray/spray_english_texts.h"

namespace vorelix::spray {
namespace {

// The pack lies beside the tests in the source tree.
const std::filesystem::path kSprayMenuPageGoldenDir =
    std::filesystem::path(VORELIX_PACK_DIR).parent_path() / "tests" / "unit" / "spray" / "golden";

// Keeps the order of the rows, so comparing the result with a list checks order and count as well
// as the ids themselves.
std::vector<std::string> SprayMenuPageIdsOf(const ui::MenuPage& page) {
    std::vector<std::string> ids;
    for (const ui::MenuItem& item : page.items) {
        ids.push_back(item.id);
    }
    return ids;
}

// The ids of the items whose label carries the English current mark.
std::vector<std::string> SprayMenuPageMarked(const ui::MenuPage& page) {
    // The mark is matched as English text at the end of the label, so this is meaningful only for
    // pages built with english_; labels built with empty_ carry no mark.
    std::vector<std::string> ids;
    for (const ui::MenuItem& item : page.items) {
        if (item.label.ends_with(" (current)")) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

// The ids of the disabled items.
std::vector<std::string> SprayMenuPageDisabled(const ui::MenuPage& page) {
    // Reads the enabled flag and not the label, so it works the same with either localizer.
    std::vector<std::string> ids;
    for (const ui::MenuItem& item : page.items) {
        if (!item.enabled) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

// Gives each test its own context: Normal mode, Bot AI level 2, three maps with de_inferno as the
// current one, and a loadout taken from the weapon catalog. english_ holds the shipped bundle
// under "en", while empty_ is never given one and so shows what a page looks like when texts
// cannot be found. GoogleTest builds a new fixture object for each test, so a test may change
// context_ without touching the others.
class SprayMenuPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so a bundle that does not
        // load is reported once here and not as many wrong labels.
        ASSERT_TRUE(english_.StoreBundle("en", SprayEnglishBundleText(), error)) << error;
        auto& loadout = context_.loadout;
        // The choices come from the catalog and not from a list in the test, so the loadout pages
        // are checked against the weapons the module really offers.
        ASSERT_TRUE(training::WeaponCatalog::ListChoices(
            "SprayControl", training::WeaponSlot::kPrimary, loadout.primaryChoices, error))
            << error;
        // Having no secondary weapon is not an error: the call must return true and leave the list
        // empty, which is checked below.
        ASSERT_TRUE(training::WeaponCatalog::ListChoices(
            "SprayControl", training::WeaponSlot::kSecondary, loadout.secondaryChoices, error))
            << error;
        ASSERT_TRUE(training::WeaponCatalog::ListChoices(
            "SprayControl", training::WeaponSlot::kKnife, loadout.knifeChoices, error))
            << error;
        ASSERT_GT(loadout.primaryChoices.size(), 1U);
        ASSERT_TRUE(loadout.secondaryChoices.empty()) << "Spray offers no secondary";
        // At least two knives are needed, because the second one is made the current knife through
        // index 1 below.
        ASSERT_GT(loadout.knifeChoices.size(), 1U);
        loadout.primaryClass = "weapon_ak47";
        loadout.secondaryClass = "weapon_deagle";
        loadout.knifeClass = loadout.knifeChoices[1].className;
        // The order matters, since tests read de_inferno at row 1. The upper-case name lets the
        // marks test show that letter case counts when the current map is looked for.
        maps_ = {"de_dust2", "de_inferno", "DE_MIRAGE"};
        context_.currentMap = "de_inferno";
        context_.botAiLevel = 2;
        context_.mapNames = maps_;
        context_.currentMode = SprayMode::kNormal;
    }

    // Builds a page that must succeed and checks what holds for each of them, so the tests need
    // only look at what differs. The footer is the same text with both localizers, which shows
    // that it does not depend on the bundle. The checks are not fatal, so the page is returned
    // even when one fails.
    ui::MenuPage Build(SprayControlMenuPage which, i18n::Localizer& localizer) {
        ui::MenuPage page;
        // Starts with text in it to show that a successful build clears the error.
        std::string error = "stale";
        EXPECT_TRUE(BuildSprayMenuPage(which, context_, localizer, page, error)) << error;
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(page.footer, "Move: F/R | Use: E | Close: TAB");
        EXPECT_LE(page.items.size(), ui::kMaxMenuItems);
        return page;
    }

    i18n::Localizer english_;
    i18n::Localizer empty_;
    std::vector<std::string> maps_;
    SprayMenuContext context_;
};

// Draws each case twice, so "main" is compared with main_bundle.html and main_keys.html. A new
// case therefore needs two golden files.
TEST_F(SprayMenuPageTest, EveryPageWithAndWithoutABundle) {
    struct Case {
        std::string_view name;
        SprayControlMenuPage which;
        std::string_view cursor;  // the row the panel is drawn at; empty: the first enabled
    };
    // A page can appear more than once with another cursor: "main" is drawn at its first enabled
    // row and "main_bottom" at "stop", the last row. Cursors are item ids, which are the same with
    // and without a bundle, so one value serves both drawings.
    const Case kCases[] = {
        {"main", SprayControlMenuPage::kMain, ""},
        {"main_bottom", SprayControlMenuPage::kMain, "stop"},
        {"modes", SprayControlMenuPage::kModes, "mode:expert"},
        {"maps", SprayControlMenuPage::kMaps, "map:de_inferno"},
        {"bot_ai", SprayControlMenuPage::kBotAi, ""},
        {"modules", SprayControlMenuPage::kModules, ""},
        {"loadout", SprayControlMenuPage::kLoadout, ""},
        {"loadout_primary", SprayControlMenuPage::kLoadoutPrimary, "primary:1"},
        {"loadout_secondary", SprayControlMenuPage::kLoadoutSecondary, ""},
        {"loadout_knife", SprayControlMenuPage::kLoadoutKnife, "knife:1"},
    };
    for (const Case& c : kCases) {
        const std::filesystem::path dir = kSprayMenuPageGoldenDir;
        vorelix::testing::ExpectMenuPageGolden(dir / (std::string(c.name) + "_bundle.html"),
                                               Build(c.which, english_), c.cursor);
        vorelix::testing::ExpectMenuPageGolden(dir / (std::string(c.name) + "_keys.html"),
                                               Build(c.which, empty_), c.cursor);
    }
}

TEST_F(SprayMenuPageTest, ItemIdsTitlesAndDisabledItemsOfEachPage) {
    // Lists the ids of a numbered choice page, counted from 0 and closed by the back item:
    // choices("ai:", 4) gives ai:0, ai:1, ai:2, ai:3 and back.
    auto choices = [](std::string_view prefix, std::size_t count) {
        std::vector<std::string> ids;
        for (std::size_t n = 0; n < count; ++n) {
            ids.push_back(std::string(prefix) + std::to_string(n));
        }
        ids.push_back("back");
        return ids;
    };
    // The expected row counts are taken from these lists, which SetUp filled, so a weapon added to
    // the catalog lengthens the expected page as well.
    const training::PlayerLoadoutMenuState& loadout = context_.loadout;
    struct Case {
        SprayControlMenuPage which;
        std::vector<std::string> ids;
        std::vector<std::string> disabled;
        std::string_view title;  // empty: the loadout builder's, not checked here
    };
    // The expected values rest on the context from SetUp: Normal mode gives both the main title's
    // second half and the disabled row on the modes page. The row order is part of the check, and
    // other tests read rows by index, such as the Bot AI row at index 6 of the main page.
    const Case kCases[] = {
        {SprayControlMenuPage::kMain,
         {"page:modes", "next", "previous", "page:maps", "page:modules", "page:loadout",
          "page:bot_ai", "stop"},
         {},
         "Recoil training \u00B7 Normal"},
        {SprayControlMenuPage::kModes,
         {"mode:novice", "mode:beginner", "mode:normal", "mode:advanced", "mode:expert",
          "mode:transfer", "back"},
         {"mode:normal"},
         "Training mode"},
        {SprayControlMenuPage::kMaps,
         {"map:de_dust2", "map:de_inferno", "map:DE_MIRAGE", "back"},
         {},
         "Switch map"},
        {SprayControlMenuPage::kBotAi, choices("ai:", 4), {}, "Bot difficulty"},
        {SprayControlMenuPage::kModules,
         {"current_module", "back"},
         {"current_module"},
         "Switch training"},
        // No secondary is offered: no overview row, a choice page with the back item alone.
        {SprayControlMenuPage::kLoadout, {"page:primary", "page:knife", "back"}, {}, ""},
        {SprayControlMenuPage::kLoadoutPrimary,
         choices("primary:", loadout.primaryChoices.size()),
         {},
         ""},
        {SprayControlMenuPage::kLoadoutSecondary, {"back"}, {}, ""},
        {SprayControlMenuPage::kLoadoutKnife,
         choices("knife:", loadout.knifeChoices.size()),
         {},
         ""},
    };
    for (const Case& c : kCases) {
        // The enum value is traced as a number, as the failing checks below would not otherwise
        // say which page they belong to.
        SCOPED_TRACE(static_cast<int>(c.which));
        const ui::MenuPage page = Build(c.which, english_);
        EXPECT_EQ(SprayMenuPageIdsOf(page), c.ids);
        EXPECT_EQ(SprayMenuPageDisabled(page), c.disabled);
        if (!c.title.empty()) {
            EXPECT_EQ(page.title, c.title);
        }
        // The same rows without a bundle: only the labels change.
        EXPECT_EQ(SprayMenuPageIdsOf(Build(c.which, empty_)), c.ids);
    }
    // The titles without a bundle: the keys, the main one with the mode's key.
    EXPECT_EQ(Build(SprayControlMenuPage::kMain, empty_).title,
              "spray.menu.mainTitle \u00B7 spray.mode.normal");
    // The main title joins two texts, so without a bundle it shows two keys, while a page with a
    // plain title shows just one.
    EXPECT_EQ(Build(SprayControlMenuPage::kMaps, empty_).title, "spray.menu.mapsTitle");
}

// Checks the marks from both sides: with the bundle the marked ids must be exactly those listed,
// and without it no label may show a trace of the missing pattern.
TEST_F(SprayMenuPageTest, CurrentMarksFollowTheContext) {
    struct Case {
        SprayControlMenuPage which;
        std::string_view map;
        std::int64_t level;
        SprayMode mode;
        std::vector<std::string> marked;
    };
    // Levels 4 and -1 mark no row of the Bot AI page, although the main page names such a level
    // Standard. The modes page differs: value 9 still marks a row, the transfer one.
    const Case kCases[] = {
        {SprayControlMenuPage::kMaps, "de_inferno", 2, SprayMode::kNormal, {"map:de_inferno"}},
        {SprayControlMenuPage::kMaps, "de_mirage", 2, SprayMode::kNormal, {}},  // letter case
        {SprayControlMenuPage::kMaps, "DE_MIRAGE", 2, SprayMode::kNormal, {"map:DE_MIRAGE"}},
        {SprayControlMenuPage::kMaps, "de_nuke", 2, SprayMode::kNormal, {}},
        {SprayControlMenuPage::kBotAi, "", 0, SprayMode::kNormal, {"ai:0"}},
        {SprayControlMenuPage::kBotAi, "", 3, SprayMode::kNormal, {"ai:3"}},
        {SprayControlMenuPage::kBotAi, "", 4, SprayMode::kNormal, {}},
        {SprayControlMenuPage::kBotAi, "", -1, SprayMode::kNormal, {}},
        {SprayControlMenuPage::kModes, "", 2, SprayMode::kNovice, {"mode:novice"}},
        {SprayControlMenuPage::kModes, "", 2, SprayMode::kTransfer, {"mode:transfer"}},
        // A value no row has is the transfer row.
        {SprayControlMenuPage::kModes, "", 2, static_cast<SprayMode>(9), {"mode:transfer"}},
        {SprayControlMenuPage::kModules, "", 2, SprayMode::kNormal, {"current_module"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.map) + " " + std::to_string(c.level) + " page " +
                     std::to_string(static_cast<int>(c.which)));
        // Sets each field the rows vary, so no case depends on what the one before it left in the
        // context.
        context_.currentMap = c.map;
        context_.botAiLevel = c.level;
        context_.currentMode = c.mode;
        const ui::MenuPage page = Build(c.which, english_);
        EXPECT_EQ(SprayMenuPageMarked(page), c.marked);
        // On the modes page the current mode is marked and disabled at once, so both lists must
        // match. For value 9 that means the transfer row is the disabled one too.
        if (c.which == SprayControlMenuPage::kModes) {
            EXPECT_EQ(SprayMenuPageDisabled(page), c.marked) << "the current mode is not offered";
        }
        // Without a bundle nothing is marked: the bare label, never the pattern's key.
        for (const ui::MenuItem& item : Build(c.which, empty_).items) {
            EXPECT_EQ(item.label.find("currentSuffix"), std::string::npos) << item.label;
        }
    }

    // Fixes one context for whole-label checks, since the loop above compares only which ids are
    // marked. The indexes below follow the page order: row 1 is the second map, row 3 is level 3
    // and row 4 is the fifth mode, Expert.
    context_.currentMap = "de_inferno";
    context_.botAiLevel = 3;
    context_.currentMode = SprayMode::kExpert;
    EXPECT_EQ(Build(SprayControlMenuPage::kMaps, english_).items[1].label, "de_inferno (current)");
    EXPECT_EQ(Build(SprayControlMenuPage::kMaps, empty_).items[1].label, "de_inferno");
    EXPECT_EQ(Build(SprayControlMenuPage::kBotAi, english_).items[3].label, "Expert (current)");
    // Here both texts are missing: the level's name falls back to its key, while the missing mark
    // adds nothing at all.
    EXPECT_EQ(Build(SprayControlMenuPage::kBotAi, empty_).items[3].label, "common.botAi.expert");
    EXPECT_EQ(Build(SprayControlMenuPage::kModes, english_).items[4].label, "Expert (current)");
    EXPECT_EQ(Build(SprayControlMenuPage::kModules, english_).items[0].label,
              "Recoil training (current)");
    // The title follows the current mode too: SetUp's Normal would have given "Normal" after the
    // dot.
    EXPECT_EQ(Build(SprayControlMenuPage::kMain, english_).title, "Recoil training \u00B7 Expert");
}

// Calls the suffix function directly and without a page, so labels can be tried that no menu row
// has.
TEST_F(SprayMenuPageTest, TheCurrentSuffixMarksOnlyTheCurrentLabel) {
    struct Case {
        std::string_view label;
        bool current;
        std::string_view bundle;
        std::string_view keys;
    };
    const Case kCases[] = {
        {"de_dust2", false, "de_dust2", "de_dust2"},
        {"de_dust2", true, "de_dust2 (current)", "de_dust2"},
        {"{0}", true, "{0} (current)", "{0}"},  // a label is an argument, not a pattern
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        // The same label goes through three lookups: the English pattern, no pattern at all, which
        // leaves the label bare, and a locale that was never stored, which must give the same
        // result as "en".
        EXPECT_EQ(AppendSprayCurrentSuffix(c.label, c.current, english_, "en"), c.bundle);
        EXPECT_EQ(AppendSprayCurrentSuffix(c.label, c.current, empty_, "en"), c.keys);
        // An unknown locale takes the default locale's pattern.
        EXPECT_EQ(AppendSprayCurrentSuffix(c.label, c.current, english_, "xx"), c.bundle);
    }
}

// Reads the Bot AI row of the main page for each level and for values on both sides of the range.
// Level 1 and an out-of-range level give the same label, so the label alone does not tell them
// apart.
TEST_F(SprayMenuPageTest, TheBotAiItemNamesTheLevelAndStandardOutsideTheRange) {
    struct Case {
        std::int64_t level;
        std::string_view bundle;
        std::string_view keys;  // no pattern: the level's name alone
    };
    const Case kCases[] = {
        {0, "Bot AI: Easy", "common.botAi.easy"},
        {1, "Bot AI: Standard", "common.botAi.standard"},
        {2, "Bot AI: Hard", "common.botAi.hard"},
        {3, "Bot AI: Expert", "common.botAi.expert"},
        {4, "Bot AI: Standard", "common.botAi.standard"},
        {-1, "Bot AI: Standard", "common.botAi.standard"},
        {INT64_MIN, "Bot AI: Standard", "common.botAi.standard"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.level);
        context_.botAiLevel = c.level;
        const ui::MenuPage page = Build(SprayControlMenuPage::kMain, english_);
        // The label is read by index, so the id is checked first; if the rows are ever reordered,
        // the test stops here and does not compare another row's label.
        ASSERT_EQ(page.items[6].id, "page:bot_ai");
        EXPECT_EQ(page.items[6].label, c.bundle);
        EXPECT_EQ(Build(SprayControlMenuPage::kMain, empty_).items[6].label, c.keys);
    }
}

// Sets two edge cases side by side: a page without content rows is still a valid page, since the
// back item remains, while a value that names no page is an error.
TEST_F(SprayMenuPageTest, NoMapsLeaveTheBackItemAndAPageValueAboveEightFails) {
    const std::vector<std::string> no_maps;
    context_.mapNames = no_maps;
    const ui::MenuPage maps = Build(SprayControlMenuPage::kMaps, english_);
    EXPECT_EQ(maps.title, "Switch map");
    EXPECT_EQ(SprayMenuPageIdsOf(maps), std::vector<std::string>{"back"});
    EXPECT_EQ(maps.items[0].label, "Back [Ctrl]");

    // 9 is the first value past the last page, and 255 is the largest that fits in a byte. Build
    // cannot be used for these, as it expects success.
    for (const int value : {9, 200, 255}) {
        SCOPED_TRACE(value);
        ui::MenuPage page;
        // The page is filled beforehand to show that a failed build empties its title, items and
        // footer, so a caller that reuses a page object is not left with the rows of an earlier
        // one.
        page.title = "stale";
        page.items.push_back({"stale", "stale", true});
        page.footer = "stale";
        std::string error;
        EXPECT_FALSE(BuildSprayMenuPage(static_cast<SprayControlMenuPage>(value), context_,
                                        english_, page, error));
        // The message is compared in full, so a change to its wording has to be made here as well.
        EXPECT_EQ(error, "SprayControl menu page has no items.");
        EXPECT_TRUE(page.title.empty());
        EXPECT_TRUE(page.items.empty());
        EXPECT_TRUE(page.footer.empty());
    }
}

}  // namespace
}  // namespace vorelix::spray
