// Every training menu page as the player sees it: built with the shipped English bundle, drawn
// as the menu service draws it (HudHtml::BuildPanel, the cursor on the first enabled row or on
// the row a caller would open the page at) and
// compared byte for byte with tests/unit/training/session/golden/<name>.html.
//
// After a deliberate change to a page, its texts or the panel, rewrite the files with
//   VORELIX_UPDATE_GOLDEN=1 build/default/tests/unit/training/vorelix_training_tests
//       --gtest_filter='TrainingMenuGolden*'
// (one command line)
// and review the diff before committing it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "training/loadout/weapon_catalog.h"
#include "training/session/training_menu_pages.h"
#include "training/session/training_menu_registry.h"
#include "ui/hud_html.h"
#include "ui/menu_page.h"
#include "unit/golden_file.h"
#include "unit/menu_page_golden.h"
#include "unit/training/session/training_menu_fixture.h"

namespace vorelix::training {
namespace {

std::vector<WeaponCatalogRow> GoldenChoices(std::string_view module, WeaponSlot slot) {
    std::vector<WeaponCatalogRow> rows;
    std::string error;
    EXPECT_TRUE(WeaponCatalog::ListChoices(module, slot, rows, error));
    return rows;
}

PlayerLoadoutMenuState GoldenLoadout(std::string_view module, std::string_view primary,
                                     std::string_view secondary, std::string_view knife) {
    PlayerLoadoutMenuState state;
    state.primaryClass = primary;
    state.secondaryClass = secondary;
    state.knifeClass = knife;
    state.primaryChoices = GoldenChoices(module, WeaponSlot::kPrimary);
    state.secondaryChoices = GoldenChoices(module, WeaponSlot::kSecondary);
    state.knifeChoices = GoldenChoices(module, WeaponSlot::kKnife);
    return state;
}

class TrainingMenuGoldenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string bundle = testing::ReadWholeFile(VORELIX_ENGLISH_BUNDLE);
        ASSERT_FALSE(bundle.empty()) << VORELIX_ENGLISH_BUNDLE;
        std::string error;
        ASSERT_TRUE(localizer_.StoreBundle("en", bundle, error)) << error;
        test::RegisterHostMenuEntries(menus_);
        ASSERT_TRUE(onlyNades_.Register({"Nades", "Nades"}));
    }

    // The page against its golden file, the cursor on the row `cursor_id` (the first enabled row
    // when empty).
    void ExpectGolden(std::string_view name, const ui::MenuPage& page,
                      std::string_view cursor_id = {}) {
        testing::ExpectMenuPageGolden(
            std::filesystem::path(VORELIX_MENU_GOLDEN_DIR) / (std::string(name) + ".html"), page,
            cursor_id);
    }

    i18n::Localizer localizer_;
    TrainingMenuRegistry menus_;
    TrainingMenuRegistry onlyNades_;
};

TEST_F(TrainingMenuGoldenTest, RootPages) {
    struct Case {
        std::string_view name;
        std::string_view module;
        std::string_view map;
    };
    const Case cases[] = {
        {"root_active_on_map", "Nades", "de_mirage"},
        {"root_active_without_map", "PreAim", ""},
        {"root_idle_on_map", "", "de_dust2"},
        {"root_idle_without_map", "", ""},
    };
    for (const Case& c : cases) {
        ui::MenuPage page;
        std::string error;
        ASSERT_TRUE(menus_.BuildRootMenu(c.module, c.map, "en", localizer_, page, error));
        ExpectGolden(c.name, page);
    }
}

TEST_F(TrainingMenuGoldenTest, ModuleSwitchPages) {
    ui::MenuPage page;
    std::string error;
    ASSERT_TRUE(menus_.BuildModuleSwitchMenu("PreAim", "en", localizer_, page, error));
    ExpectGolden("switch_prefire_current", page);
    ASSERT_TRUE(onlyNades_.BuildModuleSwitchMenu("Nades", "en", localizer_, page, error));
    ExpectGolden("switch_nothing_else", page);
}

TEST_F(TrainingMenuGoldenTest, PlayerLoadoutPages) {
    const PlayerLoadoutMenuState sniper =
        GoldenLoadout("SniperTraining", "weapon_ssg08", "", "weapon_knife_karambit");
    const PlayerLoadoutMenuState spray =
        GoldenLoadout("SprayControl", "weapon_m4a1_silencer", "", "weapon_knife");
    const PlayerLoadoutMenuState nades =
        GoldenLoadout("Nades", "weapon_ak47", "weapon_usp_silencer", "weapon_knife_gut");
    struct Case {
        std::string_view name;
        PlayerLoadoutMenuPage which;
        const PlayerLoadoutMenuState* state;
        std::string_view cursor;
    };
    const Case cases[] = {
        {"loadout_overview_sniper", PlayerLoadoutMenuPage::kOverview, &sniper, ""},
        {"loadout_overview_nades", PlayerLoadoutMenuPage::kOverview, &nades, ""},
        {"loadout_primary_sniper", PlayerLoadoutMenuPage::kPrimary, &sniper, "primary:1"},
        {"loadout_primary_spray", PlayerLoadoutMenuPage::kPrimary, &spray, "primary:2"},
        {"loadout_secondary_nades", PlayerLoadoutMenuPage::kSecondary, &nades, "secondary:1"},
        {"loadout_knife_nades", PlayerLoadoutMenuPage::kKnife, &nades, "knife:20"},
    };
    for (const Case& c : cases) {
        ui::MenuPage page;
        std::string error;
        ASSERT_TRUE(BuildPlayerLoadoutMenu(c.which, *c.state, "en", localizer_, page, error))
            << error;
        ExpectGolden(c.name, page, c.cursor);
    }
}

}  // namespace
}  // namespace vorelix::training
