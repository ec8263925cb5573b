#pragma once
// Spray scenario files: recoil drills for one map and one dataset, as JSON.
//
// Each scenario gives the player's spawn pose and secondary weapon, an optional bot model team,
// an optional boundary and editor guide line, and the bots that peek: a point bot hides and
// peeks between two poses (the normal dataset has peek poses only), a replay bot follows a
// recorded replay. The novice_beginner, normal, advanced and expert datasets take exactly three
// bots per scenario, transfer two or more.
//
// Reading rules: a member is the first one with exactly that name; unknown members (the scene
// editor's "authoringId" and "origin" among them) are ignored. Optional strings that are
// missing, null or empty take their default; optional booleans that are missing or null are
// false. Scenario and bot ids pass `IsScenarioIdText`, no two scenarios of a file share an id,
// and weapon classes are designer names (`IsWeaponDesignerName`). The first problem found ends
// the read with one English sentence (listed in the .cpp); texts are stored as written, so
// whoever prints one makes it console-safe first.
//
// Game thread in practice, but no state: any thread. Nothing throws; a failed read leaves a
// default `SprayScenarioFile` (ParseSprayScenarioJson too, so no partial list ever escapes).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/spray_dataset.h"
#include "content/scenario/training_boundary_shape.h"
#include "content/scenario/training_pose.h"
#include "json/json_value.h"
#include "runtime/status.h"

namespace vorelix::content {

enum class SprayBotMovement : std::uint8_t {
    kPoint = 0,   // moves between its hide pose and its peek pose
    kReplay = 1,  // follows a recorded replay
};

struct SprayBotScenario {
    std::string id;
    SprayBotMovement movement = SprayBotMovement::kPoint;
    training::TrainingPose hide_position;  // point bots outside the normal dataset; else empty
    training::TrainingPose peek_position;  // point bots; empty for replay bots
    std::string replay;                    // replay bots; empty otherwise
    bool crouching = false;
    std::string weapon;  // weapon class; empty when not given
};

struct SprayScenario {
    std::string id;
    std::string name;  // the id when not given
    training::TrainingPose player_spawn;
    training::TrainingTeam bot_model_team =
        training::TrainingTeam::kT;  // meaningful only with has_bot_model
    bool has_bot_model = false;
    std::string player_secondary_weapon = "weapon_deagle";
    std::optional<training::TrainingPointList> boundary;
    training::TrainingPointList editor_guide_line;  // empty, or 2 to 129 points
    std::vector<SprayBotScenario> bots;             // at least two, in file order
};

struct SprayScenarioFile {
    std::int32_t version = 1;  // 1 to 16, all read alike
    std::string module = "SprayControl";
    std::string map;
    SprayDataset dataset = SprayDataset::kTransfer;
    std::vector<SprayScenario> scenarios;
};

// One official file: its map, its content path in the pack and its dataset's name.
struct SprayScenarioCatalogRow {
    std::string_view map;
    std::string_view path;
    std::string_view dataset;
};

inline constexpr std::array<SprayScenarioCatalogRow, 6> kSprayScenarioCatalog = {{
    {"de_dust2", "scripts/ai/_v/10/spray/de_dust2/advanced.json", "advanced"},
    {"de_dust2", "scripts/ai/_v/10/spray/de_dust2/expert.json", "expert"},
    {"de_dust2", "scripts/ai/_v/10/spray/de_dust2/normal.json", "normal"},
    {"de_dust2", "scripts/ai/_v/10/spray/de_dust2/novice_beginner.json", "novice_beginner"},
    {"de_dust2", "scripts/ai/_v/10/spray/de_dust2/scenarios.json", "transfer"},
    {"de_mirage", "scripts/ai/_v/10/spray/de_mirage/scenarios.json", "transfer"},
}};

// The official files, in catalogue order.
inline constexpr std::span<const SprayScenarioCatalogRow> SprayScenarioCatalog() noexcept {
    return kSprayScenarioCatalog;
}

// Reads a parsed document for `requested_map` and `requested_dataset`. A missing or empty "map"
// becomes the requested map, any other must equal it exactly; the file's "dataset" must name the
// requested dataset. On failure the status holds the sentence and the field path it concerns
// ("scenarios[2].bots[0].peekPosition") and `out` is a default file.
runtime::Status ReadSprayScenarioJson(const json::JsonValue& root, std::string_view requested_map,
                                      SprayScenarioFile& out,
                                      SprayDataset requested_dataset) noexcept;
// As ReadSprayScenarioJson, with the sentence alone in `error`.
bool ParseSprayScenarioJson(const json::JsonValue& root, std::string_view requested_map,
                            SprayScenarioFile& out, std::string& error,
                            SprayDataset requested_dataset) noexcept;

// Parses the JSON text (its parser's sentence comes back unchanged), then reads it as above.
bool ParseSprayScenarioFile(std::string_view text, std::string_view requested_map,
                            SprayScenarioFile& out, std::string& error,
                            SprayDataset requested_dataset) noexcept;

}  // namespace vorelix::content
