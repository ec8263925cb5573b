/*
 * Turns the JSON text of a sniper scenario file into a SniperScenarioFile, refusing the whole file
 * at the first fault. ReadFile checks the root and passes each scenario to ReadScenario, which
 * passes each path to ReadPath, which ends in either ReadPathPoints or ReadReplayName. They all
 * share one JsonFieldReader, which keeps the current position and the recorded fault, and a false
 * result travels straight back up. The public functions are noexcept: they catch what the readers
 * throw and empty their output on failure. ParseSniperPathPoints runs the same point rules on a
 * single value.
 */
#include "content/scenario/sniper_scenario.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "content/scenario/scenario_names.h"
#include "json/json_document.h"
#include "json/json_field_reader.h"
#include "runtime/text_trim.h"

namespace vorelix::content {
namespace {

using json::JsonFieldReader;
using json::JsonType;
using json::JsonValue;
using runtime::EqualsIgnoreCase;

// One scenario file per map, at the sniper folder, the map name and scenarios.json. The outer
// braces open the std::array and the inner ones the array inside it.
constexpr std::array<SniperScenarioCatalogEntry, 3> kCatalog = {{
    {"de_dust2", "scripts/ai/_v/10/sniper/de_dust2/scenarios.json"},
    {"de_inferno", "scripts/ai/_v/10/sniper/de_inferno/scenarios.json"},
    {"de_mirage", "scripts/ai/_v/10/sniper/de_mirage/scenarios.json"},
}};
// Versions 1 to 16 are accepted, while 0 and 17 are refused. The bound also keeps the narrowing to
// 32 bits in ReadFile free of loss.
constexpr std::int64_t kMaxVersion = 16;

// A failure the reader reports: the sentence is built where the fault is found, and recorded at
// the member `name` of the value the reader stands at (the value itself when empty).
bool Fail(JsonFieldReader& reader, std::string_view name, const std::string& text) {
    return reader.FailAt(name, text);
}

// The shared shape readers give their sentence alone; it is recorded at their member.
template <typename Read>
bool ReadShape(JsonFieldReader& reader, std::string_view name, Read read) {
    std::string error;
    // On success the right side is not evaluated, so nothing is recorded. On failure the result of
    // FailAt becomes the result of the read.
    return read(error) || reader.FailAt(name, error);
}

// For the catch blocks: storing the sentence may itself run out of memory.
void AssignSentence(std::string& error, std::string_view text) noexcept {
    try {
        error.assign(text);
    } catch (...) {
        // Clearing needs no memory and cannot throw, so no exception leaves the noexcept callers,
        // where it would end the process. A failure can therefore come with an empty sentence;
        // callers must go by the returned bool.
        error.clear();
    }
}

constexpr std::string_view kUnexpected = "Sniper scenario content parser failed unexpectedly.";

// A missing member, one of another type and a blank string all get the same sentence, so a numeric
// id is reported as missing too. The text is stored untrimmed.
bool ReadRequiredString(const JsonValue& object, std::string_view name, std::string& out,
                        JsonFieldReader& reader) {
    const JsonValue* member = object.FindMember(name);
    if (member == nullptr || member->type != JsonType::String || json::IsBlankText(member->text)) {
        return Fail(reader, name,
                    "Sniper scenario JSON is missing string field '" + std::string(name) + "'.");
    }
    out = member->text;
    return true;
}

// Absent, null and blank all mean the fallback; only a value of another type is an error. When the
// fallback is itself a field, as with a name that defaults to the id, that field has to be read
// first.
bool ReadOptionalString(const JsonValue& object, std::string_view name, std::string_view fallback,
                        std::string& out, JsonFieldReader& reader) {
    const JsonValue* member = object.FindMember(name);
    if (member == nullptr || member->type == JsonType::Null ||
        (member->type == JsonType::String && json::IsBlankText(member->text))) {
        out = fallback;
        return true;
    }
    if (member->type != JsonType::String) {
        return Fail(reader, name,
                    "Sniper scenario JSON field '" + std::string(name) + "' must be a string.");
    }
    out = member->text;
    return true;
}

bool ReadOptionalBoolean(const JsonValue& object, std::string_view name, bool& out,
                         JsonFieldReader& reader) {
    const JsonValue* member = object.FindMember(name);
    // Set before the checks, so an absent or null member reads as false whatever the caller had
    // there.
    out = false;
    if (member == nullptr || member->type == JsonType::Null) {
        return true;
    }
    if (member->type != JsonType::Boolean) {
        return Fail(reader, name,
                    "Sniper scenario JSON field '" + std::string(name) + "' must be a boolean.");
    }
    out = member->boolean;
    return true;
}

bool IsInvalidReplayByte(char c) {
    // Where char is signed, the bytes of a UTF-8 letter are negative and would compare below 0x20;
    // the conversion lets them pass.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || std::string_view("\"\\*/:<>?|").find(c) != std::string_view::npos;
}

// Checks and stores the trimmed name, while the fault sentence quotes the text as written. A
// single dot is allowed but two in a row are not, so a.b passes and a..b fails. The written text
// must not belong to the output string, because the name is a view into it.
bool ReadReplayName(std::string_view written, std::string& out, JsonFieldReader& reader) {
    const std::string_view name = runtime::TrimWhitespace(written);
    if (name.empty()) {
        return Fail(reader, "replay", "Sniper scenario replay cannot be empty.");
    }
    if (name.find("..") != std::string_view::npos ||
        std::any_of(name.begin(), name.end(), IsInvalidReplayByte)) {
        return Fail(
            reader, "replay",
            "Sniper scenario replay contains invalid path characters: " + std::string(written));
    }
    out = name;
    return true;
}

// The points of a point path, each recorded at its index.
bool ReadPathPoints(const JsonValue& value, std::vector<training::TrainingPose>& points,
                    JsonFieldReader& reader) {
    // Emptied here and again on each later fault, so a caller sees either the complete path or no
    // points, never a half-read list.
    points.clear();
    if (value.type != JsonType::Array) {
        return Fail(reader, {}, "Sniper path points must be an array.");
    }
    if (value.items.size() < 2 || value.items.size() > 3) {
        return Fail(reader, {}, "Sniper point path must contain two or three points.");
    }
    points.reserve(value.items.size());
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        // The step is a named variable so that it lasts for the whole iteration; the faults below
        // pass an empty name and rely on the reader standing at this index.
        const JsonFieldReader::Step in_point = reader.Item(i);
        const JsonValue& item = value.items[i];
        if (item.type != JsonType::String || json::IsBlankText(item.text)) {
            points.clear();
            return Fail(reader, {}, "Sniper path point must be a non-empty pose string.");
        }
        training::TrainingPose pose;
        std::string pose_error;
        if (!training::ParseTrainingPose(item.text, pose, pose_error)) {
            points.clear();
            return Fail(reader, {}, "Sniper path point is invalid: " + pose_error);
        }
        points.push_back(std::move(pose));
    }
    return true;
}

// The id comes first because the name falls back to it. Mode and movement are settled next, since
// the rules on crouching, weapon, replay and points depend on them. A path with only an id and
// points becomes a cross path moving by points.
bool ReadPath(const JsonValue& value, SniperPath& path, JsonFieldReader& reader) {
    if (value.type != JsonType::Object) {
        return Fail(reader, {}, "Sniper path must be a JSON object.");
    }
    std::string mode;
    std::string movement;
    if (!ReadRequiredString(value, "id", path.id, reader)) {
        return false;
    }
    if (!IsScenarioIdText(path.id)) {
        return Fail(reader, "id",
                    "Sniper path JSON field 'id' contains a path separator, '..' or a control "
                    "character.");
    }
    if (!ReadOptionalString(value, "name", path.id, path.name, reader) ||
        !ReadOptionalString(value, "mode", "cross", mode, reader) ||
        !ReadOptionalString(value, "movement", "points", movement, reader) ||
        !ReadOptionalString(value, "weapon", "", path.weapon, reader) ||
        !ReadOptionalString(value, "replay", "", path.replay, reader) ||
        !ReadOptionalBoolean(value, "crouching", path.crouching, reader) ||
        !ReadOptionalBoolean(value, "trace", path.trace, reader) ||
        !ReadShape(reader, "boundary", [&](std::string& error) {
            return training::ReadOptionalTrainingBoundary(value, "boundary", path.boundary, error);
        })) {
        return false;
    }
    // Letter case is ignored, so Duel and duel are the same mode; any other word is refused and
    // not replaced by the default.
    if (EqualsIgnoreCase(mode, "cross")) {
        path.mode = SniperPathMode::kCross;
    } else if (EqualsIgnoreCase(mode, "duel")) {
        path.mode = SniperPathMode::kDuel;
    } else {
        return Fail(reader, "mode", "Sniper path mode must be cross or duel.");
    }
    if (EqualsIgnoreCase(movement, "points")) {
        path.movement = SniperPathMovement::kPoints;
    } else if (EqualsIgnoreCase(movement, "replay")) {
        path.movement = SniperPathMovement::kReplay;
    } else {
        return Fail(reader, "movement", "Sniper path movement must be points or replay.");
    }

    // A replay path may carry neither crouching set to true nor a weapon; false, null or blank
    // values pass because they read as not set. Its points member is not looked at.
    if (path.movement == SniperPathMovement::kReplay) {
        if (path.crouching) {
            return Fail(reader, "crouching", "Sniper replay path cannot set final crouching.");
        }
        if (!path.weapon.empty()) {
            return Fail(reader, "weapon", "Sniper replay path cannot set weapon.");
        }
        // Moved into a local first, so the name being checked does not view the string being
        // assigned. The clear gives the moved-from string a definite empty value in case the name
        // is refused.
        const std::string written = std::move(path.replay);
        path.replay.clear();
        return ReadReplayName(written, path.replay, reader);
    }

    // A point path drops any replay name it was given, without an error.
    path.replay.clear();
    const JsonValue* points = value.FindMember("points");
    if (points == nullptr) {
        return Fail(reader, "points", "Sniper path points must be an array.");
    }
    // The step lives only as long as this if statement, so the weapon fault below is recorded on
    // the path and not inside its points.
    if (const JsonFieldReader::Step in_points = reader.Member("points");
        !ReadPathPoints(*points, path.points, reader)) {
        return false;
    }
    // Needs the mode decided above: weapon_awp is accepted with mode duel but refused when the
    // mode is left out, because that means cross. No weapon at all is fine in both modes.
    if (!path.weapon.empty() &&
        (path.mode != SniperPathMode::kDuel || !IsSniperPathWeaponAllowed(path.weapon))) {
        return Fail(reader, "weapon",
                    "Sniper point path weapon is only supported for duel rifle/AWP/SSG paths.");
    }
    return true;
}

// `seen_ids` holds the ids of the file's earlier scenarios; this one's is added.
bool ReadScenario(const JsonValue& value, SniperScenario& scenario,
                  std::unordered_set<std::string>& seen_ids, JsonFieldReader& reader) {
    if (value.type != JsonType::Object) {
        return Fail(reader, {}, "Sniper scenario must be a JSON object.");
    }
    if (!ReadRequiredString(value, "id", scenario.id, reader)) {
        return false;
    }
    if (!IsScenarioIdText(scenario.id)) {
        return Fail(reader, "id",
                    "Sniper scenario JSON field 'id' contains a path separator, '..' or a control "
                    "character.");
    }
    // The comparison is exact, so ids that differ only in letter case or outer spaces count as
    // different. The set outlives this call and covers the whole file.
    if (!seen_ids.insert(scenario.id).second) {
        return Fail(reader, "id",
                    "Sniper scenario JSON field 'id' repeats an earlier scenario's id.");
    }
    if (!ReadOptionalString(value, "name", scenario.id, scenario.name, reader)) {
        return false;
    }

    const JsonValue* spawn = value.FindMember("playerSpawn");
    if (spawn == nullptr || spawn->type != JsonType::String ||
        runtime::TrimWhitespace(spawn->text).empty()) {
        return Fail(reader, "playerSpawn",
                    "Sniper scenario JSON is missing pose field 'playerSpawn'.");
    }
    std::string pose_error;
    if (!training::ParseTrainingPose(spawn->text, scenario.playerSpawn, pose_error)) {
        return Fail(reader, "playerSpawn",
                    "Sniper scenario JSON field 'playerSpawn' is invalid: " + pose_error);
    }

    const JsonValue* bot_model = value.FindMember("botModel");
    if (bot_model != nullptr && bot_model->type != JsonType::Null) {
        // A value that is not a string becomes an empty optional, so it fails with the same
        // sentence as an unknown team name. Absent or null skips the block and leaves hasBotModel
        // as it was.
        const std::optional<training::TrainingTeam> team =
            bot_model->type == JsonType::String ? training::ParseTrainingTeam(bot_model->text)
                                                : std::nullopt;
        if (!team) {
            return Fail(reader, "botModel",
                        "Sniper scenario JSON field 'botModel' must be 'T' or 'CT'.");
        }
        scenario.botModelTeam = *team;
        scenario.hasBotModel = true;
    }

    if (!ReadShape(reader, "boundary",
                   [&](std::string& error) {
                       return training::ReadOptionalTrainingBoundary(value, "boundary",
                                                                     scenario.boundary, error);
                   }) ||
        !ReadShape(reader, "editorGuideLine", [&](std::string& error) {
            return training::ReadOptionalGuideLine(value, "editorGuideLine",
                                                   scenario.editorGuideLine, error);
        })) {
        return false;
    }

    const JsonValue* paths = value.FindMember("paths");
    if (paths == nullptr || paths->type != JsonType::Array || paths->items.empty()) {
        return Fail(reader, "paths", "Sniper scenario must contain at least one path.");
    }
    scenario.paths.reserve(paths->items.size());
    // Entered only after the array itself has been checked, and held until the function returns,
    // so each path fault is recorded under paths and its index.
    const JsonFieldReader::Step in_paths = reader.Member("paths");
    for (std::size_t i = 0; i < paths->items.size(); ++i) {
        const JsonFieldReader::Step in_path = reader.Item(i);
        SniperPath path;
        if (!ReadPath(paths->items[i], path, reader)) {
            return false;
        }
        scenario.paths.push_back(std::move(path));
    }
    return true;
}

// Fills the output as it goes and can leave it partly filled on failure; ReadSniperScenarioFile
// resets it. The document must stay alive to the end, because the values being read belong to it.
bool ReadFile(std::string_view text, std::string_view requested_map, SniperScenarioFile& out,
              JsonFieldReader& reader) {
    json::JsonDocument document;
    std::string parse_error;
    if (!document.Parse(text, parse_error)) {
        return reader.Fail(parse_error);
    }
    const JsonValue& root = document.Root();
    if (root.type != JsonType::Object) {
        return Fail(reader, {}, "Sniper scenario file root must be a JSON object.");
    }

    const JsonValue* version = root.FindMember("version");
    if (version != nullptr && version->type != JsonType::Null) {
        const std::optional<std::int64_t> number = version->AsInteger();
        // The empty optional is tested first, so the number is read only when there is one.
        if (!number || *number < 1 || *number > kMaxVersion) {
            return Fail(reader, "version",
                        "Sniper scenario JSON field 'version' is outside the supported integer "
                        "range.");
        }
        out.version = static_cast<std::int32_t>(*number);
    }

    // A file that omits module or map takes the expected value and passes the equality checks
    // below. The map name rule then falls on the requested map itself, so a malformed request
    // fails even when the file names no map. Both comparisons respect letter case, unlike mode and
    // movement.
    if (!ReadOptionalString(root, "module", kSniperScenarioModule, out.module, reader) ||
        !ReadOptionalString(root, "map", requested_map, out.map, reader)) {
        return false;
    }
    if (out.module != kSniperScenarioModule) {
        return Fail(reader, "module", "Sniper scenario file module must be SniperTraining.");
    }
    if (!IsScenarioMapName(out.map)) {
        return Fail(reader, "map", "Sniper scenario file map is invalid.");
    }
    if (out.map != requested_map) {
        return Fail(reader, "map", "Sniper scenario file map does not match the requested map.");
    }

    const JsonValue* scenarios = root.FindMember("scenarios");
    if (scenarios == nullptr || scenarios->type != JsonType::Array || scenarios->items.empty()) {
        return Fail(reader, "scenarios", "Sniper scenario file contains no scenarios.");
    }
    out.scenarios.reserve(scenarios->items.size());
    std::unordered_set<std::string> seen_ids;
    seen_ids.reserve(scenarios->items.size());
    const JsonFieldReader::Step in_scenarios = reader.Member("scenarios");
    for (std::size_t i = 0; i < scenarios->items.size(); ++i) {
        const JsonFieldReader::Step in_scenario = reader.Item(i);
        SniperScenario scenario;
        if (!ReadScenario(scenarios->items[i], scenario, seen_ids, reader)) {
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
    // Reached only by a value outside the named modes, such as one cast from an integer.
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

// Whole names are compared with letter case ignored, so WEAPON_AK47 matches while ak47 without its
// prefix does not.
bool IsSniperPathWeaponAllowed(std::string_view weapon) noexcept {
    constexpr std::array<std::string_view, 9> kAllowed = {
        "weapon_ak47",          "weapon_aug",   "weapon_famas", "weapon_galilar", "weapon_m4a1",
        "weapon_m4a1_silencer", "weapon_sg556", "weapon_awp",   "weapon_ssg08",
    };
    return std::any_of(kAllowed.begin(), kAllowed.end(), [weapon](std::string_view allowed) {
        return EqualsIgnoreCase(weapon, allowed);
    });
}

// On success the error text is left untouched; on failure the points are empty and the error holds
// the reader's sentence.
bool ParseSniperPathPoints(const JsonValue& value, std::vector<training::TrainingPose>& points,
                           std::string& error) noexcept {
    JsonFieldReader reader;
    try {
        if (ReadPathPoints(value, points, reader)) {
            return true;
        }
        AssignSentence(error, reader.Status().Message());
    } catch (...) {
        // An exception can strike midway through the list, so the points already added are dropped
        // here.
        points.clear();
        AssignSentence(error, kUnexpected);
    }
    return false;
}

runtime::Status ReadSniperScenarioFile(std::string_view text, std::string_view requested_map,
                                       SniperScenarioFile& out) noexcept {
    // The output is emptied before anything is read, so neither text argument may view a string
    // inside it.
    out = SniperScenarioFile{};
    JsonFieldReader reader;
    try {
        if (ReadFile(text, requested_map, out, reader)) {
            return reader.TakeStatus();
        }
    } catch (...) {
        // Marks a thrown exception, such as running out of memory, with the internal kind, to set
        // it apart from faults found in the file.
        reader.Fail(kUnexpected, runtime::StatusKind::kInternal);
    }
    // Drops whatever scenarios were read before the fault, so a failed call yields a default file.
    out = SniperScenarioFile{};
    return reader.TakeStatus();
}

bool ParseSniperScenarioFile(std::string_view text, std::string_view requested_map,
                             SniperScenarioFile& out, std::string& error) noexcept {
    const runtime::Status status = ReadSniperScenarioFile(text, requested_map, out);
    // Assigned on success as well, so text left from an earlier call does not survive.
    AssignSentence(error, status.Message());
    return status.IsOk();
}

}  // namespace vorelix::content
