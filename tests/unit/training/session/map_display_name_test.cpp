// Map names in the Nades module's forms: the canonical name and the display name.

#include <gtest/gtest.h>

#include <string_view>

#include "training/session/map_display_name.h"

namespace vorelix::training {
namespace {

struct MapCase {
    std::string_view map;
    std::string_view expected;
};

TEST(MapDisplayNameTest, NormalizeNadesMapNameTrimsSpacesLowerCasesAndAddsThePrefixWhereMissing) {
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

TEST(MapDisplayNameTest, GetMapDisplayNameTakesTheTableFirstAndDerivesAnyOtherName) {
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

}  // namespace
}  // namespace vorelix::training
