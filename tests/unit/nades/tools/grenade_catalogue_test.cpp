// The grenade catalogue: the classes of grenade names, their world models, marker colours and
// short labels, and the labels of lineups and lineup spots in both languages.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/tools/grenade_catalogue.h"
#include "nades/tools/nades_lineup_data.h"

namespace vorelix::nades {
namespace {

// Names are trimmed and lowercased before they are matched. An unknown name that starts with
// "weapon_" is kept as its own class, even the bare prefix; any other unknown name, the empty one
// included, becomes the smoke class. The marker class differs in one point: molotov is folded into
// the incendiary class, so both share a marker.
TEST(GrenadeCatalogueTest, NamesNormaliseToClassesAndMarkerClasses) {
    const struct {
        std::string_view name;
        std::string_view grenadeClass;
        std::string_view markerClass;
    } cases[] = {
        {"  SMOKE\t", "weapon_smokegrenade", "weapon_smokegrenade"},
        {"smokegrenade", "weapon_smokegrenade", "weapon_smokegrenade"},
        {"Weapon_SmokeGrenade", "weapon_smokegrenade", "weapon_smokegrenade"},
        {"flash", "weapon_flashbang", "weapon_flashbang"},
        {"FlashBang", "weapon_flashbang", "weapon_flashbang"},
        {"weapon_flashbang", "weapon_flashbang", "weapon_flashbang"},
        {"HE", "weapon_hegrenade", "weapon_hegrenade"},
        {"weapon_grenade", "weapon_hegrenade", "weapon_hegrenade"},
        {"hegrenade", "weapon_hegrenade", "weapon_hegrenade"},
        {"grenade", "weapon_hegrenade", "weapon_hegrenade"},
        {"weapon_hegrenade", "weapon_hegrenade", "weapon_hegrenade"},
        {"Decoy", "weapon_decoy", "weapon_decoy"},
        {"weapon_decoy", "weapon_decoy", "weapon_decoy"},
        {"molotov", "weapon_molotov", "weapon_incgrenade"},
        {"weapon_molotov", "weapon_molotov", "weapon_incgrenade"},
        {"INC", "weapon_incgrenade", "weapon_incgrenade"},
        {"incendiary", "weapon_incgrenade", "weapon_incgrenade"},
        {"weapon_incgrenade", "weapon_incgrenade", "weapon_incgrenade"},
        {"WEAPON_AK47", "weapon_ak47", "weapon_ak47"},
        {"weapon_", "weapon_", "weapon_"},
        {"weapon", "weapon_smokegrenade", "weapon_smokegrenade"},
        {"nade", "weapon_smokegrenade", "weapon_smokegrenade"},
        {"", "weapon_smokegrenade", "weapon_smokegrenade"},
        // Every byte up to 0x20 is trimmed, control bytes included; bytes from 0x80 are not.
        {"\x01\x1F"
         "flash\x7F",
         "weapon_smokegrenade", "weapon_smokegrenade"},
        {"\x01\x1F"
         "flash\x10",
         "weapon_flashbang", "weapon_flashbang"},
        {"\x01weapon_knife", "weapon_knife", "weapon_knife"},
        {"\xC2\xA0smoke", "weapon_smokegrenade", "weapon_smokegrenade"},
        {"\xC2\xA0weapon_x", "weapon_smokegrenade", "weapon_smokegrenade"},
    };
    // The quotes around the name in the failure output make blanks and an empty name visible.
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeGrenadeName(c.name), c.grenadeClass) << "'" << c.name << "'";
        EXPECT_EQ(NormalizeMarkerGrenadeClass(c.name), c.markerClass) << "'" << c.name << "'";
    }
}

// An unknown class gets the incendiary model and white, whereas the normaliser turns unknown names
// into smoke. A raw name must therefore be normalised before it is passed here, or "smoke" would
// show the wrong model.
TEST(GrenadeCatalogueTest, ModelsAndColoursMatchTheClassExactly) {
    constexpr std::string_view kIncendiaryModel =
        "weapons/models/grenade/incendiary/weapon_incendiarygrenade.vmdl";
    constexpr GrenadeMarkerColor kWhite = {255, 255, 255, 255};
    const struct {
        std::string_view grenadeClass;
        std::string_view model;
        GrenadeMarkerColor color;
    } cases[] = {
        {"weapon_smokegrenade",
         "weapons/models/grenade/smokegrenade/weapon_smokegrenade.vmdl",
         {0, 191, 255, 255}},
        {"weapon_flashbang",
         "weapons/models/grenade/flashbang/weapon_flashbang.vmdl",
         {144, 238, 144, 255}},
        {"weapon_hegrenade",
         "weapons/models/grenade/hegrenade/weapon_hegrenade.vmdl",
         {147, 112, 219, 255}},
        {"weapon_decoy", "weapons/models/grenade/decoy/weapon_decoy.vmdl", {218, 165, 32, 255}},
        {"weapon_molotov", kIncendiaryModel, {255, 69, 0, 255}},
        {"weapon_incgrenade", kIncendiaryModel, {255, 69, 0, 255}},
        // No normalising: an alias, another case or a blank around is another text.
        {"smoke", kIncendiaryModel, kWhite},
        {"Weapon_Flashbang", kIncendiaryModel, kWhite},
        {" weapon_decoy", kIncendiaryModel, kWhite},
        {"weapon_ak47", kIncendiaryModel, kWhite},
        {"", kIncendiaryModel, kWhite},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetGrenadeWorldModel(c.grenadeClass), c.model) << "'" << c.grenadeClass << "'";
        EXPECT_EQ(GetGrenadeMarkerColor(c.grenadeClass), c.color) << "'" << c.grenadeClass << "'";
    }
}

// Builds a lineup with its translations in the order given. That order matters to the label tests,
// where the last fallback among names is the first visible one. The list is taken by value so that
// its strings can be moved into the entries.
NadesItem CatalogueLineup(std::string type, std::string id,
                          std::vector<std::pair<std::string, std::string>> locale_names = {}) {
    NadesItem item;
    item.type = std::move(type);
    item.id = std::move(id);
    for (auto& [locale, name] : locale_names) {
        NadesItemTranslation entry;
        entry.locale = std::move(locale);
        entry.name = std::move(name);
        item.translations.push_back(std::move(entry));
    }
    return item;
}

TEST(GrenadeCatalogueTest, TranslationNamesNeedAVisibleName) {
    // The first "en" entry holds nothing but blanks and a control byte, so the search has to go on
    // to the second. That one matches because the stored locale, too, is trimmed and compared
    // without case.
    const NadesItem item = CatalogueLineup(
        "smoke", "id", {{"en", " \x01 "}, {" EN\x1F", " English "}, {"", "No locale"}});
    EXPECT_EQ(FindLineupTranslationName(item, "En"), " English ");  // as stored
    EXPECT_EQ(FindLineupTranslationName(item, "\ten "), " English ");
    // An empty locale matches an entry whose own locale is empty.
    EXPECT_EQ(FindLineupTranslationName(item, ""), "No locale");
    // The whole locale has to match; "en" is not found as a beginning of "eng".
    EXPECT_EQ(FindLineupTranslationName(item, "eng"), "");
    EXPECT_EQ(
        FindLineupTranslationName(CatalogueLineup("smoke", "id", {{"en", "\xE7\x83\x9F"}}), "en"),
        "\xE7\x83\x9F");
}

TEST(GrenadeCatalogueTest, LineupLabelsFallBackThroughLocalesToTypeAndId) {
    // "zh" is listed ahead of "zh-CN" on purpose: "CN" can win only through the lookup order, not
    // through the order of the entries.
    const NadesItem chinese_taiwan = CatalogueLineup(
        "smoke", "id", {{"de", "German"}, {"en", "English"}, {"zh", "Chinese"}, {"zh-CN", "CN"}});
    const NadesItem has_taiwan =
        CatalogueLineup("smoke", "id", {{"zh-TW", "Taiwan"}, {"zh-CN", "CN"}});
    // The blank German name must be passed over, so the first visible name is the French one.
    const NadesItem no_english = CatalogueLineup("smoke", "id", {{"de", " "}, {"fr", "French"}});
    const NadesItem blank_names = CatalogueLineup(" ", "", {{"en", ""}, {"de", "\t"}});
    // Separates two requests that look alike: "\t" is not empty, so it is looked up and finds the
    // entry without a locale, while "" goes straight to "en".
    const NadesItem blank_locale = CatalogueLineup("smoke", "id", {{"", "No locale"}, {"en", "E"}});
    const NadesItem pt = CatalogueLineup("smoke", "id", {{"pt", "Portuguese"}, {"en", "English"}});
    struct Case {
        const NadesItem* item;
        std::string_view locale;
        std::string_view label;
    };
    // The order checked is the requested locale, then "zh-CN" and "zh" for a Chinese one, then
    // "en", then the first visible name. The cases point at the lineups above, which outlive the
    // loop.
    const Case kCases[] = {
        {&has_taiwan, "ZH-TW", "Taiwan"},
        {&chinese_taiwan, "ZH-TW", "CN"},   // itself, then "zh-CN" before "zh"
        {&chinese_taiwan, "z", "English"},  // one letter: itself, then "en"
        {&chinese_taiwan, "  ", "English"},
        {&chinese_taiwan, "", "English"},
        {&chinese_taiwan, "\x01zh-HK", "CN"},  // control bytes trimmed before the Chinese test
        {&pt, "pt-BR", "English"},             // no language fallback here
        {&no_english, "en", "French"},         // the first visible name
        {&blank_locale, "\t", "No locale"},    // a blank locale is still looked for
        {&blank_locale, "", "E"},
        {&blank_names, "en", "Unnamed lineup"},
        {&blank_names, "zh", "Unnamed lineup"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(GetLineupLabel(*c.item, c.locale), c.label) << "'" << c.locale << "'";
    }
    // Without a visible name, a type made of blanks or control bytes is skipped and the id is
    // used. The id is taken as it stands, so a single blank is still returned; the fixed text
    // needs an empty id.
    EXPECT_EQ(GetLineupLabel(CatalogueLineup("\x01", "id-9"), "en"), "id-9");
    EXPECT_EQ(GetLineupLabel(CatalogueLineup("\x01 ", " "), "en"), " ");
    EXPECT_EQ(GetLineupLabel(CatalogueLineup("", "", {{"en", " "}, {"zh", "\x1F"}}), "zh"),
              "Unnamed lineup");
    EXPECT_EQ(GetLineupLabel(CatalogueLineup("weapon_ak47", ""), "en"), "weapon_ak47");
}

// The type is normalised first, so "nade" is labelled as smoke, and molotov and incendiary share
// one label. A Chinese locale is recognised after trimming and without regard to case.
TEST(GrenadeCatalogueTest, ShortLabelsByClassAndLanguage) {
    const struct {
        std::string_view type;
        std::string_view english;
        std::string_view chinese;
    } cases[] = {
        {"smoke", "SMK", "烟"},
        {"Flashbang", "FL", "闪"},
        {"he", "HE", "雷"},
        {"decoy", "DEC", "诱"},
        {"molotov", "FIRE", "火"},
        {"weapon_incgrenade", "FIRE", "火"},
        {"nade", "SMK", "烟"},
        // Another class is labelled by the lineup's name.
        {"weapon_knife", "Knife spot", "刀"},
    };
    for (const auto& c : cases) {
        // Both names are set for each type, so a known class that wrongly used the lineup's name
        // would show up at once.
        const NadesItem item =
            CatalogueLineup(std::string(c.type), "id", {{"en", "Knife spot"}, {"zh-CN", "刀"}});
        EXPECT_EQ(GetGrenadeShortLabel(&item, "en"), c.english) << c.type;
        EXPECT_EQ(GetGrenadeShortLabel(&item, " zh-CN"), c.chinese) << c.type;
        EXPECT_EQ(GetGrenadeShortLabel(&item, "\x1FZH"), c.chinese) << c.type;
    }
    // A null lineup is allowed and labelled as smoke, in the language asked for.
    EXPECT_EQ(GetGrenadeShortLabel(nullptr, "en"), "SMK");
    EXPECT_EQ(GetGrenadeShortLabel(nullptr, "zh"), "\xE7\x83\x9F");
    // No translations here: the label of a known class does not depend on them.
    const NadesItem flash = CatalogueLineup("flash", "id");
    EXPECT_EQ(GetGrenadeShortLabel(&flash, "zh-CN"), "\xE9\x97\xAA");
    // A single "z" is not taken for Chinese.
    EXPECT_EQ(GetGrenadeShortLabel(&flash, "z"), "FL");
}

// The class and the label come from the first lineup alone, while the count covers the whole
// cluster. Molotov followed by flash gives "FIRE x2", although one of the two is a flash.
TEST(GrenadeCatalogueTest, ClusterLabelsAndMarkerClassesFollowTheFirstLineup) {
    // A cluster without lineups is treated as one smoke: no count and no access to a first item.
    NadesCluster empty;
    // A single lineup shows its label without "x1".
    NadesCluster one_decoy;
    one_decoy.items.push_back(CatalogueLineup("decoy", "1"));
    NadesCluster three_smokes;
    for (const char* id : {"1", "2", "3"}) {
        three_smokes.items.push_back(CatalogueLineup("smoke", id));
    }
    NadesCluster fire_then_flash;
    fire_then_flash.items.push_back(CatalogueLineup("Molotov", "1"));
    fire_then_flash.items.push_back(CatalogueLineup("flash", "2"));
    // Twelve lineups with the same id still count as twelve, and the count takes two digits. The
    // name exists in English alone, so the Chinese label falls back to "Knife x12".
    NadesCluster knives;
    for (int i = 0; i < 12; ++i) {
        knives.items.push_back(CatalogueLineup("weapon_knife", "k", {{"en", "Knife"}}));
    }

    const struct {
        const NadesCluster* cluster;
        std::string_view markerClass;
        std::string_view english;
        std::string_view chinese;
    } cases[] = {
        {&empty, "weapon_smokegrenade", "SMK", "烟"},
        {&one_decoy, "weapon_decoy", "DEC", "诱"},
        {&three_smokes, "weapon_smokegrenade", "SMK x3", "烟 x3"},
        {&fire_then_flash, "weapon_incgrenade", "FIRE x2", "火 x2"},
        {&knives, "weapon_knife", "Knife x12", "Knife x12"},
    };
    // The English label names the case in each failure message, since it differs for every cluster
    // in the table.
    for (const auto& c : cases) {
        EXPECT_EQ(GetClusterMarkerGrenadeClass(*c.cluster), c.markerClass) << c.english;
        EXPECT_EQ(GetClusterLabel(*c.cluster, "en"), c.english) << c.english;
        EXPECT_EQ(GetClusterLabel(*c.cluster, "zh"), c.chinese) << c.english;
    }
}

}  // namespace
}  // namespace vorelix::nades
