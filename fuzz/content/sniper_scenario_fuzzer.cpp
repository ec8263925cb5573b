// Any bytes as a Sniper scenario file read for de_dust2: a refusal leaves a default file and a
// sentence; an accepted file holds what the reader promises: a known module and the requested
// map, at least one scenario of at least one path, scenario ids that are path-safe and unique,
// path-safe path ids, point paths of two or three finite poses (a weapon only on a duel path,
// one of the allowed classes and so a designer name), replay paths with a trimmed, path-safe
// name and neither points, weapon nor crouching, and boundaries and guide lines within their
// point counts with finite coordinates. A scenario id or replay name that is a Windows device
// name is refused by the scene store before it reaches the disk.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <set>

#include "content/scenario/sniper_scenario.h"
#include "fuzz/content/scenario_name_checks.h"
#include "runtime/text_trim.h"

namespace {

using vorelix::content::SniperPath;
using vorelix::content::SniperPathMode;
using vorelix::content::SniperPathMovement;
using vorelix::content::SniperScenario;
using vorelix::content::SniperScenarioFile;
using vorelix::training::TrainingPointList;
using vorelix::training::TrainingPose;

using vorelix::fuzz::HasNoPathCharacters;
using vorelix::fuzz::Require;
using vorelix::fuzz::RequireDeviceNameRefused;

void CheckPoints(const TrainingPointList& points, std::size_t min, std::size_t max) {
    Require(points.size() >= min && points.size() <= max);
    for (const auto& point : points) {
        Require(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z));
    }
}

void CheckPose(const TrainingPose& pose) {
    Require(!pose.text.empty());
    for (int i = 0; i < 3; ++i) {
        Require(std::isfinite(pose.position[i]) && std::isfinite(pose.angles[i]));
    }
    Require(pose.loweredPosition[0] == pose.position[0] &&
            pose.loweredPosition[1] == pose.position[1]);
}

void CheckPath(const SniperPath& path) {
    Require(!vorelix::runtime::TrimWhitespace(path.id).empty() && !path.name.empty());
    Require(HasNoPathCharacters(path.id));
    if (path.boundary) {
        CheckPoints(*path.boundary, 3, 16);
    }
    if (path.movement == SniperPathMovement::kReplay) {
        Require(path.points.empty() && path.weapon.empty() && !path.crouching);
        Require(!path.replay.empty() &&
                vorelix::runtime::TrimWhitespace(path.replay) == std::string_view(path.replay));
        Require(path.replay.find("..") == std::string::npos);
        for (const char c : path.replay) {
            Require(static_cast<unsigned char>(c) >= 0x20 &&
                    std::string_view("\"\\*/:<>?|").find(c) == std::string_view::npos);
        }
        // The local replay files of the map are read under this name.
        RequireDeviceNameRefused("sniper", "de_dust2", path.replay, ".json", "");
        return;
    }
    Require(path.movement == SniperPathMovement::kPoints && path.replay.empty());
    Require(path.points.size() == 2 || path.points.size() == 3);
    for (const TrainingPose& pose : path.points) {
        CheckPose(pose);
    }
    Require(path.weapon.empty() || (path.mode == SniperPathMode::kDuel &&
                                    vorelix::content::IsSniperPathWeaponAllowed(path.weapon) &&
                                    vorelix::fuzz::IsDesignerName(path.weapon)));
}

void CheckScenario(const SniperScenario& scenario) {
    Require(!vorelix::runtime::TrimWhitespace(scenario.id).empty() && !scenario.name.empty());
    Require(HasNoPathCharacters(scenario.id));
    // A local scene of this scenario is the file named by its id.
    RequireDeviceNameRefused("sniper", "de_dust2", scenario.id, ".json", "");
    CheckPose(scenario.playerSpawn);
    if (scenario.boundary) {
        CheckPoints(*scenario.boundary, 3, 16);
    }
    if (!scenario.editorGuideLine.empty()) {
        CheckPoints(scenario.editorGuideLine, 2, 129);
    }
    Require(!scenario.paths.empty());
    for (const SniperPath& path : scenario.paths) {
        CheckPath(path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SniperScenarioFile file;
    file.map = "stale";
    std::string error = "stale";
    if (!vorelix::content::ParseSniperScenarioFile(text, "de_dust2", file, error)) {
        Require(!error.empty() && error != "stale");
        Require(file.version == 1 && file.module == "SniperTraining" && file.map.empty() &&
                file.scenarios.empty());
        return 0;
    }
    Require(error.empty());
    Require(file.version >= 1 && file.version <= 16 && file.module == "SniperTraining");
    Require(file.map == "de_dust2");
    Require(!file.scenarios.empty());
    std::set<std::string_view> ids;
    for (const SniperScenario& scenario : file.scenarios) {
        CheckScenario(scenario);
        Require(ids.insert(scenario.id).second);
    }
    return 0;
}
