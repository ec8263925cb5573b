// The Sniper row of vorelix_scenario:
//   sniper FILE MAP                 the file read as for MAP: "ok: MAP, N scenarios, M paths"
//   maps sniper [--local ROOT]      "ok: N maps", then "map: NAME" lines
//   load sniper MAP [--local ROOT]  "ok: MAP, N scenarios, M paths"
// each success followed by one "scenario: ID" line per scenario in file order.

#include <string>
#include <vector>

#include "content/local_scene_store.h"
#include "content/scenario/sniper_scenario.h"
#include "content/sniper_scenario_source.h"
#include "sim/scenario/scenario_kind.h"

namespace vorelix::sim::scenario {
namespace {

void ReportScenarios(const content::SniperScenarioFile& file, ScenarioReport& report) {
    std::size_t paths = 0;
    for (const content::SniperScenario& scenario : file.scenarios) {
        paths += scenario.paths.size();
        report.lines.push_back("scenario: " + scenario.id);
    }
    report.summary = file.map + ", " + std::to_string(file.scenarios.size()) + " scenarios, " +
                     std::to_string(paths) + " paths";
}

content::SniperScenarioSource SniperSourceFor(const ScenarioRequest& request) {
    content::SniperScenarioSource source;
    source.contentStore = &request.pack;
    source.ready = request.pack.IsOpen();
    source.useLocal = request.localRoot.has_value();
    if (request.localRoot) {
        source.localRoot = *request.localRoot;
    }
    return source;
}

bool ReadSniperFile(const ScenarioRequest& request, ScenarioReport& report) {
    std::string text;
    if (!content::LocalSceneStore::ReadSceneFile(std::string(request.arguments[0]), text,
                                                 report.error, content::kLocalSceneByteLimit)) {
        return false;
    }
    content::SniperScenarioFile file;
    if (!content::ParseSniperScenarioFile(text, request.arguments[1], file, report.error)) {
        return false;
    }
    ReportScenarios(file, report);
    return true;
}

bool ListSniperMaps(const ScenarioRequest& request, ScenarioReport& report) {
    const content::SniperScenarioSource source = SniperSourceFor(request);
    std::vector<std::string> maps;
    if (!source.ListMaps(maps, report.error)) {
        return false;
    }
    report.summary = std::to_string(maps.size()) + " maps";
    for (const std::string& map : maps) {
        report.lines.push_back("map: " + map);
    }
    return true;
}

bool LoadSniper(const ScenarioRequest& request, ScenarioReport& report) {
    content::SniperScenarioSource source = SniperSourceFor(request);
    content::SniperScenarioFile file;
    if (!source.Load(request.arguments[0], file, report.error)) {
        return false;
    }
    ReportScenarios(file, report);
    return true;
}

}  // namespace

ScenarioKind SniperScenarioKind() {
    return {"sniper", "FILE MAP", "", "MAP", ReadSniperFile, ListSniperMaps, LoadSniper};
}

}  // namespace vorelix::sim::scenario
