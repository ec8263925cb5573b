/*
 * Turns JSON into a SprayScenarioFile, stopping at the first member that breaks a rule.
 * ParseSprayScenarioFile builds the JSON tree and hands its root to ParseSprayScenarioJson, which
 * calls ReadSprayScenarioJson; there ReadFile reads the head of the file, then ReadScenario and
 * ReadBot descend into the lists. One JsonFieldReader travels down with the calls and records the
 * sentence and field path, so the helpers just return false to unwind. Map and dataset are settled
 * before the scenarios, because the dataset decides which bot members are required. The inner
 * readers may leave the output half filled, since the public functions reset it on failure.
 */
#include "content/scenario/spray_scenario.h"

#include <cmath>
#include <exception>
#include <unordered_set>
#include <utility>

#include "content/scenario/scenario_names.h"
#include "json/json_document.h"
#include "json/json_field_reader.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::content {
namespace {

using json::JsonFieldReader;
using json::JsonType;
using json::JsonValue;
using runtime::AssignErrorJoined;
using runtime::AssignErrorView;
using runtime::EqualsIgnoreCase;

// Both the default for a missing "module" and the one accepted value, so a file without the member
// passes the check in ReadFile.
constexpr std::string_view kModuleName = "SprayControl";
constexpr std::string_view kDefaultSecondaryWeapon = "weapon_deagle";
constexpr std::size_t kFixedDatasetBotCount = 3;

constexpr char kRootNotObject[] = "Spray scenario file root must be a JSON object.";
constexpr char kModuleMismatch[] = "Spray scenario file module must be SprayControl.";
constexpr char kDatasetMismatch[] = "Spray scenario dataset does not match the requested dataset.";
constexpr char kNoScenarios[] = "Spray scenario file contains no scenarios.";
constexpr char kScenarioNotObject[] = "Spray scenario must be a JSON object.";
constexpr char kTooFewBots[] = "Spray scenario must contain at least two bots.";
constexpr char kBotNotObject[] = "Spray bot scenario must be a JSON object.";
constexpr char kMovementInvalid[] = "Spray bot scenario movement must be 'point' or 'replay'.";
constexpr char kNormalReplay[] = "Normal Spray targets must use static peek positions, not Replay.";
constexpr char kSprayUnexpected[] = "Spray scenario parser failed unexpectedly.";
constexpr char kMapMismatch[] = "Spray scenario file map does not match the requested map.";
constexpr char kScenarioIdInvalid[] =
    "Spray scenario JSON field 'id' contains a path separator, '..' or a control character.";
constexpr char kScenarioIdRepeated[] =
    "Spray scenario JSON field 'id' repeats an earlier scenario's id.";
constexpr char kBotIdInvalid[] =
    "Spray bot scenario JSON field 'id' contains a path separator, '..' or a control character.";

// The shared shape readers give their sentence alone; it is recorded at their member.
template <typename Read>
bool ReadSprayShape(JsonFieldReader& reader, std::string_view name, Read read) {
    std::string error;
    // FailAt runs only when the shape reader returned false, and its own false result then becomes
    // the answer.
    return read(error) || reader.FailAt(name, error);
}

// The member-reading rules, each with its one sentence naming the member.
bool ReadSprayRequiredString(const JsonValue& object, std::string_view name, std::string& out,
                             JsonFieldReader& reader) {
    const JsonValue* value = object.FindMember(name);
    // Missing, null, wrong type and empty text all share one sentence. Only zero length counts as
    // empty: a text of one space passes this test.
    if (value == nullptr || value->type != JsonType::String || value->text.empty()) {
        return reader.FailJoinedAt(name, "Spray scenario JSON is missing string field '", name,
                                   "'.");
    }
    out = value->text;
    return true;
}

bool ReadSprayOptionalString(const JsonValue& object, std::string_view name,
                             std::string_view default_text, std::string& out,
                             JsonFieldReader& reader) {
    const JsonValue* value = object.FindMember(name);
    // An explicit empty text counts as not given, so "name": "" yields the default just as a
    // missing "name" does. A number or object is still an error rather than a reason to use the
    // default.
    if (value == nullptr || value->type == JsonType::Null ||
        (value->type == JsonType::String && value->text.empty())) {
        out.assign(default_text);
        return true;
    }
    if (value->type != JsonType::String) {
        return reader.FailJoinedAt(name, "Spray scenario JSON field '", name,
                                   "' must be a string.");
    }
    out = value->text;
    return true;
}

bool ReadRequiredPose(const JsonValue& object, std::string_view name, training::TrainingPose& out,
                      JsonFieldReader& reader) {
    const JsonValue* value = object.FindMember(name);
    if (value == nullptr || value->type != JsonType::String || value->text.empty()) {
        return reader.FailJoinedAt(name, "Spray scenario JSON is missing pose field '", name, "'.");
    }
    std::string pose_error;
    // The pose parser's own sentence is appended after the member name, so the reader of the
    // message sees both which pose failed and why.
    if (!training::ParseTrainingPose(value->text, out, pose_error)) {
        return reader.FailJoinedAt(name, "Spray scenario JSON field '", name,
                                   "' is invalid: ", pose_error);
    }
    return true;
}

// An optional weapon class: missing, null or empty takes the default; any other text must be a
// designer name, since the game is handed it as one.
bool ReadOptionalWeapon(const JsonValue& object, std::string_view name,
                        std::string_view default_text, std::string& out, JsonFieldReader& reader) {
    if (!ReadSprayOptionalString(object, name, default_text, out, reader)) {
        return false;
    }
    // The empty case must be let through because a bot's weapon has an empty default, meaning not
    // given. A non-empty default such as kDefaultSecondaryWeapon goes through the same name check
    // as text from the file.
    if (!out.empty() && !IsWeaponDesignerName(out)) {
        return reader.FailJoinedAt(name, "Spray scenario JSON field '", name,
                                   "' must be a weapon class of 1 to 64 letters, digits and '_'.");
    }
    return true;
}

bool ReadOptionalBool(const JsonValue& object, std::string_view name, bool& out,
                      JsonFieldReader& reader) {
    const JsonValue* value = object.FindMember(name);
    if (value == nullptr || value->type == JsonType::Null) {
        // Written explicitly, so the result does not depend on what the caller's variable held
        // before.
        out = false;
        return true;
    }
    if (value->type != JsonType::Boolean) {
        return reader.FailJoinedAt(name, "Spray scenario JSON field '", name,
                                   "' must be a boolean.");
    }
    out = value->boolean;
    return true;
}

// Accepts whole numbers only: 16 is read as 16, while 2.5 lies inside the range but truncates to
// 2, differs from itself and is refused. Missing or null gives 1.
bool ReadVersion(const JsonValue& root, std::int32_t& out, JsonFieldReader& reader) {
    const JsonValue* value = root.FindMember("version");
    if (value == nullptr || value->type == JsonType::Null) {
        out = 1;
        return true;
    }
    // Numbers are always finite here; the range test comes first so the cast below is defined.
    if (value->type != JsonType::Number || !(value->number >= 1.0 && value->number <= 16.0) ||
        std::trunc(value->number) != value->number) {
        return reader.FailAt("version",
                             "Spray scenario JSON field 'version' is outside the supported integer "
                             "range.");
    }
    out = static_cast<std::int32_t>(value->number);
    return true;
}

// Members common to all bots are read first, then the dataset and the movement choose which of the
// replay and pose members are required. Members that do not apply are not looked at, so they
// neither fail the read nor reach the result.
bool ReadBot(const JsonValue& element, SprayDataset dataset, SprayBotScenario& bot,
             JsonFieldReader& reader) {
    if (element.type != JsonType::Object) {
        return reader.Fail(kBotNotObject);
    }
    if (!ReadSprayRequiredString(element, "id", bot.id, reader)) {
        return false;
    }
    if (!IsScenarioIdText(bot.id)) {
        return reader.FailAt("id", kBotIdInvalid);
    }
    std::string movement;
    // A bot without "movement" is a point bot, which in turn makes its poses mandatory.
    if (!ReadSprayOptionalString(element, "movement", "point", movement, reader)) {
        return false;
    }
    // Both the singular and the plural spelling are accepted, in any letter case; the error
    // sentence names only the singular.
    if (EqualsIgnoreCase(movement, "point") || EqualsIgnoreCase(movement, "points")) {
        bot.movement = SprayBotMovement::kPoint;
    } else if (EqualsIgnoreCase(movement, "replay")) {
        bot.movement = SprayBotMovement::kReplay;
    } else {
        return reader.FailAt("movement", kMovementInvalid);
    }
    if (!ReadOptionalBool(element, "crouching", bot.crouching, reader) ||
        !ReadOptionalWeapon(element, "weapon", {}, bot.weapon, reader)) {
        return false;
    }
    // The normal dataset returns from this branch: a replay bot is refused and a point bot needs
    // only its peek pose. A "hidePosition" in such a file is ignored and hide_position keeps its
    // default.
    if (dataset == SprayDataset::kNormal) {
        if (bot.movement == SprayBotMovement::kReplay) {
            return reader.FailAt("movement", kNormalReplay);
        }
        return ReadRequiredPose(element, "peekPosition", bot.peek_position, reader);
    }
    // A replay bot needs just the replay's name; its two poses stay at their defaults.
    if (bot.movement == SprayBotMovement::kReplay) {
        return ReadSprayRequiredString(element, "replay", bot.replay, reader);
    }
    // The short circuit keeps file errors in a fixed order: with both poses missing, hidePosition
    // is the one reported.
    return ReadRequiredPose(element, "hidePosition", bot.hide_position, reader) &&
           ReadRequiredPose(element, "peekPosition", bot.peek_position, reader);
}

// `seen_ids` holds the ids of the file's earlier scenarios; this one's is added.
bool ReadScenario(const JsonValue& element, SprayDataset dataset, SprayScenario& scenario,
                  std::unordered_set<std::string>& seen_ids, JsonFieldReader& reader) {
    if (element.type != JsonType::Object) {
        return reader.Fail(kScenarioNotObject);
    }
    if (!ReadSprayRequiredString(element, "id", scenario.id, reader)) {
        return false;
    }
    if (!IsScenarioIdText(scenario.id)) {
        return reader.FailAt("id", kScenarioIdInvalid);
    }
    // insert returns false in second when the id is already there. The comparison is exact, so
    // "Mid" and "mid" count as two ids. The set is shared by the whole file, so the check also
    // covers scenarios that are not neighbours.
    if (!seen_ids.insert(scenario.id).second) {
        return reader.FailAt("id", kScenarioIdRepeated);
    }
    // The id serves as the default name, so it has to be read before this call.
    if (!ReadSprayOptionalString(element, "name", scenario.id, scenario.name, reader) ||
        !ReadRequiredPose(element, "playerSpawn", scenario.player_spawn, reader)) {
        return false;
    }
    const JsonValue* bot_model = element.FindMember("botModel");
    if (bot_model != nullptr && bot_model->type != JsonType::Null) {
        // A value that is not a string becomes an empty optional, so a number and an unknown word
        // end in the same sentence. Unlike the optional strings, an empty text is refused here;
        // only a missing or null member means no bot model.
        const std::optional<training::TrainingTeam> team =
            bot_model->type == JsonType::String ? training::ParseTrainingTeam(bot_model->text)
                                                : std::nullopt;
        if (!team) {
            return reader.FailAt("botModel",
                                 "Spray scenario JSON field 'botModel' must be 'T' or 'CT'.");
        }
        scenario.bot_model_team = *team;
        scenario.has_bot_model = true;
    }
    // The chain stops at the first failure, so later members are not read once one has recorded
    // its problem. The boundary and guide line readers treat a missing or null member as success
    // with an empty result.
    if (!ReadOptionalWeapon(element, "playerSecondaryWeapon", kDefaultSecondaryWeapon,
                            scenario.player_secondary_weapon, reader) ||
        !ReadSprayShape(reader, "boundary",
                        [&](std::string& error) {
                            return training::ReadOptionalTrainingBoundary(element, "boundary",
                                                                          scenario.boundary, error);
                        }) ||
        !ReadSprayShape(reader, "editorGuideLine", [&](std::string& error) {
            return training::ReadOptionalGuideLine(element, "editorGuideLine",
                                                   scenario.editor_guide_line, error);
        })) {
        return false;
    }
    const JsonValue* bots = element.FindMember("bots");
    // This test comes before the dataset's own count, so one bot gives the "at least two" sentence
    // in every dataset.
    if (bots == nullptr || bots->type != JsonType::Array || bots->items.size() < 2) {
        return reader.FailAt("bots", kTooFewBots);
    }
    // Two bots pass the test above but fail here for the normal dataset, whereas transfer accepts
    // two, three or more.
    if (dataset != SprayDataset::kTransfer && bots->items.size() != kFixedDatasetBotCount) {
        return reader.FailJoinedAt("bots", "Spray dataset ", SprayDatasetName(dataset),
                                   " requires exactly 3 bots per scene.");
    }
    scenario.bots.reserve(bots->items.size());
    // The step is a named local so that it lasts for the whole loop; with the item step inside, a
    // bad pose of the second bot is reported under bots[1].
    const JsonFieldReader::Step in_bots = reader.Member("bots");
    for (std::size_t i = 0; i < bots->items.size(); ++i) {
        const JsonFieldReader::Step in_bot = reader.Item(i);
        // A fresh bot for each element keeps the previous bot's replay, poses or weapon from
        // leaking into one that does not set them. It joins the list only after it was read in
        // full.
        SprayBotScenario bot;
        if (!ReadBot(bots->items[i], dataset, bot, reader)) {
            return false;
        }
        scenario.bots.push_back(std::move(bot));
    }
    return true;
}

// Reads the head first and the scenarios last, so a file for another map or dataset is refused
// before its list is touched.
bool ReadFile(const JsonValue& root, std::string_view requested_map, SprayScenarioFile& out,
              JsonFieldReader& reader, SprayDataset requested_dataset) {
    if (root.type != JsonType::Object) {
        return reader.Fail(kRootNotObject);
    }
    // The requested map is the default for "map", which means a file that names none always
    // satisfies the comparison below.
    if (!ReadVersion(root, out.version, reader) ||
        !ReadSprayOptionalString(root, "module", kModuleName, out.module, reader) ||
        !ReadSprayOptionalString(root, "map", requested_map, out.map, reader)) {
        return false;
    }
    // Compared exactly, including letter case, unlike the movement words.
    if (out.module != kModuleName) {
        return reader.FailAt("module", kModuleMismatch);
    }
    if (out.map != requested_map) {
        return reader.FailAt("map", kMapMismatch);
    }
    // Values past the last dataset read as transfer, as their name says.
    const SprayDataset dataset = SprayDatasetName(requested_dataset) == "transfer"
                                     ? SprayDataset::kTransfer
                                     : requested_dataset;
    // The requested dataset's name is the default, so a file without "dataset" is accepted for
    // whichever one was asked for. With kExpert requested, "expert" or nothing passes and "Expert"
    // fails.
    std::string dataset_name;
    if (!ReadSprayOptionalString(root, "dataset", SprayDatasetName(dataset), dataset_name,
                                 reader)) {
        return false;
    }
    if (dataset_name != SprayDatasetName(dataset)) {
        return reader.FailAt("dataset", kDatasetMismatch);
    }
    // Stores the normalised value, so an out-of-range request ends up as kTransfer in the result.
    out.dataset = dataset;
    const JsonValue* scenarios = root.FindMember("scenarios");
    if (scenarios == nullptr || scenarios->type != JsonType::Array || scenarios->items.empty()) {
        return reader.FailAt("scenarios", kNoScenarios);
    }
    out.scenarios.reserve(scenarios->items.size());
    // Lives for one call, so ids need to be unique within a file but may recur in another.
    std::unordered_set<std::string> seen_ids;
    seen_ids.reserve(scenarios->items.size());
    const JsonFieldReader::Step in_scenarios = reader.Member("scenarios");
    for (std::size_t i = 0; i < scenarios->items.size(); ++i) {
        const JsonFieldReader::Step in_scenario = reader.Item(i);
        // Built apart from the list and moved in on success, so no partly read scenario is
        // appended.
        SprayScenario scenario;
        if (!ReadScenario(scenarios->items[i], dataset, scenario, seen_ids, reader)) {
            return false;
        }
        out.scenarios.push_back(std::move(scenario));
    }
    return true;
}

}  // namespace

runtime::Status ReadSprayScenarioJson(const JsonValue& root, std::string_view requested_map,
                                      SprayScenarioFile& out,
                                      SprayDataset requested_dataset) noexcept {
    JsonFieldReader reader;
    try {
        // Clears results of an earlier read before anything can fail; ReadFile appends to the
        // scenarios and counts on an empty list.
        out = SprayScenarioFile{};
        if (ReadFile(root, requested_map, out, reader, requested_dataset)) {
            return reader.TakeStatus();
        }
    } catch (...) {
        // An exception, such as a failed allocation, is marked kInternal to set it apart from a
        // problem in the file's content.
        reader.Fail(kSprayUnexpected, runtime::StatusKind::kInternal);
    }
    // Reached after a refusal and after an exception alike. The reset has its own try block
    // because it can allocate, and an exception leaving a noexcept function would end the process.
    try {
        out = SprayScenarioFile{};
    } catch (...) {
        // Only the default strings can fail here; the scenarios are gone already.
    }
    return reader.TakeStatus();
}

bool ParseSprayScenarioJson(const JsonValue& root, std::string_view requested_map,
                            SprayScenarioFile& out, std::string& error,
                            SprayDataset requested_dataset) noexcept {
    const runtime::Status status =
        ReadSprayScenarioJson(root, requested_map, out, requested_dataset);
    // The message is handed over while the local status that holds it is still alive.
    AssignErrorView(error, status.Message());
    return status.IsOk();
}

bool ParseSprayScenarioFile(std::string_view text, std::string_view requested_map,
                            SprayScenarioFile& out, std::string& error,
                            SprayDataset requested_dataset) noexcept {
    error.clear();
    try {
        out = SprayScenarioFile{};
        json::JsonDocument document;
        // The JSON parser writes its sentence straight into error, so this path returns without
        // replacing it.
        if (!document.Parse(text, error)) {
            out = SprayScenarioFile{};
            return false;
        }
        // The document is local to this block; the reader stores ids, names and other texts as its
        // own strings, so they outlive the tree.
        return ParseSprayScenarioJson(document.Root(), requested_map, out, error,
                                      requested_dataset);
    } catch (...) {
        // Covers exceptions from building or parsing the document; the reader called above is
        // noexcept and reports its own.
        AssignErrorView(error, kSprayUnexpected);
    }
    try {
        out = SprayScenarioFile{};
    } catch (...) {
    }
    return false;
}

}  // namespace vorelix::content
