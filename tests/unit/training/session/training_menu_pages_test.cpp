// The shared menu pieces (module titles, back label, current marking, weapon labels) and the
// player loadout pages, with a small bundle and without one.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_menu_pages.h"
#include "ui/menu_page.h"
#include "unit/training/session/training_menu_fixture.h"

namespace vorelix::training {
namespace {

using test::ExpectedMenuItem;
using test::ExpectMenuRows;
using test::StoreSmallMenuBundle;

// Checks the menu text helpers and the player loadout page builder against a localizer holding the
// small bundle and one holding nothing, so an expectation tells apart translated text, English
// fallback and bare key. The weapon rows come from the catalog itself through Choices, so the
// labels and row numbers expected here depend on the catalog's order. Page tests fill a
// PlayerLoadoutMenuState, hand it to BuildPlayerLoadoutMenu and compare the title and rows it
// writes. Localizers, states and pages are local to a test, so nothing carries over between tests.
std::vector<WeaponCatalogRow> Choices(std::string_view module, WeaponSlot slot) {
    std::vector<WeaponCatalogRow> rows;
    std::string error;
    EXPECT_TRUE(WeaponCatalog::ListChoices(module, slot, rows, error));
    return rows;
}

// What the Sniper module's menu passes: no secondary choices.
PlayerLoadoutMenuState SniperState() {
    // The secondary class and its choices keep their defaults. An empty choice list is what drops
    // the secondary row from the overview and leaves the secondary page with the back item alone.
    PlayerLoadoutMenuState state;
    state.primaryClass = "weapon_ssg08";
    state.knifeClass = "weapon_knife_karambit";
    state.primaryChoices = Choices("SniperTraining", WeaponSlot::kPrimary);
    state.knifeChoices = Choices("SniperTraining", WeaponSlot::kKnife);
    return state;
}

TEST(TrainingMenuPagesTest, TitlesAndBackLabelFallBackToEnglishOnlyWhereListed) {
    i18n::Localizer bare;
    i18n::Localizer bundled;
    StoreSmallMenuBundle(bundled);
    struct Case {
        std::string_view key;
        // Used when the key has no listed title; if this is empty too, the key itself is shown, as
        // the second DevBotPool case does.
        std::string_view fallback;
        std::string bare;
        std::string bundled;
    };
    // The fallback "x" must never show for the four listed modules, whose titles are found
    // ignoring case: "PREAIM" gives "Prefire training" without a bundle and "Peeks" with it. A
    // bundle text equal to its own key counts as missing, so "sprayControl" gives "Recoil
    // training" both ways.
    const Case cases[] = {
        {"Nades", "x", "Utility training", "Grenades"},
        {"PREAIM", "x", "Prefire training", "Peeks"},
        {"sprayControl", "x", "Recoil training", "Recoil training"},  // bundle text is the key
        {"SniperTraining", "x", "Sniper training", "Sniper training"},
        {"DevBotPool", "Bots", "Bots", "Bots"},
        {"DevBotPool", "", "DevBotPool", "DevBotPool"},
        {"Nades ", "", "Nades ", "Nades "},  // whole-name match only
    };
    for (const Case& c : cases) {
        // DevBotPool appears twice with different fallbacks, so the trace needs both parts to name
        // the failing case.
        SCOPED_TRACE(std::string(c.key) + "/" + std::string(c.fallback));
        EXPECT_EQ(TrainingModuleTitle(c.key, "en", bare, c.fallback), c.bare);
        EXPECT_EQ(TrainingModuleTitle(c.key, "en", bundled, c.fallback), c.bundled);
    }
    // The back label has an English fallback of its own, unlike the page titles, which show their
    // key without a bundle.
    EXPECT_EQ(BackWithShortcutLabel(bare, "en"), "Back [Ctrl]");
    EXPECT_EQ(BackWithShortcutLabel(bundled, "en"), "Return");
}

TEST(TrainingMenuPagesTest, CurrentMarkingAndWeaponLabelsFollowTheBundle) {
    i18n::Localizer bare;
    i18n::Localizer bundled;
    StoreSmallMenuBundle(bundled);
    // Without the current flag the text comes back untouched; with it, the text fills {0} in the
    // bundle's "> {0}" pattern.
    EXPECT_EQ(AppendCurrentMenuSuffix(bundled, "en", "AWP", false), "AWP");
    EXPECT_EQ(AppendCurrentMenuSuffix(bundled, "en", "AWP", true), "> AWP");
    // A missing pattern shows as its key, as every key without a listed fallback does.
    EXPECT_EQ(AppendCurrentMenuSuffix(bare, "en", "AWP", true), "common.menu.currentSuffix");

    // Only this list is searched for a label, so "weapon_ak47", a primary weapon, comes back as
    // given.
    const std::vector<WeaponCatalogRow> knives = Choices("Nades", WeaponSlot::kKnife);
    struct Case {
        std::string_view className;
        std::string bare;
        std::string bundled;
    };
    // A listed class shows the bundle text if there is one, else its catalog label. The bundle has
    // a key for the karambit, hence "Claw", but none for the gut knife, which reads "Gut Knife"
    // both ways.
    const Case cases[] = {
        {"weapon_knife_karambit", "Karambit", "Claw"},
        {"weapon_knife_gut", "Gut Knife", "Gut Knife"},
        // The class exactly: another case or a class outside the list shows the text given.
        {"WEAPON_KNIFE_KARAMBIT", "WEAPON_KNIFE_KARAMBIT", "WEAPON_KNIFE_KARAMBIT"},
        {"weapon_ak47", "weapon_ak47", "weapon_ak47"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className));
        EXPECT_EQ(WeaponChoiceLabel(bare, "en", knives, c.className), c.bare);
        EXPECT_EQ(WeaponChoiceLabel(bundled, "en", knives, c.className), c.bundled);
    }
}

TEST(TrainingMenuPagesTest, OverviewListsEachSlotWithChoicesAndItsCurrentLabel) {
    struct Case {
        const char* why;
        PlayerLoadoutMenuState state;
        bool bundled;
        std::string title;
        std::vector<ExpectedMenuItem> rows;
    };
    PlayerLoadoutMenuState nades;
    nades.primaryClass = "weapon_negev";
    nades.secondaryClass = "weapon_deagle";
    nades.knifeClass = "weapon_knife";
    nades.primaryChoices = Choices("Nades", WeaponSlot::kPrimary);
    nades.secondaryChoices = Choices("Nades", WeaponSlot::kSecondary);
    nades.knifeChoices = Choices("Nades", WeaponSlot::kKnife);
    // Differs from the plain Sniper state in the primary class alone, so the slot still has
    // choices and keeps its row although the class matches none of them.
    PlayerLoadoutMenuState unknownPrimary = SniperState();
    unknownPrimary.primaryClass = "weapon_ak47";  // not among the Sniper choices
    PlayerLoadoutMenuState noChoices;

    // A slot row is the slot's label followed by the current weapon's label in brackets: "Main"
    // and "SSG 08" give "Main: [SSG 08]". A slot gets its row only if it has choices; the back
    // item closes the page in each case.
    const std::vector<Case> cases = {
        {"Sniper: no secondary item",
         SniperState(),
         true,
         "Kit",
         {{"page:primary", "Main: [SSG 08]", true},
          {"page:knife", "Blade: [Claw]", true},
          {"back", "Return", true}}},
        {"all three slots, no bundle",
         nades,
         false,
         "common.playerLoadout.title",
         {{"page:primary", "common.playerLoadout.primary: [Negev]", true},
          {"page:secondary", "common.playerLoadout.secondary: [Desert Eagle]", true},
          {"page:knife", "common.playerLoadout.knife: [Default Knife]", true},
          {"back", "Back [Ctrl]", true}}},
        {"a current class outside the list shows as written",
         unknownPrimary,
         true,
         "Kit",
         {{"page:primary", "Main: [weapon_ak47]", true},
          {"page:knife", "Blade: [Claw]", true},
          {"back", "Return", true}}},
        {"no choices at all: back only", noChoices, true, "Kit", {{"back", "Return", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        i18n::Localizer localizer;
        if (c.bundled) {
            StoreSmallMenuBundle(localizer);
        }
        // Old content in the page and the error shows that a successful build replaces title, rows
        // and footer and clears the error, instead of adding to what the caller passed.
        ui::MenuPage page{"stale", {{"old", "old", true}}, "stale"};
        std::string error = "stale";
        EXPECT_TRUE(BuildPlayerLoadoutMenu(PlayerLoadoutMenuPage::kOverview, c.state, "en",
                                           localizer, page, error));
        EXPECT_EQ(error, "");
        EXPECT_EQ(page.title, c.title);
        ExpectMenuRows(page, c.rows);
    }
}

TEST(TrainingMenuPagesTest, ChoicePagesNumberTheRowsAndMarkTheExactCurrentClass) {
    i18n::Localizer bundled;
    StoreSmallMenuBundle(bundled);
    i18n::Localizer bare;
    ui::MenuPage page;
    std::string error;

    PlayerLoadoutMenuState state = SniperState();
    ASSERT_TRUE(
        BuildPlayerLoadoutMenu(PlayerLoadoutMenuPage::kPrimary, state, "en", bundled, page, error));
    EXPECT_EQ(page.title, "Mains");
    // The number in a row id is the position in the slot's choices. The SSG 08 is second, so it is
    // "primary:1", and its class equals the state's primary class, so it gets the marking.
    ExpectMenuRows(
        page,
        {{"primary:0", "AWP", true}, {"primary:1", "> SSG 08", true}, {"back", "Return", true}});

    state.primaryClass = "WEAPON_SSG08";  // byte for byte only: nothing is current
    ASSERT_TRUE(
        BuildPlayerLoadoutMenu(PlayerLoadoutMenuPage::kPrimary, state, "en", bundled, page, error));
    ExpectMenuRows(
        page,
        {{"primary:0", "AWP", true}, {"primary:1", "SSG 08", true}, {"back", "Return", true}});

    // The Sniper module has no secondary: its page is the back item alone.
    ASSERT_TRUE(BuildPlayerLoadoutMenu(PlayerLoadoutMenuPage::kSecondary, state, "en", bundled,
                                       page, error));
    EXPECT_EQ(page.title, "Sides");
    ExpectMenuRows(page, {{"back", "Return", true}});

    // The knives: 21 rows, "knife:0" to "knife:20", bundle labels where the bundle has the key.
    for (i18n::Localizer* localizer : {&bare, &bundled}) {
        SCOPED_TRACE(localizer == &bare ? "bare" : "bundled");
        ASSERT_TRUE(BuildPlayerLoadoutMenu(PlayerLoadoutMenuPage::kKnife, state, "en", *localizer,
                                           page, error));
        EXPECT_EQ(page.title, localizer == &bare ? "common.playerLoadout.knifeTitle" : "Blades");
        // There are 21 knives and the back item. A wrong count must stop the test here, because
        // the checks below index up to items[21].
        ASSERT_EQ(page.items.size(), 22U);
        for (std::size_t i = 0; i < kKnifeWeaponRows.size(); ++i) {
            EXPECT_EQ(page.items[i].id, "knife:" + std::to_string(i));
            EXPECT_TRUE(page.items[i].enabled);
        }
        EXPECT_EQ(page.items[0].label, "Default Knife");
        // The state's knife is the karambit, at position 2. Without a bundle the pattern's key
        // stands in for the whole label, so even the knife's name is gone.
        EXPECT_EQ(page.items[2].label, localizer == &bare ? "common.menu.currentSuffix" : "> Claw");
        EXPECT_EQ(page.items[20].label, "Gut Knife");
        EXPECT_EQ(page.items[21].id, "back");
    }
}

TEST(TrainingMenuPagesTest, APageValueOutsideTheFourBuildsNothingAndFails) {
    i18n::Localizer localizer;
    ui::MenuPage page{"stale", {{"old", "old", true}}, "stale"};
    std::string error;
    // The state has choices, so the failure comes from the page value and not from an empty state;
    // an overview without choices still succeeds with its back item.
    EXPECT_FALSE(BuildPlayerLoadoutMenu(static_cast<PlayerLoadoutMenuPage>(4), SniperState(), "en",
                                        localizer, page, error));
    EXPECT_EQ(error, "Training player loadout menu page has no items.");
    // The failed build also clears the page, so a caller is not left with the old rows to draw.
    EXPECT_EQ(page.title, "");
    EXPECT_TRUE(page.items.empty());
    EXPECT_EQ(page.footer, "");
}

}  // namespace
}  // namespace vorelix::training
