/*
 * Keeps the one table of scenario kinds, built on the first call and shared by later ones, and
 * counts the words in its argument lists.
 */
#include "sim/scenario/scenario_kind.h"

#include <array>

namespace vorelix::sim::scenario {

std::span<const ScenarioKind> ScenarioKinds() {
    static const std::array<ScenarioKind, 3> kinds = {PrefireScenarioKind(), SprayScenarioKind(),
                                                      SniperScenarioKind()};
    return kinds;
}

std::size_t CountArgumentWords(std::string_view words) noexcept {
    std::size_t count = 0;
    bool inWord = false;
    for (const char c : words) {
        const bool space = c == ' ';
        // A word counts at its first character, so extra spaces add nothing: "MAP DATASET" gives 2
        // and "" gives 0.
        count += !space && !inWord ? 1 : 0;
        inWord = !space;
    }
    return count;
}

}  // namespace vorelix::sim::scenario
