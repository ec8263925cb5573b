// The Spray row of vorelix_scenario: a file read for a map and dataset, the maps of a dataset,
// and one map's scenarios loaded through SprayScenarioSource, official or local.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/local_scene_store.h"
#include "content/scenario/spray_scenario.h"
#include "content/spray_scenario_source.h"
#include "sim/scenario/scenario_kind.h"

namespace vorelix::sim::scenario {
namespace {

using content::SprayDataset;

// The dataset a name on the command line gives, by its exact name; an unknown name is a usage
// error.
std::optional<SprayDataset> DatasetArgument(std::string_view name, ScenarioReport& report) {
    // Tries each value from 0 up to kSprayDatasetCount, so it relies on the datasets being
    // numbered without gaps from 0. The comparison is exact: a name that differs only in letter
    // case matches nothing and falls through to the refusal below.
    for (std::uint8_t value = 0; value < content::kSprayDatasetCount; ++value) {
        const auto dataset = static_cast<SprayDataset>(value);
        if (content::SprayDatasetName(dataset) == name) {
            return dataset;
        }
    }
    report.error = "unknown Spray dataset '" + std::string(name) + "'.";
    // Marks the failure as a wrong argument, which the caller can tell from a refusal of the
    // content itself. The callers below return false on the empty optional without touching the
    // report again.
    report.usage = true;
    return std::nullopt;
}

// Shared by the file and the load command, so both print the same report for the same content. A
// scenario "a1" with four bots gives the line "scenario: a1 (4 bots)", in file order.
void ReportScenarios(const content::SprayScenarioFile& file, ScenarioReport& report) {
    report.summary = std::to_string(file.scenarios.size()) + " Spray scenarios for " + file.map +
                     " " + std::string(content::SprayDatasetName(file.dataset));
    for (const content::SprayScenario& scenario : file.scenarios) {
        report.lines.push_back("scenario: " + scenario.id + " (" +
                               std::to_string(scenario.bots.size()) + " bots)");
    }
}

content::SprayScenarioSource SpraySourceFor(const ScenarioRequest& request) {
    content::SprayScenarioSource source;
    source.SetContentStore(&request.pack);
    source.SetReady(request.pack.IsOpen());
    // Without a local root the source keeps only the pack set above. The pack's address is handed
    // over, and both callers finish with the source while the request is still in scope.
    if (request.localRoot) {
        source.SetLocalRoot(*request.localRoot, true);
    }
    return source;
}

// spray FILE MAP DATASET
bool ReadSprayFile(const ScenarioRequest& request, ScenarioReport& report) {
    // The dataset is the last argument here but is checked first, so a misspelt name ends the
    // command before the file is opened.
    const std::optional<SprayDataset> dataset = DatasetArgument(request.arguments[2], report);
    if (!dataset) {
        return false;
    }
    std::string text;
    if (!content::LocalSceneStore::ReadSceneFile(std::string(request.arguments[0]), text,
                                                 report.error, content::kLocalSceneByteLimit)) {
        return false;
    }
    content::SprayScenarioFile file;
    if (!content::ParseSprayScenarioFile(text, request.arguments[1], file, report.error,
                                         *dataset)) {
        return false;
    }
    ReportScenarios(file, report);
    return true;
}

// maps spray DATASET [--local ROOT]
bool ListSprayMaps(const ScenarioRequest& request, ScenarioReport& report) {
    const std::optional<SprayDataset> dataset = DatasetArgument(request.arguments[0], report);
    if (!dataset) {
        return false;
    }
    std::vector<std::string> maps;
    // The temporary source lives until the end of this condition, which is enough because the
    // names are written into `maps`, owned by this function.
    if (!SpraySourceFor(request).ListMaps(maps, report.error, *dataset)) {
        return false;
    }
    report.summary = std::to_string(maps.size()) + " Spray maps for " +
                     std::string(content::SprayDatasetName(*dataset));
    for (const std::string& map : maps) {
        report.lines.push_back("map: " + map);
    }
    return true;
}

// load spray MAP DATASET [--local ROOT]
bool LoadSpray(const ScenarioRequest& request, ScenarioReport& report) {
    const std::optional<SprayDataset> dataset = DatasetArgument(request.arguments[1], report);
    if (!dataset) {
        return false;
    }
    content::SprayScenarioSource source = SpraySourceFor(request);
    content::SprayScenarioFile file;
    if (!source.Load(request.arguments[0], file, report.error, *dataset)) {
        return false;
    }
    ReportScenarios(file, report);
    return true;
}

}  // namespace

// The fields are filled by position: the argument texts for file, maps and load, then their
// functions in the same order. Each text must agree with the indices its function reads: the
// dataset is argument 2 for a file, 0 for maps and 1 for load.
ScenarioKind SprayScenarioKind() {
    return {"spray",       "FILE MAP DATASET", "DATASET", "MAP DATASET",
            ReadSprayFile, ListSprayMaps,      LoadSpray};
}

}  // namespace vorelix::sim::scenario
