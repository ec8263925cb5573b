#pragma once
// Sniper scenario files: the drills of one map, each a player spawn pose, an optional bot model
// team, boundary and editor guide line, and one or more paths the training bot walks (two or
// three poses) or follows (a recorded replay), in a cross or a duel mode.
//
// `ParseSniperScenarioFile` reads the JSON the scene editor writes and the pack's own files:
// every member is the first one of its exact name, unknown ones are ignored; required strings
// are not blank and stored as written; optional strings that are missing, null or blank take
// their default; optional booleans that are missing or null are false; the words cross, duel,
// points and replay are compared ignoring ASCII case. Scenario and path ids pass
// `IsScenarioIdText` and no two scenarios of a file share an id. A refusal is one English
// sentence and a default file. The official files are found through `SniperScenarioCatalog`.
//
// Pure functions of their inputs; nothing throws out of them (an unexpected exception becomes
// "Sniper scenario content parser failed unexpectedly.").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/scenario_map_name.h"
#include "content/scenario/training_boundary_shape.h"
#include "content/scenario/training_pose.h"
#include "json/json_value.h"
#include "runtime/status.h"

namespace vorelix::content {

enum class SniperPathMode : std::uint8_t {
    kCross = 0,
    kDuel = 1,
};

enum class SniperPathMovement : std::uint8_t {
    kPoints = 0,
    kReplay = 1,
};

// "cross", "duel"; "unknown" for any other value.
std::string_view SniperPathModeName(SniperPathMode mode) noexcept;
// "points", "replay"; "unknown" for any other value.
std::string_view SniperPathMovementName(SniperPathMovement movement) noexcept;

struct SniperPath {
    std::string id;    // holds a non-white-space character; as written
    std::string name;  // the id when not given
    SniperPathMode mode = SniperPathMode::kCross;
    SniperPathMovement movement = SniperPathMovement::kPoints;
    std::string weapon;  // a duel point path's bot weapon class, as written; empty when not given
    std::string replay;  // a replay path's replay name, trimmed; empty for point paths
    bool trace = false;
    bool crouching = false;                      // a point path's final crouching
    std::vector<training::TrainingPose> points;  // a point path's 2 or 3 poses; else empty
    std::optional<training::TrainingPointList> boundary;
};

struct SniperScenario {
    std::string id;
    std::string name;  // the id when not given
    training::TrainingPose playerSpawn;
    training::TrainingTeam botModelTeam =
        training::TrainingTeam::kT;  // meaningful only with hasBotModel
    bool hasBotModel = false;
    std::optional<training::TrainingPointList> boundary;
    training::TrainingPointList editorGuideLine;  // empty, or 2 to 129 points
    std::vector<SniperPath> paths;                // at least one, in file order
};

inline constexpr std::string_view kSniperScenarioModule = "SniperTraining";

struct SniperScenarioFile {
    std::int32_t version = 1;  // 1 to 16
    std::string module{kSniperScenarioModule};
    std::string map;
    std::vector<SniperScenario> scenarios;
};

// One official file: the map and its content path.
struct SniperScenarioCatalogEntry {
    std::string_view map;
    std::string_view path;
};

// 3 rows: de_dust2, de_inferno, de_mirage, each at
// "scripts/ai/_v/10/sniper/" + map + "/scenarios.json".
std::span<const SniperScenarioCatalogEntry> SniperScenarioCatalog() noexcept;

// Resets `out` to a default file, then reads `text` as the file of `requested_map`: a missing or
// blank "map" takes it, any other must equal it exactly. On failure `out` is a default file and
// the status holds the first problem's sentence and the field path it concerns
// ("scenarios[0].paths[1].points[2]").
runtime::Status ReadSniperScenarioFile(std::string_view text, std::string_view requested_map,
                                       SniperScenarioFile& out) noexcept;
// As ReadSniperScenarioFile, with the sentence alone in `error` (cleared on success).
bool ParseSniperScenarioFile(std::string_view text, std::string_view requested_map,
                             SniperScenarioFile& out, std::string& error) noexcept;

// Two or three non-blank pose texts, read in order into `points` (emptied first, and again on
// false).
bool ParseSniperPathPoints(const json::JsonValue& value,
                           std::vector<training::TrainingPose>& points,
                           std::string& error) noexcept;

// The nine rifle, AWP and SSG classes a duel point path's bot may carry, whole text, ASCII
// case ignored.
bool IsSniperPathWeaponAllowed(std::string_view weapon) noexcept;

}  // namespace vorelix::content
