// Map names in the Nades and Spray forms: the canonical name and the display name, one rule
// apart from the blanks each trims.

#include <gtest/gtest.h>

#include <string_view>

#include "training/drills/map_names.h"

namespace vorelix::training {
namespace {

struct MapCase {
    std::string_view map;
    std::string_view expected;
};

TEST(MapNamesTest, NormalizeNadesMapNameTrimsSpacesLowerCasesAndAddsThePrefixWhereMissing) {
    constexpr MapCase kCases[] = {
        {"  DE_Dust2  ", "de_dust2"},
        {"Dust2", "de_dust2"},
        {"Mirage ", "de_mirage"},
        {"abc", "de_abc"},
        {"ab_", "de_ab_"},  // three characters: too short to count as a prefix
        {"cs_office", "cs_office"},
        {"maps/de_nuke", "maps/de_nuke"},  // a path is never prefixed
        {"x/", "x/"},
        {"\tde_nuke", "de_\tde_nuke"},  // only spaces are trimmed
        {"", ""},
        {"    ", ""},
    };
    for (const MapCase& c : kCases) {
        EXPECT_EQ(NormalizeNadesMapName(c.map), c.expected) << "map '" << c.map << "'";
    }
}

TEST(MapNamesTest, GetMapDisplayNameTakesTheTableFirstAndDerivesAnyOtherName) {
    constexpr MapCase kCases[] = {
        {"", "Unknown"},
        {"   ", "Unknown"},
        {"DUST2", "Dust2"},
        {"de_vertigo", "Vertigo"},
        {"de_cache", "Cache"},
        {" De_Overpass", "Overpass"},
        {"cs_office", "Office"},
        {"workshop/123/de_foo_bar", "Foo Bar"},
        {"my_map_v2", "Map V2"},
        {"mapname", "Mapname"},
        {"x/", "X/"},                       // a trailing '/' cuts nothing
        {"de_a__b", "A  B"},                // each '_' is a space; words start after any space
        {"ar_caf\xc3\xa9", "Caf\xc3\xa9"},  // bytes beyond ASCII pass unchanged
    };
    for (const MapCase& c : kCases) {
        EXPECT_EQ(GetMapDisplayName(c.map), c.expected) << "map '" << c.map << "'";
    }
}

TEST(MapNamesTest, NormalizeSprayMapNameTrimsEveryBlankOfTheCLocale) {
    constexpr MapCase kCases[] = {
        {"\tde_nuke", "de_nuke"},  // the Nades form keeps the tab (above)
        {" \t\n\v\f\rMirage \r\n", "de_mirage"},
        {"dust2", "de_dust2"},
        {"DE_Dust2", "de_dust2"},
        {"cs_office", "cs_office"},
        {"ar_x", "ar_x"},
        {"ab_", "de_ab_"},
        {"1b_map", "de_1b_map"},                         // the prefix is two letters
        {"workshop/ar_big_top", "workshop/ar_big_top"},  // '/' kept, never prefixed
        {"de\tdust2", "de_de\tdust2"},                   // blanks inside stay
        {"\t\n", ""},
        {"", ""},
    };
    for (const MapCase& c : kCases) {
        EXPECT_EQ(NormalizeSprayMapName(c.map), c.expected) << "map '" << c.map << "'";
    }
}

TEST(MapNamesTest, SprayMapDisplayNameTakesTheTableFirstAndDerivesAnyOtherName) {
    for (const NadesMapRow& row : NadesMapList()) {
        EXPECT_EQ(SprayMapDisplayName(row.mapName), row.displayName);
    }
    constexpr MapCase kCases[] = {
        {"Dust2", "Dust2"},
        {"\tMIRAGE\n", "Mirage"},
        {"cs_office", "Office"},
        {"workshop/ar_big_top", "Big Top"},
        {"", "Unknown"},
        {" \t\r\n", "Unknown"},
        {"\tcs_italy_v2 ", "Italy V2"},
    };
    for (const MapCase& c : kCases) {
        EXPECT_EQ(SprayMapDisplayName(c.map), c.expected) << "map '" << c.map << "'";
    }
    EXPECT_EQ(NadesMapList().size(), 10U);
}

}  // namespace
}  // namespace vorelix::training
