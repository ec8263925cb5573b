// The scenario a Spray start asks for: which payload text names it, a position 1..count, an id
// in any ASCII letter case, and the texts that select nothing.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/spray_scenario.h"
#include "spray/spray_scenario_target.h"

namespace vorelix::spray {
namespace {

// The order of the ids is the order of the positions, so the first id given is what target 1
// selects. The name is just a copy of the id.
std::vector<content::SprayScenario> SprayTargetCollection(std::initializer_list<const char*> ids) {
    std::vector<content::SprayScenario> scenarios;
    for (const char* id : ids) {
        content::SprayScenario scenario;
        scenario.id = id;
        scenario.name = id;
        scenarios.push_back(std::move(scenario));
    }
    return scenarios;
}

struct SprayTargetCase {
    std::string_view target;
    // Counted from 0, unlike the position in the target text: target 1 expects 0. No value means
    // the target selects nothing.
    std::optional<std::size_t> index;
};

void ExpectSprayTargets(const std::vector<content::SprayScenario>& scenarios,
                        std::initializer_list<SprayTargetCase> cases) {
    for (const SprayTargetCase& c : cases) {
        // The quotes make a leading or trailing space, or an empty target, visible in a failure
        // message.
        SCOPED_TRACE(::testing::Message() << "target \"" << c.target << "\"");
        EXPECT_EQ(ResolveSprayScenarioTarget(c.target, scenarios), c.index);
    }
}

// A position is tried before an id, so 3 gives index 2 although the scenario at index 1 has that
// id. Leading zeros are accepted, but a sign, a space or a decimal point stops the text from being
// a position; it then has to equal a whole id, and here none does. A prefix such as mid is no
// match either.
TEST(SprayScenarioTargetTest, PositionsAndIdsOfThreeScenarios) {
    // The second scenario's id is a number too: as a target it is the third position.
    const std::vector<content::SprayScenario> scenarios =
        SprayTargetCollection({"long_a", "3", "Mid_Door"});
    ExpectSprayTargets(scenarios, {
                                      {"1", 0},
                                      {"2", 1},
                                      {"3", 2},
                                      {"01", 0},
                                      {"0003", 2},
                                      {"0", std::nullopt},
                                      {"4", std::nullopt},
                                      {"+1", std::nullopt},
                                      {"-1", std::nullopt},
                                      {" 1", std::nullopt},
                                      {"1 ", std::nullopt},
                                      {"1.0", std::nullopt},
                                      {"long_a", 0},
                                      {"LONG_A", 0},
                                      {"mid_door", 2},
                                      {"MID_DOOR", 2},
                                      {"Mid_Door ", std::nullopt},
                                      {"mid", std::nullopt},
                                      {"unknown", std::nullopt},
                                      {"", std::nullopt},
                                  });
}

// With two scenarios 12 is no position and falls through to the id at index 1. That second
// comparison is on text, not on value, so 012 finds nothing even though it is the same number.
TEST(SprayScenarioTargetTest, NumberOutsideTheCountIsComparedAsAnId) {
    const std::vector<content::SprayScenario> scenarios = SprayTargetCollection({"alley", "12"});
    ExpectSprayTargets(scenarios, {
                                      {"2", 1},
                                      {"12", 1},
                                      {"012", std::nullopt},
                                      // 2^64 + 1 and 2^64: too large for 64 bits, never
                                      // wrapped round to a position.
                                      {"18446744073709551617", std::nullopt},
                                      {"18446744073709551616", std::nullopt},
                                      {"18446744073709551615", std::nullopt},
                                  });
}

// The first match wins even over a later one in the exact case: ramp gives 0, not 1. In UTF-8, É
// and é differ in their second byte alone, 0x89 against 0xA9, the same 0x20 step that separates
// ASCII cases, so folding that touched bytes above ASCII would wrongly match the last target.
TEST(SprayScenarioTargetTest, FirstMatchingIdWinsAndNonAsciiBytesAreNotFolded) {
    const std::vector<content::SprayScenario> scenarios =
        SprayTargetCollection({"Ramp", "ramp", "\xC3\xA9tage"});
    ExpectSprayTargets(scenarios, {
                                      {"RAMP", 0},
                                      {"ramp", 0},
                                      {"\xC3\xA9tage", 2},
                                      {"\xC3\x89TAGE", std::nullopt},
                                  });
    // With no scenarios not even position 1 exists.
    EXPECT_EQ(ResolveSprayScenarioTarget("1", {}), std::nullopt);
}

// The scenario id is preferred unless it is missing or empty, and then the target id is taken.
// With neither, the result is empty text, which selects nothing in the three-scenario test above.
TEST(SprayScenarioTargetTest, ScenarioIdThenTargetId) {
    using Text = std::optional<std::string>;
    const struct {
        Text scenarioId;
        Text targetId;
        std::string_view expected;
    } cases[] = {
        {"mid", "2", "mid"},          {"", "2", "2"},         {std::nullopt, "2", "2"},
        {"mid", std::nullopt, "mid"}, {std::nullopt, "", ""}, {std::nullopt, std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Prints a missing value differently from an empty one, since both occur in the cases.
        SCOPED_TRACE(::testing::Message()
                     << c.scenarioId.value_or("<none>") << " / " << c.targetId.value_or("<none>"));
        EXPECT_EQ(SprayScenarioTargetText(c.scenarioId, c.targetId), c.expected);
    }
}

}  // namespace
}  // namespace vorelix::spray
