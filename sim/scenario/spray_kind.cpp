// The Spray row of vorelix_scenario: its commands until the Spray reader and source arrive.

#include "sim/scenario/scenario_kind.h"

namespace vorelix::sim::scenario {
namespace {

bool NotAvailable(const ScenarioRequest&, ScenarioReport& report) {
    report.error = "Spray scenario files are not supported by this build.";
    return false;
}

}  // namespace

ScenarioKind SprayScenarioKind() {
    return {"spray",      "FILE MAP DATASET", "DATASET",   "MAP DATASET",
            NotAvailable, NotAvailable,       NotAvailable};
}

}  // namespace vorelix::sim::scenario
