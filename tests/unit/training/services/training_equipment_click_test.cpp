// The equipment panel's click ids, parsed strictly, and the modules that have the panel.

#include "training/services/training_equipment_click.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vorelix::training {
namespace {

// Tables of ids and names go through three free functions that need no panel or player. The parser
// turns a weapon button's id into its slot kind, index and table row, and gives nothing for any
// other id. The click test is wider: it also takes the close and tab buttons, for which the parser
// gives nothing, so one cannot stand in for the other. The module test compares whole names.
TEST(ParseEquipmentClickId, AcceptsOnlyCanonicalIndicesBelowTheTablesRowCount) {
    struct Case {
        std::string id;
        std::optional<EquipmentSlotKind> kind;  // none: no weapon button
        std::size_t index;
        std::string_view weaponClass;
    };
    // Indices 23, 9 and 20 are the last rows and 24, 10 and 21 are one past them, so adding a row
    // means changing these cases. 18446744073709551616 is one more than 64 bits hold: an index
    // that wrapped would become 0 and pass as the first knife. The id with a NUL needs its length
    // of 18, or the string would end at "equipment_knife_1", which is valid.
    const Case cases[] = {
        {"equipment_primary_0", EquipmentSlotKind::kPrimary, 0, "weapon_ak47"},
        {"equipment_primary_23", EquipmentSlotKind::kPrimary, 23, "weapon_m249"},
        {"equipment_secondary_9", EquipmentSlotKind::kSecondary, 9, "weapon_cz75a"},
        {"equipment_knife_20", EquipmentSlotKind::kKnife, 20, "weapon_knife_gut"},
        {"equipment_primary_24", std::nullopt, 0, ""},
        {"equipment_secondary_10", std::nullopt, 0, ""},
        {"equipment_knife_21", std::nullopt, 0, ""},
        {"equipment_primary_01", std::nullopt, 0, ""},
        {"equipment_primary_00", std::nullopt, 0, ""},
        {"equipment_primary_", std::nullopt, 0, ""},
        {"equipment_primary_1 ", std::nullopt, 0, ""},
        {"equipment_primary_-1", std::nullopt, 0, ""},
        {"equipment_primary_+1", std::nullopt, 0, ""},
        {"equipment_primary_0x1", std::nullopt, 0, ""},
        {"equipment_knife_18446744073709551615", std::nullopt, 0, ""},
        {"equipment_knife_18446744073709551616", std::nullopt, 0, ""},
        {"equipment_knife_99999999999999999999999", std::nullopt, 0, ""},
        {std::string("equipment_knife_1\0", 18), std::nullopt, 0, ""},
        {"Equipment_primary_1", std::nullopt, 0, ""},
        {"equipment_primary1", std::nullopt, 0, ""},
        {"weapon_primary_1", std::nullopt, 0, ""},
        {"equipment_close", std::nullopt, 0, ""},
        {"", std::nullopt, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<EquipmentWeaponClick> parsed = ParseEquipmentClickId(c.id);
        // Stops the test on a mismatch, so both optionals hold a value when they are read below.
        ASSERT_EQ(parsed.has_value(), c.kind.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->kind, *c.kind);
            EXPECT_EQ(parsed->index, c.index);
            EXPECT_EQ(parsed->row.className, c.weaponClass);
        }
    }
}

TEST(IsEquipmentClickId, TakesTheCloseAndTabButtonsAndTheWeaponButtonsOnly) {
    for (const std::string_view id : {"equipment_close", "equipment_tab_weapons",
                                      "equipment_tab_knives", "equipment_secondary_0"}) {
        EXPECT_TRUE(IsEquipmentClickId(id)) << id;
    }
    // The 07 case shows that weapon ids follow the parser's rule against leading zeros here too.
    for (const std::string_view id :
         {"equipment_close ", "equipment_tab", "equipment_tab_pistols", "equipment_knife_07", ""}) {
        EXPECT_FALSE(IsEquipmentClickId(id)) << id;
    }
}

TEST(IsEquipmentModule, NamesTheFiveModulesExactly) {
    for (const std::string_view module :
         {"Nades", "PreAim", "SprayControl", "SniperTraining", "DevSceneEditor"}) {
        EXPECT_TRUE(IsEquipmentModule(module)) << module;
    }
    // Case, a trailing space and a missing last letter each make a name fail.
    for (const std::string_view module : {"DevBotPool", "preaim", "PreAim ", "", "Nade"}) {
        EXPECT_FALSE(IsEquipmentModule(module)) << module;
    }
}

}  // namespace
}  // namespace vorelix::training
