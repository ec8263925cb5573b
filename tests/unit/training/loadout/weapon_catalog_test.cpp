// The weapon catalogue: which classes a module admits per slot, the choice lists in table order,
// default primaries, labels through the localizer, speeds and their fallback, and the tables'
// own consistency (every filtered or speed-listed class is spelled as a catalogue row).

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/localizer.h"
#include "training/loadout/weapon_catalog.h"

namespace vorelix::training {
namespace {

constexpr WeaponSlot kPrimary = WeaponSlot::kPrimary;
constexpr WeaponSlot kSecondary = WeaponSlot::kSecondary;
constexpr WeaponSlot kKnife = WeaponSlot::kKnife;

// Turns a raw number into a slot, so the tests can pass values that have no enumerator, such as 3,
// -1 or 255. The result is only compared or handed to the catalogue.
WeaponSlot Slot(std::int32_t value) {
    return static_cast<WeaponSlot>(value);
}

// Keeps order and duplicates, so comparing the result with an expected list also checks the order
// of the rows. It holds views and not copies: the text behind each className has to outlive the
// returned vector.
std::vector<std::string_view> ClassNames(const std::vector<WeaponCatalogRow>& rows) {
    std::vector<std::string_view> names;
    for (const WeaponCatalogRow& row : rows) {
        names.push_back(row.className);
    }
    return names;
}

// One call of IsAllowed with its expected answer. A new rule is covered by adding a row to the
// table, with no new test code.
struct AllowedCase {
    std::string_view module;
    WeaponSlot slot;
    std::string_view className;
    bool allowed;
};

// A class passes only if three things agree: the module has the slot, the class is in that slot's
// table, and the module's filter, if it has one, lists the class. For example, weapon_deagle in
// the secondary slot passes for Nades but not for SprayControl, and weapon_awp as a primary fails
// for SprayControl because its filter leaves it out.
TEST(WeaponCatalogTest, IsAllowedFollowsTheModuleSlotAndTable) {
    const AllowedCase cases[] = {
        // Spray and Sniper have no secondary slot, although the class is in the table.
        {"SprayControl", kSecondary, "weapon_deagle", false},
        {"SniperTraining", kSecondary, "weapon_glock", false},
        {"Nades", kSecondary, "weapon_deagle", true},
        {"PreAim", kSecondary, "weapon_cz75a", true},
        // The module filter of primaries.
        {"SniperTraining", kPrimary, "weapon_ak47", false},
        {"SniperTraining", kPrimary, "weapon_ssg08", true},
        {"SprayControl", kPrimary, "weapon_negev", false},
        {"SprayControl", kPrimary, "weapon_bizon", true},
        {"SprayControl", kPrimary, "weapon_awp", false},
        {"PreAim", kPrimary, "weapon_negev", true},
        {"", kPrimary, "weapon_m249", true},
        // Knives are open to every module, in their own slot only.
        {"Nades", kKnife, "weapon_knife_gut", true},
        {"SprayControl", kKnife, "weapon_knife_karambit", true},
        {"Nades", kKnife, "weapon_ak47", false},
        {"Nades", kPrimary, "weapon_knife", false},
        {"Nades", kSecondary, "weapon_ak47", false},
        // Case never matters, in the module name or the class name.
        {"sNIPERtraining", kPrimary, "WEAPON_SSG08", true},
        {"SPRAYCONTROL", kSecondary, "weapon_deagle", false},
        {"sniPertraining", kPrimary, "weapon_ak47", false},
        {"Nades", kKnife, "Weapon_Knife_Gut", true},
        // Whole names only: blanks, prefixes and longer names match nothing.
        {"Nades", kPrimary, " weapon_ak47", false},
        {"Nades", kPrimary, "weapon_ak47 ", false},
        {"Nades", kPrimary, "weapon_ak4", false},
        {"Nades", kPrimary, "weapon_ak477", false},
        {"Nades", kPrimary, "", false},
        {" SniperTraining", kPrimary, "weapon_ak47", true},  // not Sniper, so all primaries
        {"SniperTraining ", kSecondary, "weapon_deagle", true},
        // Slots outside 0..2 admit nothing.
        {"Nades", Slot(3), "weapon_ak47", false},
        {"Nades", Slot(3), "weapon_knife", false},
        {"SprayControl", Slot(-1), "weapon_deagle", false},
        {"", Slot(255), "weapon_deagle", false},
    };
    // EXPECT and not ASSERT, so one failing row doesn't hide the rows after it. The quotes in the
    // message make a leading or trailing blank visible, which is the whole difference between some
    // cases.
    for (const AllowedCase& c : cases) {
        EXPECT_EQ(WeaponCatalog::IsAllowed(c.module, c.slot, c.className), c.allowed)
            << "module '" << c.module << "' slot " << static_cast<int>(c.slot) << " class '"
            << c.className << "'";
    }
}

// A true answer says only that the module doesn't rule the slot out, not that the slot exists:
// Slot(3) gives true here, while IsAllowed refuses the classes tried there and ListChoices returns
// no rows for it. A caller that needs real choices has to ask one of those two as well.
TEST(WeaponCatalogTest, SlotAvailableIsFalseOnlyForTheSecondaryOfSniperAndSpray) {
    for (std::string_view module : {"SniperTraining", "sprayCONTROL"}) {
        EXPECT_FALSE(WeaponCatalog::SlotAvailable(module, kSecondary)) << module;
        EXPECT_TRUE(WeaponCatalog::SlotAvailable(module, kPrimary)) << module;
        EXPECT_TRUE(WeaponCatalog::SlotAvailable(module, kKnife)) << module;
        EXPECT_TRUE(WeaponCatalog::SlotAvailable(module, Slot(3))) << module;
    }
    // "Sniper" is only the start of a restricted name and the empty name matches no module, so
    // both keep their secondary slot.
    for (std::string_view module : {"Nades", "PreAim", "", "Sniper"}) {
        EXPECT_TRUE(WeaponCatalog::SlotAvailable(module, kSecondary)) << module;
    }
}

struct ChoicesCase {
    std::string_view module;
    WeaponSlot slot;
    std::vector<std::string_view> classes;
};

TEST(WeaponCatalogTest, ChoicesAreTheAdmittedRowsInTableOrder) {
    // The full lists are read from the tables themselves, so a new row in a table needs no edit
    // here. Only the filtered lists of Sniper and Spray are spelled out below and must be kept in
    // step with the filter.
    std::vector<std::string_view> all_primaries;
    for (const WeaponCatalogRow& row : kPrimaryWeaponRows) {
        all_primaries.push_back(row.className);
    }
    std::vector<std::string_view> all_secondaries;
    for (const WeaponCatalogRow& row : kSecondaryWeaponRows) {
        all_secondaries.push_back(row.className);
    }
    std::vector<std::string_view> all_knives;
    for (const WeaponCatalogRow& row : kKnifeWeaponRows) {
        all_knives.push_back(row.className);
    }
    const ChoicesCase cases[] = {
        {"SniperTraining", kPrimary, {"weapon_awp", "weapon_ssg08"}},
        {"SprayControl",
         kPrimary,
         {"weapon_ak47", "weapon_m4a1", "weapon_m4a1_silencer", "weapon_galilar", "weapon_famas",
          "weapon_aug", "weapon_sg556", "weapon_ump45", "weapon_mac10", "weapon_mp9", "weapon_mp7",
          "weapon_mp5sd", "weapon_p90", "weapon_bizon"}},
        {"Nades", kPrimary, all_primaries},
        {"", kPrimary, all_primaries},
        {"SprayControl", kSecondary, {}},
        {"SniperTraining", kSecondary, {}},
        {"PreAim", kSecondary, all_secondaries},
        {"SniperTraining", kKnife, all_knives},
        {"Nades", Slot(3), {}},
        {"Nades", Slot(-1), {}},
    };
    for (const ChoicesCase& c : cases) {
        // Both outputs start out dirty. An implementation that appended to rows would return
        // weapon_ak47 as an extra first entry, which shows up most plainly in the cases that
        // expect an empty list.
        std::vector<WeaponCatalogRow> rows = {kPrimaryWeaponRows[0]};  // cleared first
        std::string error = "stale";
        // An empty list is still a success: a closed slot or an unknown one such as Slot(3)
        // returns true with no rows and no error text.
        EXPECT_TRUE(WeaponCatalog::ListChoices(c.module, c.slot, rows, error));
        EXPECT_EQ(error, "");
        EXPECT_EQ(ClassNames(rows), c.classes)
            << "module '" << c.module << "' slot " << static_cast<int>(c.slot);
    }
}

// Each default is also a class the module admits: weapon_awp is in Sniper's filtered list and
// weapon_ak47 in Spray's. Changing a default or a filter alone could break that pairing.
TEST(WeaponCatalogTest, DefaultPrimaryIsTheAwpForSniperAndTheAk47ForEveryOtherModule) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"SniperTraining", "weapon_awp"},
        {"SNIPERTRAINING", "weapon_awp"},
        {"SprayControl", "weapon_ak47"},
        {"Nades", "weapon_ak47"},
        {"", "weapon_ak47"},
        {"SniperTraining ", "weapon_ak47"},
    };
    for (const auto& [module, primary] : cases) {
        EXPECT_EQ(WeaponCatalog::DefaultPrimary(module), primary) << module;
    }
}

TEST(WeaponCatalogTest, FindRowSearchesTheSlotsTableIgnoringCase) {
    const std::optional<WeaponCatalogRow> awp = WeaponCatalog::FindRow(kPrimary, "WEAPON_AWP");
    // ASSERT stops the test on a miss, because the lines below dereference the optional and that
    // is undefined when it is empty.
    ASSERT_TRUE(awp);
    EXPECT_EQ(awp->displayName, "AWP");
    EXPECT_EQ(awp->clip, 5);
    EXPECT_EQ(awp->reserve, 30);

    const std::optional<WeaponCatalogRow> karambit =
        WeaponCatalog::FindRow(kKnife, "weapon_knife_karambit");
    ASSERT_TRUE(karambit);
    EXPECT_EQ(karambit->itemDefinition, 507);

    // The AWP is a catalogue row, but a lookup sees only the table of the slot it is given, so
    // asking under another slot finds nothing.
    EXPECT_FALSE(WeaponCatalog::FindRow(kSecondary, "weapon_awp"));
    EXPECT_FALSE(WeaponCatalog::FindRow(Slot(3), "weapon_awp"));
    EXPECT_FALSE(WeaponCatalog::FindRow(kPrimary, "weapon_awp "));
    EXPECT_FALSE(WeaponCatalog::FindRow(kPrimary, ""));

    // The wanted row stands second, so the search has to get past a row that doesn't match.
    // FindRowIn looks only at the rows passed in: weapon_deagle is in the catalogue but not in
    // this list, so it isn't found.
    const std::vector<WeaponCatalogRow> rows = {kSecondaryWeaponRows[9], kPrimaryWeaponRows[0]};
    // Comparing the optional directly with a row is safe on a miss, since an empty optional equals
    // no value and the check simply fails.
    EXPECT_EQ(WeaponCatalog::FindRowIn(rows, "Weapon_AK47"), kPrimaryWeaponRows[0]);
    EXPECT_FALSE(WeaponCatalog::FindRowIn(rows, "weapon_deagle"));
    EXPECT_FALSE(WeaponCatalog::FindRowIn({}, "weapon_ak47"));
}

TEST(WeaponCatalogTest, OnlyTheDefaultKnifeKeepsTheDefaultModel) {
    EXPECT_EQ(kKnifeWeaponRows[0].className, kDefaultKnifeClass);
    EXPECT_EQ(kKnifeWeaponRows[0].itemDefinition, kDefaultKnifeItemDefinition);
    // insert returns false in its second member when the value is already present, so these sets
    // catch two knives that share an item definition or a localization key. A shared key would
    // give both knives the same translated label.
    std::set<std::uint16_t> indices;
    std::set<std::string_view> keys;
    for (const WeaponCatalogRow& row : kKnifeWeaponRows) {
        EXPECT_EQ(row.clip, 0) << row.className;
        EXPECT_EQ(row.reserve, 0) << row.className;
        EXPECT_FALSE(row.localizationKey.empty()) << row.className;
        // Every other knife must lie strictly above the default's number, so none of them can be
        // taken for the default knife by its item definition.
        if (row.className != kDefaultKnifeClass) {
            EXPECT_GT(row.itemDefinition, kDefaultKnifeItemDefinition) << row.className;
        }
        EXPECT_TRUE(indices.insert(row.itemDefinition).second) << row.className;
        EXPECT_TRUE(keys.insert(row.localizationKey).second) << row.className;
    }
}

// A misspelt class in the filter or the speed table would silently admit nothing or fall back.
TEST(WeaponCatalogTest, FilteredAndSpeedListedClassesAreCatalogueRows) {
    for (const WeaponModuleFilter& filter : kWeaponModuleFilters) {
        for (std::string_view name : filter.primaryClasses) {
            EXPECT_TRUE(WeaponCatalog::FindRow(kPrimary, name)) << filter.moduleName << " " << name;
        }
    }
    for (const WeaponSpeedRow& row : kWeaponSpeedRows) {
        // The speed table isn't split by slot, so a listed class may come from any of the three
        // tables.
        const bool listed = WeaponCatalog::FindRow(kPrimary, row.className) ||
                            WeaponCatalog::FindRow(kSecondary, row.className) ||
                            WeaponCatalog::FindRow(kKnife, row.className);
        EXPECT_TRUE(listed) << row.className;
    }
    // One set serves all three slots, so a class repeated in a different slot fails just like a
    // repeat within one table.
    std::set<std::string_view> classes;
    for (WeaponSlot slot : {kPrimary, kSecondary, kKnife}) {
        for (const WeaponCatalogRow& row : WeaponCatalog::Table(slot)) {
            EXPECT_TRUE(classes.insert(row.className).second) << row.className;
        }
    }
}

// A result of 210 doesn't show whether the class has a speed row or fell back, so the rows with
// other speeds are the ones that prove the table is read. "weapon_awp" gives 200, but with a
// trailing blank it matches nothing and gives 210.
TEST(WeaponCatalogTest, MaxSpeedIsTheTablesOrTwoHundredTen) {
    const std::pair<std::string_view, float> cases[] = {
        {"weapon_awp", 200.0F},   {"WEAPON_AWP", 200.0F},       {"weapon_knife", 250.0F},
        {"weapon_m249", 195.0F},  {"weapon_mp5sd", 235.0F},     {"weapon_ak47", 215.0F},
        {"weapon_cz75a", 210.0F}, {"weapon_knife_gut", 210.0F}, {"", 210.0F},
        {"weapon_awp ", 210.0F},  {"weapon_aw", 210.0F},        {"item_assaultsuit", 210.0F},
    };
    for (const auto& [name, speed] : cases) {
        EXPECT_EQ(WeaponMaxSpeed(name), speed) << "'" << name << "'";
    }
}

// GoogleTest builds a new fixture object for each test, so every test starts with a localizer that
// has no bundles stored.
class WeaponRowLabelTest : public ::testing::Test {
  protected:
    // A failed ASSERT in here returns only from Store and the calling test runs on, so label
    // mismatches after a failed store may just be its consequence.
    void Store(std::string_view locale, std::string_view text) {
        std::string error;
        ASSERT_TRUE(localizer_.StoreBundle(locale, text, error)) << error;
    }

    i18n::Localizer localizer_;
};

// The label is looked for in order: the text of the asked locale, then that of the default locale,
// then the row's displayName.
TEST_F(WeaponRowLabelTest, AKeyedRowShowsItsTranslationAndElseTheDisplayName) {
    const WeaponCatalogRow karambit = *WeaponCatalog::FindRow(kKnife, "weapon_knife_karambit");
    const WeaponCatalogRow butterfly = *WeaponCatalog::FindRow(kKnife, "weapon_knife_butterfly");
    const WeaponCatalogRow gut = *WeaponCatalog::FindRow(kKnife, "weapon_knife_gut");
    const WeaponCatalogRow ak47 = *WeaponCatalog::FindRow(kPrimary, "weapon_ak47");

    // Without any bundle a keyed row falls back to its English name.
    EXPECT_EQ(WeaponCatalog::RowLabel(karambit, "en", localizer_), "Karambit");
    EXPECT_EQ(WeaponCatalog::RowLabel(ak47, "en", localizer_), "AK-47");

    // This has to come after the two checks above, because from here on the Karambit has an
    // English text and no longer shows its plain display name.
    Store("en", R"json({"common.playerLoadout.knife.karambit": "Karambit (en)",
                    "common.playerLoadout.knife.butterfly": "common.playerLoadout.knife.butterfly",
                    "common.playerLoadout.knife.gut": ""})json");
    // Only the Karambit is translated here, so "de" tests a locale with its own text and "fr",
    // which has no bundle, tests the step back to "en".
    Store("de", R"({"common.playerLoadout.knife.karambit": "Karambit-Messer"})");

    const struct {
        WeaponCatalogRow row;
        std::string_view locale;
        std::string_view label;
    } cases[] = {
        {karambit, "en", "Karambit (en)"},
        {karambit, "de", "Karambit-Messer"},
        {karambit, "fr", "Karambit (en)"},     // the default locale's text
        {butterfly, "en", "Butterfly Knife"},  // a text equal to its key counts as none
        {gut, "en", "Gut Knife"},              // an empty text is absent
        {ak47, "en", "AK-47"},                 // a row without a key never asks the bundles
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WeaponCatalog::RowLabel(c.row, c.locale, localizer_), c.label)
            << c.row.className << " " << c.locale;
    }
}

}  // namespace
}  // namespace vorelix::training
