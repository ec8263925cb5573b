// The Nades core's text helpers: map names to canonical and display forms, and a localized
// text that falls back to English rather than showing a key.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "i18n/localizer.h"
#include "nades/core/nades_text.h"

namespace vorelix::nades {
namespace {

struct MapCase {
    std::string_view map;
    std::string_view expected;
};

TEST(NadesTextTest, NormalizeNadesMapNameTrimsSpacesLowerCasesAndAddsThePrefixWhereMissing) {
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

TEST(NadesTextTest, GetMapDisplayNameTakesTheTableFirstAndDerivesAnyOtherName) {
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

TEST(NadesTextTest, TranslateOrFallbackGivesTheTranslationOnlyWhenItIsARealText) {
    i18n::Localizer localizer;
    std::string error;
    ASSERT_TRUE(localizer.StoreBundle(
        "en", R"({"nades.present": "Present text", "nades.empty": "", "nades.self": "nades.self"})",
        error))
        << error;

    struct Case {
        i18n::Localizer* localizer;
        std::string_view key;
        std::string_view expected;
    };
    const Case kCases[] = {
        {&localizer, "nades.present", "Present text"},
        {&localizer, "nades.missing", "fallback"},  // the localizer answers with the key
        {&localizer, "nades.empty", "fallback"},
        {&localizer, "nades.self", "fallback"},  // a text equal to its key counts as missing
        {nullptr, "nades.present", "fallback"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(TranslateOrFallback(c.localizer, "en", c.key, "fallback"), c.expected)
            << "key " << c.key;
    }
}

}  // namespace
}  // namespace vorelix::nades
