// The Sniper row of vorelix_scenario: its commands until the Sniper reader and source arrive.

#include "sim/scenario/scenario_kind.h"

namespace vorelix::sim::scenario {
namespace {

bool NotAvailable(const ScenarioRequest&, ScenarioReport& report) {
    report.error = "Sniper scenario files are not supported by this build.";
    return false;
}

}  // namespace

ScenarioKind SniperScenarioKind() {
    return {"sniper", "FILE MAP", "", "MAP", NotAvailable, NotAvailable, NotAvailable};
}

}  // namespace vorelix::sim::scenario
