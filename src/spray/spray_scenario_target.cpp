/*
 * Chooses the text that names the wanted scenario and resolves it to an index, trying it as a
 * 1-based position before searching the ids. Nothing is stored between calls.
 */
#include "spray/spray_scenario_target.h"

#include <cstdint>

#include "runtime/text_trim.h"
#include "training/drills/bounded_index.h"

namespace vorelix::spray {

std::string_view SprayScenarioTargetText(const std::optional<std::string>& scenario_id,
                                         const std::optional<std::string>& target_id) noexcept {
    if (scenario_id && !scenario_id->empty()) {
        return *scenario_id;
    }
    if (target_id) {
        return *target_id;
    }
    return {};
}

std::optional<std::size_t> ResolveSprayScenarioTarget(
    std::string_view target, std::span<const content::SprayScenario> scenarios) noexcept {
    if (target.empty()) {
        return std::nullopt;
    }
    // Digits alone name a position: no sign ("-1" and "-0" are ids).
    const std::optional<std::uint64_t> position =
        target.front() == '-' ? std::nullopt
                              : training::ParseBoundedIndex(target, scenarios.size());
    // With five scenarios, "3" gives index 2. "0" fails this test and goes on to the id search,
    // which also keeps the subtraction from wrapping.
    if (position && *position >= 1) {
        return static_cast<std::size_t>(*position - 1);
    }
    // Returning at the first match settles duplicate ids in favour of the earlier scenario.
    for (std::size_t index = 0; index < scenarios.size(); ++index) {
        if (runtime::EqualsIgnoreCase(scenarios[index].id, target)) {
            return index;
        }
    }
    return std::nullopt;
}

}  // namespace vorelix::spray
