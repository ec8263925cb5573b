// MissingDependencyNames: the missing checks' names in their order, ", " between.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "training/drills/dependency_checks.h"

namespace vorelix::training {
namespace {

// Runs lists of checks through MissingDependencyNames and compares the joined string; a true flag
// marks a check as missing.
TEST(DependencyChecksTest, NamesTheMissingOnesInTheirOrder) {
    struct Case {
        std::vector<DependencyCheck> checks;
        std::string names;
    };
    // The fourth row skips a present check between missing ones, which must leave a single
    // separator there; the last shows that skipped leading checks add none.
    const Case cases[] = {
        {{}, ""},
        {{{"engine", false}, {"hud", false}}, ""},
        {{{"engine", true}}, "engine"},
        {{{"engine", true}, {"hud", false}, {"menus", true}, {"localizer", true}},
         "engine, menus, localizer"},
        {{{"engine", false}, {"hud", false}, {"menus", true}}, "menus"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MissingDependencyNames(c.checks), c.names) << c.names;
    }
}

}  // namespace
}  // namespace vorelix::training
