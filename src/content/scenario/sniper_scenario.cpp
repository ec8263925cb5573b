#include "content/scenario/sniper_scenario.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "content/scenario/scenario_names.h"
#include "runtime/text_trim.h"

namespace vorelix::content {
namespace {

using json::JsonType;
using json::JsonValue;
using runtime::EqualsIgnoreCase;

constexpr std::array<SniperScenarioCatalogEntry, 3> kCatalog = {{
    {"de_dust2", "scripts/ai/_v/10/sniper/de_dust2/scenarios.json"},
    {"de_inferno", "scripts/ai/_v/10/sniper/de_inferno/scenarios.json"},
    {"de_mirage", "scripts/ai/_v/10/sniper/de_mirage/scenarios.json"},
}};
constexpr std::int64_t kMaxVersion = 16;

// A failure the reader reports: the sentence is built where the fault is found.
bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

// For the catch blocks: storing the sentence may itself run out of memory.
void AssignSentence(std::string& error, std::string_view text) noexcept {
    try {
        error.assign(text);
    } catch (...) {
        error.clear();
    }
}

constexpr std::string_view kUnexpected = "Sniper scenario content parser failed unexpectedly.";

bool ReadRequiredString(const JsonValue& object, std::string_view name, std::string& out,
                        std::string& error) {
    const JsonValue* member = object.FindMember(name);
    if (member == nullptr || member->type != JsonType::String || json::IsBlankText(member->text)) {
        return Fail(error,
                    "Sniper scenario JSON is missing string field '" + std::string(name) + "'.");
    }
    out = member->text;
    return true;
}

bool ReadOptionalString(const JsonValue& object, std::string_view name, std::string_view fallback,
                        std::string& out, std::string& error) {
    const JsonValue* member = object.FindMember(name);
    if (member == nullptr || member->type == JsonType::Null ||
        (member->type == JsonType::String && json::IsBlankText(member->text))) {
        out = fallback;
        return true;
    }
    if (member->type != JsonType::String) {
        return Fail(error,
                    "Sniper scenario JSON field '" + std::string(name) + "' must be a string.");
    }
    out = member->text;
    return true;
}

bool ReadOptionalBoolean(const JsonValue& object, std::string_view name, bool& out,
                         std::string& error) {
    const JsonValue* member = object.FindMember(name);
    out = false;
    if (member == nullptr || member->type == JsonType::Null) {
        return true;
    }
    if (member->type != JsonType::Boolean) {
        return Fail(error,
                    "Sniper scenario JSON field '" + std::string(name) + "' must be a boolean.");
    }
    out = member->boolean;
    return true;
}

bool IsInvalidReplayByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || std::string_view("\"\\*/:<>?|").find(c) != std::string_view::npos;
}

bool ReadReplayName(std::string_view written, std::string& out, std::string& error) {
    const std::string_view name = runtime::TrimWhitespace(written);
    if (name.empty()) {
        return Fail(error, "Sniper scenario replay cannot be empty.");
    }
    if (name.find("..") != std::string_view::npos ||
        std::any_of(name.begin(), name.end(), IsInvalidReplayByte)) {
        return Fail(error, "Sniper scenario replay contains invalid path characters: " +
                               std::string(written));
    }
    out = name;
    return true;
}

bool ReadPath(const JsonValue& value, SniperPath& path, std::string& error) {
    if (value.type != JsonType::Object) {
        return Fail(error, "Sniper path must be a JSON object.");
    }
    std::string mode;
    std::string movement;
    if (!ReadRequiredString(value, "id", path.id, error)) {
        return false;
    }
    if (!IsScenarioIdText(path.id)) {
        return Fail(error,
                    "Sniper path JSON field 'id' contains a path separator, '..' or a control "
                    "character.");
    }
    if (!ReadOptionalString(value, "name", path.id, path.name, error) ||
        !ReadOptionalString(value, "mode", "cross", mode, error) ||
        !ReadOptionalString(value, "movement", "points", movement, error) ||
        !ReadOptionalString(value, "weapon", "", path.weapon, error) ||
        !ReadOptionalString(value, "replay", "", path.replay, error) ||
        !ReadOptionalBoolean(value, "crouching", path.crouching, error) ||
        !ReadOptionalBoolean(value, "trace", path.trace, error) ||
        !training::ReadOptionalTrainingBoundary(value, "boundary", path.boundary, error)) {
        return false;
    }
    if (EqualsIgnoreCase(mode, "cross")) {
        path.mode = SniperPathMode::kCross;
    } else if (EqualsIgnoreCase(mode, "duel")) {
        path.mode = SniperPathMode::kDuel;
    } else {
        return Fail(error, "Sniper path mode must be cross or duel.");
    }
    if (EqualsIgnoreCase(movement, "points")) {
        path.movement = SniperPathMovement::kPoints;
    } else if (EqualsIgnoreCase(movement, "replay")) {
        path.movement = SniperPathMovement::kReplay;
    } else {
        return Fail(error, "Sniper path movement must be points or replay.");
    }

    if (path.movement == SniperPathMovement::kReplay) {
        if (path.crouching) {
            return Fail(error, "Sniper replay path cannot set final crouching.");
        }
        if (!path.weapon.empty()) {
            return Fail(error, "Sniper replay path cannot set weapon.");
        }
        const std::string written = std::move(path.replay);
        path.replay.clear();
        return ReadReplayName(written, path.replay, error);
    }

    path.replay.clear();
    const JsonValue* points = value.FindMember("points");
    if (points == nullptr) {
        return Fail(error, "Sniper path points must be an array.");
    }
    if (!ParseSniperPathPoints(*points, path.points, error)) {
        return false;
    }
    if (!path.weapon.empty() &&
        (path.mode != SniperPathMode::kDuel || !IsSniperPathWeaponAllowed(path.weapon))) {
        return Fail(error,
                    "Sniper point path weapon is only supported for duel rifle/AWP/SSG paths.");
    }
    return true;
}

// `seen_ids` holds the ids of the file's earlier scenarios; this one's is added.
bool ReadScenario(const JsonValue& value, SniperScenario& scenario,
                  std::unordered_set<std::string>& seen_ids, std::string& error) {
    if (value.type != JsonType::Object) {
        return Fail(error, "Sniper scenario must be a JSON object.");
    }
    if (!ReadRequiredString(value, "id", scenario.id, error)) {
        return false;
    }
    if (!IsScenarioIdText(scenario.id)) {
        return Fail(error,
                    "Sniper scenario JSON field 'id' contains a path separator, '..' or a control "
                    "character.");
    }
    if (!seen_ids.insert(scenario.id).second) {
        return Fail(error, "Sniper scenario JSON field 'id' repeats an earlier scenario's id.");
    }
    if (!ReadOptionalString(value, "name", scenario.id, scenario.name, error)) {
        return false;
    }

    const JsonValue* spawn = value.FindMember("playerSpawn");
    if (spawn == nullptr || spawn->type != JsonType::String ||
        runtime::TrimWhitespace(spawn->text).empty()) {
        return Fail(error, "Sniper scenario JSON is missing pose field 'playerSpawn'.");
    }
    std::string pose_error;
    if (!training::ParseTrainingPose(spawn->text, scenario.playerSpawn, pose_error)) {
        return Fail(error, "Sniper scenario JSON field 'playerSpawn' is invalid: " + pose_error);
    }

    const JsonValue* bot_model = value.FindMember("botModel");
    if (bot_model != nullptr && bot_model->type != JsonType::Null) {
        const std::optional<training::TrainingTeam> team =
            bot_model->type == JsonType::String ? training::ParseTrainingTeam(bot_model->text)
                                                : std::nullopt;
        if (!team) {
            return Fail(error, "Sniper scenario JSON field 'botModel' must be 'T' or 'CT'.");
        }
        scenario.botModelTeam = *team;
        scenario.hasBotModel = true;
    }

    if (!training::ReadOptionalTrainingBoundary(value, "boundary", scenario.boundary, error) ||
        !training::ReadOptionalGuideLine(value, "editorGuideLine", scenario.editorGuideLine,
                                         error)) {
        return false;
    }

    const JsonValue* paths = value.FindMember("paths");
    if (paths == nullptr || paths->type != JsonType::Array || paths->items.empty()) {
        return Fail(error, "Sniper scenario must contain at least one path.");
    }
    scenario.paths.reserve(paths->items.size());
    for (const JsonValue& item : paths->items) {
        SniperPath path;
        if (!ReadPath(item, path, error)) {
            return false;
        }
        scenario.paths.push_back(std::move(path));
    }
    return true;
}

bool ReadFile(std::string_view text, std::string_view requested_map, SniperScenarioFile& out,
              std::string& error) {
    JsonValue root;
    if (!JsonValue::Parse(text, root, error)) {
        return false;
    }
    if (root.type != JsonType::Object) {
        return Fail(error, "Sniper scenario file root must be a JSON object.");
    }

    const JsonValue* version = root.FindMember("version");
    if (version != nullptr && version->type != JsonType::Null) {
        const std::optional<std::int64_t> number = version->AsInteger();
        if (!number || *number < 1 || *number > kMaxVersion) {
            return Fail(error,
                        "Sniper scenario JSON field 'version' is outside the supported integer "
                        "range.");
        }
        out.version = static_cast<std::int32_t>(*number);
    }

    if (!ReadOptionalString(root, "module", kSniperScenarioModule, out.module, error) ||
        !ReadOptionalString(root, "map", requested_map, out.map, error)) {
        return false;
    }
    if (out.module != kSniperScenarioModule) {
        return Fail(error, "Sniper scenario file module must be SniperTraining.");
    }
    if (!IsScenarioMapName(out.map)) {
        return Fail(error, "Sniper scenario file map is invalid.");
    }
    if (out.map != requested_map) {
        return Fail(error, "Sniper scenario file map does not match the requested map.");
    }

    const JsonValue* scenarios = root.FindMember("scenarios");
    if (scenarios == nullptr || scenarios->type != JsonType::Array || scenarios->items.empty()) {
        return Fail(error, "Sniper scenario file contains no scenarios.");
    }
    out.scenarios.reserve(scenarios->items.size());
    std::unordered_set<std::string> seen_ids;
    seen_ids.reserve(scenarios->items.size());
    for (const JsonValue& item : scenarios->items) {
        SniperScenario scenario;
        if (!ReadScenario(item, scenario, seen_ids, error)) {
            return false;
        }
        out.scenarios.push_back(std::move(scenario));
    }
    return true;
}

}  // namespace

std::string_view SniperPathModeName(SniperPathMode mode) noexcept {
    switch (mode) {
        case SniperPathMode::kCross:
            return "cross";
        case SniperPathMode::kDuel:
            return "duel";
    }
    return "unknown";
}

std::string_view SniperPathMovementName(SniperPathMovement movement) noexcept {
    switch (movement) {
        case SniperPathMovement::kPoints:
            return "points";
        case SniperPathMovement::kReplay:
            return "replay";
    }
    return "unknown";
}

std::span<const SniperScenarioCatalogEntry> SniperScenarioCatalog() noexcept {
    return kCatalog;
}

bool IsSniperPathWeaponAllowed(std::string_view weapon) noexcept {
    constexpr std::array<std::string_view, 9> kAllowed = {
        "weapon_ak47",          "weapon_aug",   "weapon_famas", "weapon_galilar", "weapon_m4a1",
        "weapon_m4a1_silencer", "weapon_sg556", "weapon_awp",   "weapon_ssg08",
    };
    return std::any_of(kAllowed.begin(), kAllowed.end(), [weapon](std::string_view allowed) {
        return EqualsIgnoreCase(weapon, allowed);
    });
}

bool ParseSniperPathPoints(const JsonValue& value, std::vector<training::TrainingPose>& points,
                           std::string& error) noexcept {
    points.clear();
    try {
        if (value.type != JsonType::Array) {
            return Fail(error, "Sniper path points must be an array.");
        }
        if (value.items.size() < 2 || value.items.size() > 3) {
            return Fail(error, "Sniper point path must contain two or three points.");
        }
        points.reserve(value.items.size());
        for (const JsonValue& item : value.items) {
            if (item.type != JsonType::String || json::IsBlankText(item.text)) {
                points.clear();
                return Fail(error, "Sniper path point must be a non-empty pose string.");
            }
            training::TrainingPose pose;
            std::string pose_error;
            if (!training::ParseTrainingPose(item.text, pose, pose_error)) {
                points.clear();
                return Fail(error, "Sniper path point is invalid: " + pose_error);
            }
            points.push_back(std::move(pose));
        }
        return true;
    } catch (...) {
        points.clear();
        AssignSentence(error, kUnexpected);
        return false;
    }
}

bool ParseSniperScenarioFile(std::string_view text, std::string_view requested_map,
                             SniperScenarioFile& out, std::string& error) noexcept {
    out = SniperScenarioFile{};
    error.clear();
    try {
        if (ReadFile(text, requested_map, out, error)) {
            return true;
        }
    } catch (...) {
        AssignSentence(error, kUnexpected);
    }
    out = SniperScenarioFile{};
    return false;
}

}  // namespace vorelix::content
