#include "content/scenario/spray_scenario.h"

#include <cmath>
#include <exception>
#include <unordered_set>
#include <utility>

#include "content/scenario/scenario_names.h"
#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::content {
namespace {

using json::JsonType;
using json::JsonValue;
using runtime::AssignErrorJoined;
using runtime::AssignErrorView;
using runtime::EqualsIgnoreCase;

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
constexpr char kUnexpected[] = "Spray scenario parser failed unexpectedly.";
constexpr char kMapMismatch[] = "Spray scenario file map does not match the requested map.";
constexpr char kScenarioIdInvalid[] =
    "Spray scenario JSON field 'id' contains a path separator, '..' or a control character.";
constexpr char kScenarioIdRepeated[] =
    "Spray scenario JSON field 'id' repeats an earlier scenario's id.";
constexpr char kBotIdInvalid[] =
    "Spray bot scenario JSON field 'id' contains a path separator, '..' or a control character.";

// The member-reading rules, each with its one sentence naming the member.
bool ReadRequiredString(const JsonValue& object, std::string_view name, std::string& out,
                        std::string& error) {
    const JsonValue* value = object.FindMember(name);
    if (value == nullptr || value->type != JsonType::String || value->text.empty()) {
        AssignErrorJoined(error, "Spray scenario JSON is missing string field '", name, "'.");
        return false;
    }
    out = value->text;
    return true;
}

bool ReadOptionalString(const JsonValue& object, std::string_view name,
                        std::string_view default_text, std::string& out, std::string& error) {
    const JsonValue* value = object.FindMember(name);
    if (value == nullptr || value->type == JsonType::Null ||
        (value->type == JsonType::String && value->text.empty())) {
        out.assign(default_text);
        return true;
    }
    if (value->type != JsonType::String) {
        AssignErrorJoined(error, "Spray scenario JSON field '", name, "' must be a string.");
        return false;
    }
    out = value->text;
    return true;
}

bool ReadRequiredPose(const JsonValue& object, std::string_view name, training::TrainingPose& out,
                      std::string& error) {
    const JsonValue* value = object.FindMember(name);
    if (value == nullptr || value->type != JsonType::String || value->text.empty()) {
        AssignErrorJoined(error, "Spray scenario JSON is missing pose field '", name, "'.");
        return false;
    }
    std::string pose_error;
    if (!training::ParseTrainingPose(value->text, out, pose_error)) {
        AssignErrorJoined(error, "Spray scenario JSON field '", name, "' is invalid: ", pose_error);
        return false;
    }
    return true;
}

// An optional weapon class: missing, null or empty takes the default; any other text must be a
// designer name, since the game is handed it as one.
bool ReadOptionalWeapon(const JsonValue& object, std::string_view name,
                        std::string_view default_text, std::string& out, std::string& error) {
    if (!ReadOptionalString(object, name, default_text, out, error)) {
        return false;
    }
    if (!out.empty() && !IsWeaponDesignerName(out)) {
        AssignErrorJoined(error, "Spray scenario JSON field '", name,
                          "' must be a weapon class of 1 to 64 letters, digits and '_'.");
        return false;
    }
    return true;
}

bool ReadOptionalBool(const JsonValue& object, std::string_view name, bool& out,
                      std::string& error) {
    const JsonValue* value = object.FindMember(name);
    if (value == nullptr || value->type == JsonType::Null) {
        out = false;
        return true;
    }
    if (value->type != JsonType::Boolean) {
        AssignErrorJoined(error, "Spray scenario JSON field '", name, "' must be a boolean.");
        return false;
    }
    out = value->boolean;
    return true;
}

bool ReadVersion(const JsonValue& root, std::int32_t& out, std::string& error) {
    const JsonValue* value = root.FindMember("version");
    if (value == nullptr || value->type == JsonType::Null) {
        out = 1;
        return true;
    }
    // Numbers are always finite here; the range test comes first so the cast below is defined.
    if (value->type != JsonType::Number || !(value->number >= 1.0 && value->number <= 16.0) ||
        std::trunc(value->number) != value->number) {
        AssignErrorView(error,
                        "Spray scenario JSON field 'version' is outside the supported integer "
                        "range.");
        return false;
    }
    out = static_cast<std::int32_t>(value->number);
    return true;
}

bool ReadBot(const JsonValue& element, SprayDataset dataset, SprayBotScenario& bot,
             std::string& error) {
    if (element.type != JsonType::Object) {
        AssignErrorView(error, kBotNotObject);
        return false;
    }
    if (!ReadRequiredString(element, "id", bot.id, error)) {
        return false;
    }
    if (!IsScenarioIdText(bot.id)) {
        AssignErrorView(error, kBotIdInvalid);
        return false;
    }
    std::string movement;
    if (!ReadOptionalString(element, "movement", "point", movement, error)) {
        return false;
    }
    if (EqualsIgnoreCase(movement, "point") || EqualsIgnoreCase(movement, "points")) {
        bot.movement = SprayBotMovement::kPoint;
    } else if (EqualsIgnoreCase(movement, "replay")) {
        bot.movement = SprayBotMovement::kReplay;
    } else {
        AssignErrorView(error, kMovementInvalid);
        return false;
    }
    if (!ReadOptionalBool(element, "crouching", bot.crouching, error) ||
        !ReadOptionalWeapon(element, "weapon", {}, bot.weapon, error)) {
        return false;
    }
    if (dataset == SprayDataset::kNormal) {
        if (bot.movement == SprayBotMovement::kReplay) {
            AssignErrorView(error, kNormalReplay);
            return false;
        }
        return ReadRequiredPose(element, "peekPosition", bot.peek_position, error);
    }
    if (bot.movement == SprayBotMovement::kReplay) {
        return ReadRequiredString(element, "replay", bot.replay, error);
    }
    return ReadRequiredPose(element, "hidePosition", bot.hide_position, error) &&
           ReadRequiredPose(element, "peekPosition", bot.peek_position, error);
}

// `seen_ids` holds the ids of the file's earlier scenarios; this one's is added.
bool ReadScenario(const JsonValue& element, SprayDataset dataset, SprayScenario& scenario,
                  std::unordered_set<std::string>& seen_ids, std::string& error) {
    if (element.type != JsonType::Object) {
        AssignErrorView(error, kScenarioNotObject);
        return false;
    }
    if (!ReadRequiredString(element, "id", scenario.id, error)) {
        return false;
    }
    if (!IsScenarioIdText(scenario.id)) {
        AssignErrorView(error, kScenarioIdInvalid);
        return false;
    }
    if (!seen_ids.insert(scenario.id).second) {
        AssignErrorView(error, kScenarioIdRepeated);
        return false;
    }
    if (!ReadOptionalString(element, "name", scenario.id, scenario.name, error) ||
        !ReadRequiredPose(element, "playerSpawn", scenario.player_spawn, error)) {
        return false;
    }
    const JsonValue* bot_model = element.FindMember("botModel");
    if (bot_model != nullptr && bot_model->type != JsonType::Null) {
        const std::optional<training::TrainingTeam> team =
            bot_model->type == JsonType::String ? training::ParseTrainingTeam(bot_model->text)
                                                : std::nullopt;
        if (!team) {
            AssignErrorView(error, "Spray scenario JSON field 'botModel' must be 'T' or 'CT'.");
            return false;
        }
        scenario.bot_model_team = *team;
        scenario.has_bot_model = true;
    }
    if (!ReadOptionalWeapon(element, "playerSecondaryWeapon", kDefaultSecondaryWeapon,
                            scenario.player_secondary_weapon, error) ||
        !training::ReadOptionalTrainingBoundary(element, "boundary", scenario.boundary, error) ||
        !training::ReadOptionalGuideLine(element, "editorGuideLine", scenario.editor_guide_line,
                                         error)) {
        return false;
    }
    const JsonValue* bots = element.FindMember("bots");
    if (bots == nullptr || bots->type != JsonType::Array || bots->items.size() < 2) {
        AssignErrorView(error, kTooFewBots);
        return false;
    }
    if (dataset != SprayDataset::kTransfer && bots->items.size() != kFixedDatasetBotCount) {
        AssignErrorJoined(error, "Spray dataset ", SprayDatasetName(dataset),
                          " requires exactly 3 bots per scene.");
        return false;
    }
    scenario.bots.reserve(bots->items.size());
    for (const JsonValue& item : bots->items) {
        SprayBotScenario bot;
        if (!ReadBot(item, dataset, bot, error)) {
            return false;
        }
        scenario.bots.push_back(std::move(bot));
    }
    return true;
}

bool ReadFile(const JsonValue& root, std::string_view requested_map, SprayScenarioFile& out,
              std::string& error, SprayDataset requested_dataset) {
    if (root.type != JsonType::Object) {
        AssignErrorView(error, kRootNotObject);
        return false;
    }
    if (!ReadVersion(root, out.version, error) ||
        !ReadOptionalString(root, "module", kModuleName, out.module, error) ||
        !ReadOptionalString(root, "map", requested_map, out.map, error)) {
        return false;
    }
    if (out.module != kModuleName) {
        AssignErrorView(error, kModuleMismatch);
        return false;
    }
    if (out.map != requested_map) {
        AssignErrorView(error, kMapMismatch);
        return false;
    }
    // Values past the last dataset read as transfer, as their name says.
    const SprayDataset dataset = SprayDatasetName(requested_dataset) == "transfer"
                                     ? SprayDataset::kTransfer
                                     : requested_dataset;
    std::string dataset_name;
    if (!ReadOptionalString(root, "dataset", SprayDatasetName(dataset), dataset_name, error)) {
        return false;
    }
    if (dataset_name != SprayDatasetName(dataset)) {
        AssignErrorView(error, kDatasetMismatch);
        return false;
    }
    out.dataset = dataset;
    const JsonValue* scenarios = root.FindMember("scenarios");
    if (scenarios == nullptr || scenarios->type != JsonType::Array || scenarios->items.empty()) {
        AssignErrorView(error, kNoScenarios);
        return false;
    }
    out.scenarios.reserve(scenarios->items.size());
    std::unordered_set<std::string> seen_ids;
    seen_ids.reserve(scenarios->items.size());
    for (const JsonValue& item : scenarios->items) {
        SprayScenario scenario;
        if (!ReadScenario(item, dataset, scenario, seen_ids, error)) {
            return false;
        }
        out.scenarios.push_back(std::move(scenario));
    }
    return true;
}

}  // namespace

bool ParseSprayScenarioJson(const JsonValue& root, std::string_view requested_map,
                            SprayScenarioFile& out, std::string& error,
                            SprayDataset requested_dataset) noexcept {
    error.clear();
    try {
        out = SprayScenarioFile{};
        if (ReadFile(root, requested_map, out, error, requested_dataset)) {
            return true;
        }
    } catch (...) {
        AssignErrorView(error, kUnexpected);
    }
    try {
        out = SprayScenarioFile{};
    } catch (...) {
        // Only the default strings can fail here; the scenarios are gone already.
    }
    return false;
}

bool ParseSprayScenarioFile(std::string_view text, std::string_view requested_map,
                            SprayScenarioFile& out, std::string& error,
                            SprayDataset requested_dataset) noexcept {
    error.clear();
    try {
        out = SprayScenarioFile{};
        JsonValue root;
        if (!JsonValue::Parse(text, root, error)) {
            out = SprayScenarioFile{};
            return false;
        }
        return ParseSprayScenarioJson(root, requested_map, out, error, requested_dataset);
    } catch (...) {
        AssignErrorView(error, kUnexpected);
    }
    try {
        out = SprayScenarioFile{};
    } catch (...) {
    }
    return false;
}

}  // namespace vorelix::content
