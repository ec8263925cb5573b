// The Nades menu pages: every page drawn as the menu service draws it (HudHtml::BuildPanel, the
// cursor on the first enabled row) with a bundle and without a localizer, compared byte for byte
// with tests/unit/nades/golden/<name>.html; the multi-item page's paging; the selection id parser.
//
// After a deliberate change to a page, its texts or the panel, rewrite the files with
//   VORELIX_UPDATE_GOLDEN=1 build/default/tests/unit/nades/nades_core_tests
//       --gtest_filter='NadesMenuGolden*'
// (one command line)
// and review the diff before committing it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "nades/core/nades_menu_page.h"
#include "training/loadout/weapon_catalog.h"
#include "ui/hud_html.h"
#include "ui/menu_page.h"
#include "unit/golden_file.h"
#include "unit/menu_page_golden.h"

namespace vorelix::nades {
namespace {

// The Nades keys, each with a text of its own, in a locale of their own: a page shows which texts
// came from it, and the loadout pages' keys come from the shipped English bundle, the default.
constexpr std::string_view kBundle = R"json({
  "nades.menu.main.title": "Grenade practice",
  "nades.menu.reload": "Reload this map",
  "nades.menu.switchMap": "Other map",
  "nades.menu.switchModule": "Other training",
  "common.playerLoadout.title": "Loadout",
  "nades.menu.stopCurrent": "End training",
  "training.menu.switch.title": "Switch training",
  "common.menu.currentSuffix": "{0} (current)",
  "common.menu.backWithShortcut": "Back (Ctrl)",
  "nades.menu.maps.title": "Maps",
  "nades.menu.multiItem.title": "Lineups ({0})",
  "nades.menu.multiItem.option": "#{0} {1}",
  "nades.status.dataNotReady": "Still loading",
  "nades.menu.multiItem.previousPage": "Back a page",
  "nades.menu.multiItem.nextPage": "More",
  "nades.menu.multiItem.pageFooter": "{0} of {1}"
})json";

// Takes the rows from the real weapon catalog under the owner name "Nades", so a change to that
// catalog can also change the loadout golden files.
std::vector<training::WeaponCatalogRow> Choices(training::WeaponSlot slot) {
    std::vector<training::WeaponCatalogRow> rows;
    std::string error;
    // This has to be EXPECT and not ASSERT, because an ASSERT returns without a value and compiles
    // only in a void function. On a failed lookup the test is marked as failed, yet the rows
    // gathered so far are still returned and the caller goes on.
    EXPECT_TRUE(training::WeaponCatalog::ListChoices("Nades", slot, rows, error)) << error;
    return rows;
}

// Holds the one context that the page tests change before they call Build. A test sets the fields
// it cares about and leaves the rest as SetUp made them; gtest makes a new fixture for each test,
// so such changes never leak into the next one.
class NadesMenuGoldenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string english = testing::ReadWholeFile(VORELIX_ENGLISH_BUNDLE);
        // An ASSERT that fails in SetUp keeps the test body from running, so a bundle that is
        // empty or can't be read gives this one message and not a long list of golden differences.
        ASSERT_FALSE(english.empty()) << VORELIX_ENGLISH_BUNDLE;
        std::string error;
        ASSERT_TRUE(localizer_.StoreBundle("en", english, error)) << error;
        // The locale name serves only to keep these texts apart from the shipped ones stored under
        // "en"; the texts themselves are English. The context asks for this locale below.
        ASSERT_TRUE(localizer_.StoreBundle("de", kBundle, error)) << error;
        context_.locale = "de";
        loadout_.primaryClass = "weapon_ak47";
        loadout_.secondaryClass = "weapon_usp_silencer";
        loadout_.knifeClass = "weapon_knife_gut";
        loadout_.primaryChoices = Choices(training::WeaponSlot::kPrimary);
        loadout_.secondaryChoices = Choices(training::WeaponSlot::kSecondary);
        loadout_.knifeChoices = Choices(training::WeaponSlot::kKnife);
        // Upper case on purpose: the row ids of the maps page are lower case, as in
        // "map:de_mirage", so the current map is found only when the comparison ignores case.
        context_.currentMap = "DE_MIRAGE";
        // The context gets the address of the fixture's own member, so later changes to loadout_
        // are seen by the next Build. loadout_ is declared before context_ and therefore outlives
        // it.
        context_.loadoutMenu = &loadout_;
        context_.maps = NadesMapList();
    }

    // The choices "item:0".. labelled "Lineup 1"..
    void SetChoices(std::size_t count) {
        // All three lists start over, so a test may call this repeatedly with a larger or smaller
        // count. With 0 they stay empty, which gives the page without lineups.
        ids_.clear();
        labels_.clear();
        choices_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            // Ids count from 0 and labels from 1: the third choice is "item:2" with "Lineup 3".
            // MultiItemPaging relies on this offset of one.
            ids_.push_back("item:" + std::to_string(i));
            labels_.push_back("Lineup " + std::to_string(i + 1));
        }
        // A second loop, run once ids_ and labels_ have reached their final size. A vector that
        // grows may move its strings, and a view taken of one of them before that would dangle.
        for (std::size_t i = 0; i < count; ++i) {
            choices_.push_back({ids_[i], labels_[i]});
        }
        // Must come last, since the context should receive the finished list.
        context_.choices = choices_;
    }

    // The page against its golden file, the cursor on its first enabled row (row 0 when none
    // is).
    void ExpectGolden(std::string_view name, const ui::MenuPage& page) {
        testing::ExpectMenuPageGolden(
            std::filesystem::path(VORELIX_NADES_GOLDEN_DIR) / (std::string(name) + ".html"), page);
    }

    // Draws nothing itself: it turns context_ as it stands now into a page, so a test sets its
    // fields first. A null localizer selects the built-in fallback texts. The page is returned
    // even if the build failed, with the failure already recorded.
    ui::MenuPage Build(NadesMenuPage which, i18n::Localizer* localizer) {
        ui::MenuPage page;
        std::string error;
        EXPECT_TRUE(BuildNadesMenuPage(which, context_, localizer, page, error)) << error;
        // Success must also leave the error text empty, not just return true.
        EXPECT_TRUE(error.empty());
        return page;
    }

    i18n::Localizer localizer_;
    training::PlayerLoadoutMenuState loadout_;
    NadesMenuContext context_;
    std::vector<std::string> ids_;
    std::vector<std::string> labels_;
    std::vector<NadesMenuChoice> choices_;
};

// Twelve cases, each built twice, make 24 golden files: "maps", for instance, is compared with
// maps_bundle.html and maps_fallback.html. A new case needs both of its files before it can pass.
TEST_F(NadesMenuGoldenTest, EveryPageWithAndWithoutABundle) {
    struct Case {
        std::string_view name;
        NadesMenuPage which;
        bool active;
        std::size_t choices;
        std::string_view choiceTitle;
    };
    // Only main_idle runs without an active training. The choice count matters for the multi-item
    // pages: none, a few, and 65, one more than fits on a single page. An empty choiceTitle stands
    // for a page that was given no title of its own.
    const Case kCases[] = {
        {"main_idle", NadesMenuPage::Main, false, 0, ""},
        {"main_active", NadesMenuPage::Main, true, 0, ""},
        {"modules", NadesMenuPage::Modules, true, 0, ""},
        {"maps", NadesMenuPage::Maps, true, 0, ""},
        {"loadout", NadesMenuPage::Loadout, true, 0, ""},
        {"loadout_primary", NadesMenuPage::LoadoutPrimary, true, 0, ""},
        {"loadout_secondary", NadesMenuPage::LoadoutSecondary, true, 0, ""},
        {"loadout_knife", NadesMenuPage::LoadoutKnife, true, 0, ""},
        {"multi_item_empty", NadesMenuPage::MultiItem, true, 0, ""},
        {"multi_item_three", NadesMenuPage::MultiItem, true, 3, ""},
        {"multi_item_titled", NadesMenuPage::MultiItem, true, 3, "A site smoke"},
        {"multi_item_65", NadesMenuPage::MultiItem, true, 65, ""},
    };
    for (const Case& c : kCases) {
        // All three inputs are set for every case, since the context is shared and would otherwise
        // keep the title or the choices of the case before.
        context_.active = c.active;
        context_.choiceTitle = c.choiceTitle;
        SetChoices(c.choices);
        ExpectGolden(std::string(c.name) + "_bundle", Build(c.which, &localizer_));
        ExpectGolden(std::string(c.name) + "_fallback", Build(c.which, nullptr));
    }
}

TEST_F(NadesMenuGoldenTest, MainAndMapsItems) {
    // Without an active training there is nothing to reload or stop, so those two rows are listed
    // but disabled, and "page:maps" at index 1 is the first enabled row.
    context_.active = false;
    const ui::MenuPage main = Build(NadesMenuPage::Main, nullptr);
    // ASSERT, because the loop below indexes main.items by the length of the expected list.
    ASSERT_EQ(main.items.size(), 5U);
    const std::vector<std::pair<std::string_view, bool>> expected = {{"reload", false},
                                                                     {"page:maps", true},
                                                                     {"page:modules", true},
                                                                     {"page:loadout", true},
                                                                     {"stop", false}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(main.items[i].id, expected[i].first);
        EXPECT_EQ(main.items[i].enabled, expected[i].second) << main.items[i].id;
    }
    EXPECT_EQ(main.footer, "Move: F/R | Use: E | Close: TAB");

    struct Case {
        std::string_view currentMap;
        std::string_view currentRow;  // empty: no row is current
    };
    // The first map differs from its row only in case and must match. "de_mirage2" begins with a
    // listed name and must not match, so a prefix comparison would fail here. The empty name
    // matches no row.
    const Case kCases[] = {{"DE_MIRAGE", "map:de_mirage"}, {"de_mirage2", ""}, {"", ""}};
    for (const Case& c : kCases) {
        context_.currentMap = c.currentMap;
        const ui::MenuPage maps = Build(NadesMenuPage::Maps, &localizer_);
        ASSERT_EQ(maps.items.size(), 11U);
        EXPECT_EQ(maps.items.back().id, "back");
        for (const ui::MenuItem& item : maps.items) {
            // The suffix comes from the test bundle's "{0} (current)", which is why this page is
            // built with the localizer.
            const bool marked = item.label.ends_with(" (current)");
            // Compares both ways: the expected row must carry the mark and every other row must
            // lack it. An empty currentRow equals no row id, so then no mark is allowed at all.
            EXPECT_EQ(marked, item.id == c.currentRow) << item.id << " for " << c.currentMap;
        }
    }
}

// Up to 64 lineups share one page; beyond that a page takes 62, which leaves room for the two
// paging rows. Hence 65 lineups split into 62 and 3, and 125 into 62, 62 and 1. A page index past
// the end is held to the last page, as with index 9 for 65 lineups.
TEST_F(NadesMenuGoldenTest, MultiItemPaging) {
    struct Case {
        std::size_t entries;
        std::uint64_t pageIndex;
        std::size_t firstNumber;  // the first row's number; 0 for no lineup row
        std::size_t lineupRows;
        bool previous;
        bool next;
        std::string_view footer;
    };
    const std::string_view plain = "Move: F/R | Use: E | Close: TAB";
    const Case kCases[] = {
        {0, 0, 0, 0, false, false, plain},
        {64, 0, 1, 64, false, false, plain},
        {64, 5, 1, 64, false, false, plain},
        {65, 0, 1, 62, false, true, "Page 1/2 \xC2\xB7 Move: F/R | Use: E | Close: TAB"},
        {65, 1, 63, 3, true, false, "Page 2/2 \xC2\xB7 Move: F/R | Use: E | Close: TAB"},
        {65, 9, 63, 3, true, false, "Page 2/2 \xC2\xB7 Move: F/R | Use: E | Close: TAB"},
        {125, 1, 63, 62, true, true, "Page 2/3 \xC2\xB7 Move: F/R | Use: E | Close: TAB"},
        {125, 2, 125, 1, true, false, "Page 3/3 \xC2\xB7 Move: F/R | Use: E | Close: TAB"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, page " + std::to_string(c.pageIndex));
        SetChoices(c.entries);
        context_.pageIndex = c.pageIndex;
        const ui::MenuPage page = Build(NadesMenuPage::MultiItem, nullptr);
        std::size_t rows = 0;
        for (const ui::MenuItem& item : page.items) {
            if (item.id.starts_with("item:")) {
                // Numbers run on across pages: the second page starts at 1 * 62 + 1 = 63, whose id
                // is "item:62" and whose fallback label is "63. Lineup 63".
                const std::size_t number = c.firstNumber + rows;
                EXPECT_EQ(item.id, "item:" + std::to_string(number - 1));
                EXPECT_EQ(item.label,
                          std::to_string(number) + ". Lineup " + std::to_string(number));
                ++rows;
            }
        }
        EXPECT_EQ(rows, c.lineupRows);
        // The tightest case is a middle page, such as page 2 of 125 lineups, where 62 lineups and
        // both paging rows have to fit.
        EXPECT_LE(page.items.size(), ui::kMaxMenuItems);
        // Checks the place as well as the presence: when there is a next page, its row is the last
        // one.
        EXPECT_EQ(page.items.back().id == "lineups:next", c.next);
        const bool previous = std::any_of(page.items.begin(), page.items.end(),
                                          [](const auto& i) { return i.id == "lineups:previous"; });
        EXPECT_EQ(previous, c.previous);
        EXPECT_EQ(page.footer, c.footer);
        // A list without lineups still yields an "empty" row, so front() and back() always have an
        // item to look at here.
        EXPECT_EQ(page.items.front().id == "empty", c.entries == 0);
    }
    EXPECT_EQ(ComputeMenuPageCount(124), 2U);
    // Rounding up as (n + 61) / 62 would wrap around for the largest count; (n - 1) / 62 + 1 does
    // not. For 124 it gives 123 / 62 + 1 = 2.
    EXPECT_EQ(ComputeMenuPageCount(UINT64_MAX), (UINT64_MAX - 1) / 62 + 1);
}

TEST_F(NadesMenuGoldenTest, UnknownPageBuildsNothing) {
    // The outputs start with old contents to show that a failed build clears the page and replaces
    // the error, so a caller can't go on showing the page before.
    ui::MenuPage page;
    page.title = "stale";
    page.items.push_back({"stale", "stale", true});
    std::string error = "stale";
    EXPECT_FALSE(
        BuildNadesMenuPage(static_cast<NadesMenuPage>(8), context_, &localizer_, page, error));
    EXPECT_EQ(error, "Nades menu page has no items.");
    EXPECT_TRUE(page.title.empty());
    EXPECT_TRUE(page.items.empty());
    EXPECT_TRUE(page.footer.empty());
}

// The bound is exclusive and only plain decimal digits may follow the lower-case prefix. Leading
// zeros are accepted, so "item:007" is 7; signs, spaces and trailing letters are not.
TEST(NadesMenuIdTest, ParseItemSelectionId) {
    struct Case {
        std::string_view id;
        std::uint64_t bound;
        bool ok;
        std::uint64_t index;
    };
    const Case kCases[] = {
        {"item:12", 13, true, 12},
        {"item:007", 8, true, 7},
        {"item:0", 1, true, 0},
        {"item:18446744073709551614", UINT64_MAX, true, UINT64_MAX - 1},
        {"item:12", 12, false, 0},
        {"item:", 10, false, 0},
        {"item:-1", 10, false, 0},
        {"item:+1", 10, false, 0},
        {"item:1a", 10, false, 0},
        {"item: 1", 10, false, 0},
        {"ITEM:1", 10, false, 0},
        {"item1", 10, false, 0},
        {"item:18446744073709551615", UINT64_MAX, false, 0},
        {"item:18446744073709551616", UINT64_MAX, false, 0},  // 2^64 overflows
        {"item:99999999999999999999999", UINT64_MAX, false, 0},
    };
    for (const Case& c : kCases) {
        // 4242 is a marker value: a refused id must leave the caller's index untouched, not set it
        // to 0, which would be a valid choice.
        std::uint64_t index = 4242;
        EXPECT_EQ(ParseItemSelectionId(c.id, c.bound, index), c.ok) << c.id;
        EXPECT_EQ(index, c.ok ? c.index : 4242U) << c.id;
    }
}

TEST(NadesMenuIdTest, EqualsIgnoreAsciiCase) {
    EXPECT_TRUE(EqualsIgnoreAsciiCase("Nades", "nADES"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("Nades", "Nades "));
    // The second bytes, 0xA9 and 0x89, differ only in bit 0x20, just as ASCII letter cases do.
    // Folding that bit in every byte would wrongly make these two equal.
    EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\xA9", "\xC3\x89"));  // beyond ASCII: exact bytes
    EXPECT_TRUE(EqualsIgnoreAsciiCase("", ""));
}

}  // namespace
}  // namespace vorelix::nades
