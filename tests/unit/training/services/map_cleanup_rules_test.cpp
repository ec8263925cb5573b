// The clean-up's map rules: which base name a map path gives and which rules it chooses, and the
// 2-unit origin tolerance.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "training/services/map_cleanup_rules.h"

namespace vorelix::training {
namespace {

// Turns map paths into base names and base names into a rule set, then checks how far an origin
// may lie from a rule's own. The letter case survives in the base name and is ignored only when
// the rules are chosen.
TEST(MapCleanupRulesTest, TheBaseNameDropsFoldersAndTheBspSuffixAndChoosesTheRules) {
    struct Case {
        const char* map;
        const char* base;
        const char* rules;  // "mirage", "nuke" or ""
    };
    // One suffix is dropped, not two, and the whole name has to match: "de_nuke.bsp" and
    // "de_nuke2" choose no rules.
    const Case cases[] = {
        {"de_mirage", "de_mirage", "mirage"},
        {"MIRAGE", "MIRAGE", "mirage"},
        {"maps/de_nuke.bsp", "de_nuke", "nuke"},
        {"C:\\csgo\\maps\\Nuke.BSP", "Nuke", "nuke"},
        {"a/b\\de_nuke", "de_nuke", "nuke"},
        {"de_nuke.bsp.bsp", "de_nuke.bsp", ""},
        {"de_nuke2", "de_nuke2", ""},
        {"maps/", "", ""},
        {".bsp", "", ""},
        {"de_dust2", "de_dust2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        EXPECT_EQ(MapBaseName(c.map), c.base);
        const MapCleanupRules* rules = CleanupRulesFor(MapBaseName(c.map));
        // Compares addresses, so the look-up has to return the same object for a short name and
        // its "de_" form.
        const std::string chosen = rules == nullptr                     ? ""
                                   : rules == CleanupRulesFor("mirage") ? "mirage"
                                   : rules == CleanupRulesFor("nuke")   ? "nuke"
                                                                        : "?";
        EXPECT_EQ(chosen, c.rules);
    }
    EXPECT_EQ(CleanupRulesFor("nuke")->targetNames.size(), 8U);
    EXPECT_EQ(CleanupRulesFor("mirage")->targetNames.size(), 12U);
    EXPECT_TRUE(CleanupRulesFor("nuke")->originFieldsRequired);
    EXPECT_FALSE(CleanupRulesFor("mirage")->originFieldsRequired);
}

TEST(MapCleanupRulesTest, AnOriginWithinTwoUnitsOnEveryAxisMatches) {
    const OriginRule rule{"prop_door_rotating", {1047.0F, -920.0F, -768.0F}};
    struct Case {
        std::array<float, 3> origin;
        bool matches;
    };
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The limit itself matches, and it holds for each axis alone: the third row is 2 off on all
    // three. A NaN fails any ordered comparison and must not match.
    const Case cases[] = {
        {{1047, -920, -768}, true},     {{1049, -920, -768}, true},
        {{1045, -918, -770}, true},     {{1049.5F, -920, -768}, false},
        {{1047, -922.5F, -768}, false}, {{1047, -920, -765.5F}, false},
        {{kNaN, -920, -768}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesOriginRule(rule, c.origin), c.matches)
            << c.origin[0] << " " << c.origin[1] << " " << c.origin[2];
    }
}

}  // namespace
}  // namespace vorelix::training
