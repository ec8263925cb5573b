// The Prefire row of vorelix_scenario: its commands until the Prefire reader and source arrive.

#include "sim/scenario/scenario_kind.h"

namespace vorelix::sim::scenario {
namespace {

bool NotAvailable(const ScenarioRequest&, ScenarioReport& report) {
    report.error = "Prefire scenario files are not supported by this build.";
    return false;
}

}  // namespace

ScenarioKind PrefireScenarioKind() {
    return {"prefire", "FILE", "", "MAP", NotAvailable, NotAvailable, NotAvailable};
}

}  // namespace vorelix::sim::scenario
