// SniperModule: the scenario selection of the scenario order (the path cycle and the history
// join with the path order's records).

#include <new>
#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {

bool SniperModule::SelectScenario(std::uint64_t index, std::string& error) noexcept {
    // 1.
    error.clear();
    if (index >= scenarios_.scenarios.size()) {
        runtime::AssignErrorView(error, "Sniper scenario index is outside the active collection.");
        return false;
    }
    // 2.
    activeScenarioIndex_ = index;
    hasActiveScenario_ = true;
    const content::SniperScenario& scenario = scenarios_.scenarios[index];
    try {
        // 3.
        state_.scenarioCount = scenarios_.scenarios.size();
        state_.scenarioIndex = static_cast<std::int32_t>(index);
        state_.scenarioId = scenario.id;
        state_.scenarioName = scenario.name;
        // 4.
        payload_.targetId = scenario.id;
        payload_.scenarioId = scenario.id;
        payload_.scenarioName = scenario.name;
    } catch (const std::bad_alloc&) {
        // 5.
        runtime::AssignErrorView(error, "Sniper scenario state allocation failed.");
        return false;
    }
    // 6.
    payload_.scenarioNumber = static_cast<std::int64_t>(index) + 1;
    payload_.scenarioCount = static_cast<std::int64_t>(scenarios_.scenarios.size());
    return true;
}

}  // namespace vorelix::sniper
