// The Prefire row of vorelix_scenario: one scene file (its key is the file's stem), the maps
// with scenes and one map's scenes, through the reader and the source the Prefire module uses.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "content/local_scene_store.h"
#include "content/prefire_scene_source.h"
#include "content/scenario/prefire_scene.h"
#include "sim/scenario/scenario_kind.h"

namespace vorelix::sim::scenario {
namespace {

// Nine significant digits are enough to recover any float exactly: 1.5 prints as "1.5" and 0.1f as
// "0.100000001". The longest finite results, such as "-1.17549435e-38", need 15 characters and fit
// the buffer. A failed format gives an empty string.
std::string Number(float value) {
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The order is x, y, z, pitch, yaw, roll, crouching, so a crouched pose facing yaw 90 reads "0 64
// -32 5 90 0 true". Start and target lines share this form.
std::string PoseText(const content::PrefirePose& pose) {
    return Number(pose.x) + ' ' + Number(pose.y) + ' ' + Number(pose.z) + ' ' + Number(pose.pitch) +
           ' ' + Number(pose.yaw) + ' ' + Number(pose.roll) + ' ' +
           (pose.crouching ? "true" : "false");
}

// Builds a new source for each command, so no setting carries over from an earlier one. It
// receives the address of the request's pack, so it should be used only while that pack lives.
content::PrefireSceneSource MakeSource(const ScenarioRequest& request) {
    content::PrefireSceneSource source;
    source.Reset();
    source.SetContentStore(&request.pack);
    // A local root takes two calls, one for the folder and one to switch to it. Without --local
    // neither is made.
    if (request.localRoot) {
        source.SetLocalRoot(*request.localRoot);
        source.SetUseLocal(true);
    }
    return source;
}

// The report gets its summary and lines only after both reading and parsing have succeeded; before
// that only `report.error` is written.
bool ReadFile(const ScenarioRequest& request, ScenarioReport& report) {
    const std::filesystem::path path{std::string(request.arguments[0])};
    std::string text;
    if (!content::LocalSceneStore::ReadSceneFile(path, text, report.error,
                                                 content::kLocalSceneByteLimit)) {
        return false;
    }
    content::PreAimPractice practice;
    // The key comes from the file's name, not its content: "ramp.json" is parsed under the key
    // "ramp".
    if (!content::ParsePrefireScene(path.stem().string(), text, practice, report.error)) {
        return false;
    }
    report.summary = "1 practice, " + std::to_string(practice.targets.size()) + " targets, " +
                     std::to_string(practice.guide_points.size()) + " guide points";
    std::string line = "practice: " + practice.id + " name " + practice.display_name + " bots " +
                       std::to_string(practice.bot_count) + " ratio " +
                       Number(practice.spawn_ratio);
    // The botModel words are left out altogether when the scene sets no model, so the default team
    // is not mistaken for a choice.
    if (practice.has_bot_model) {
        line += " botModel ";
        line += practice.bot_model_team == training::TrainingTeam::kCT ? "CT" : "T";
    }
    report.lines.push_back(std::move(line));
    report.lines.push_back("start: " + PoseText(practice.start_pose));
    for (const content::PrefirePose& target : practice.targets) {
        report.lines.push_back("target: " + PoseText(target));
    }
    for (const training::TrainingPoint& point : practice.guide_points) {
        report.lines.push_back("guide: " + Number(point.x) + ' ' + Number(point.y) + ' ' +
                               Number(point.z));
    }
    return true;
}

// Reads no arguments, in keeping with the empty maps words in this kind's row.
bool ListMaps(const ScenarioRequest& request, ScenarioReport& report) {
    const content::PrefireSceneSource source = MakeSource(request);
    std::vector<std::string> maps;
    if (!source.ListMaps(maps, report.error)) {
        return false;
    }
    report.summary = std::to_string(maps.size()) + " Prefire maps";
    for (const std::string& map : maps) {
        report.lines.push_back("map: " + map);
    }
    return true;
}

bool LoadMap(const ScenarioRequest& request, ScenarioReport& report) {
    content::PrefireSceneSource source = MakeSource(request);
    std::vector<content::PreAimPractice> practices;
    if (!source.Load(request.arguments[0], practices, report.error)) {
        return false;
    }
    // The map's name is taken from the source after the load and not from the argument, so the
    // summary shows what the source holds as requested.
    report.summary = std::to_string(practices.size()) + " practices for " + source.RequestedMap();
    for (const content::PreAimPractice& practice : practices) {
        report.lines.push_back("practice: " + practice.id + " targets " +
                               std::to_string(practice.targets.size()));
    }
    return true;
}

}  // namespace

// After the name come the words for file, maps and load, then the functions in the same order. The
// word lists are also the argument check: "FILE" and "MAP" each require one word, which is why
// ReadFile and LoadMap can use arguments[0] untested.
ScenarioKind PrefireScenarioKind() {
    return {"prefire", "FILE", "", "MAP", ReadFile, ListMaps, LoadMap};
}

}  // namespace vorelix::sim::scenario
