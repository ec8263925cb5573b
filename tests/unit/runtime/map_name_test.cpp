/*
 * Pins down three map name helpers with tables of inputs and results: one reduces a path to a bare
 * lower-case name, one compares two names loosely, and one decides whether a name is acceptable.
 * The comparison ignores folder, case and extension, as normalizing does.
 */
#include "runtime/map_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vorelix::runtime {
namespace {

// Blanks and control bytes are trimmed at both ends, either kind of slash ends a folder, and a
// single .bsp is removed, so de_nuke.bsp.bsp keeps one.
TEST(MapNameTest, NormalizeMapNameKeepsOnlyTheLowerCaseFileStem) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {" maps/DE_Dust2.bsp ", "de_dust2"},
        {"maps\\workshop\\123\\de_cache.BSP", "de_cache"},
        {"\t\nde_mirage\r\x01", "de_mirage"},
        {"mirage", "mirage"},
        {"de_nuke.bsp.bsp", "de_nuke.bsp"},
        {".bsp", ""},
        {"maps/", ""},
        {"", ""},
        {"   ", ""},
        // Only ASCII letters change case; other bytes pass through.
        {"DE_\xC3\x89T\xC3\x89", "de_\xC3\x89t\xC3\x89"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeMapName(c.input), c.expected) << c.input;
    }
}

// The prefix is added only to a second name that lacks it, so de_de_x does not equal de_x. A name
// that normalizes to nothing equals nothing, not even itself.
TEST(MapNameTest, MapNamesEqualAddsOrRemovesTheDefusePrefixOfTheSecondName) {
    const struct {
        const char* first;
        const char* second;
        bool equal;
    } cases[] = {
        {"mirage", "de_mirage", true},
        {"de_mirage", "mirage", true},
        {"maps/DE_Mirage.bsp", " mirage ", true},
        {"de_dust2", "de_dust2", true},
        {"de_dust2", "de_mirage", false},
        {"cs_office", "office", false},
        {"de_de_x", "de_x", false},
        // Only the second name loses its prefix: the rule is not symmetric.
        {"de_x", "de_de_x", true},
        {"de_", "", false},
        {"", "", false},
        {"maps/", "maps/", false},
        {"de_", "de_", true},
        {"de_mirage_old", "mirage", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapNamesEqual(c.first, c.second), c.equal) << c.first << " vs " << c.second;
    }
}

// The length limit is inclusive: 64 characters pass and 65 fail.
TEST(MapNameTest, IsValidMapNameAllowsLettersDigitsDashSlashUnderscore) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"de_dust2", true},
        {"workshop/123/aim-map", true},
        {std::string(64, 'm'), true},
        {std::string(65, 'm'), false},
        {"", false},
        {"de.dust2", false},
        {"de_dust2;quit", false},
        {"de dust2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidMapName(c.name), c.valid) << c.name;
    }
}

}  // namespace
}  // namespace vorelix::runtime
