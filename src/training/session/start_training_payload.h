#pragma once
// What a training session is started from: `StartTrainingPayload`, the module, the map, the
// locale and the optional settings. The desktop application sends it as "start-training"
// (read by Parse); the modules enrich their own copy and it goes back as "training-started"
// (written by WriteJson). Also the map-name comparison the coordinator uses and the mapping of
// a module's refusal text to an error code.
//
// Members are read from the raw text with `json::JsonScanner` by exact key: the order of the
// members does not matter and other keys are ignored. Pure functions of their inputs; they run
// on the game thread in this system.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_field_reader.h"
#include "runtime/status.h"

namespace vorelix::training {

// The bot counters and flags of a running session; every member optional, written in this
// order under these names.
struct TrainingBotStatus {
    std::optional<std::int64_t> desiredCount;
    std::optional<std::int64_t> preparedCount;
    std::optional<std::int64_t> managedCount;
    std::optional<std::int64_t> readyCount;
    std::optional<std::int64_t> killedCount;
    std::optional<std::int64_t> atPeekCount;
    std::optional<std::int64_t> movingCount;
    std::optional<std::int64_t> shootGateBindings;
    std::optional<std::int64_t> shootPendingCount;
    std::optional<std::int64_t> shootUnlockedCount;
    std::optional<bool> provisionPending;
    std::optional<bool> aiRefreshPending;
    std::optional<bool> restartOnNextPlayerSpawn;
    std::optional<bool> autoScenarioSelectionEnabled;
    std::optional<std::int64_t> autoScenarioRemainingCount;

    friend bool operator==(const TrainingBotStatus&, const TrainingBotStatus&) = default;
};

// The spray mode names "sprayMode" accepts (with module "SprayControl" only), byte for byte.
inline constexpr std::array<std::string_view, 6> kSprayModeNames = {
    "novice", "beginner", "normal", "advanced", "expert", "transfer",
};

// A plain value; copy and move are member-wise (a moved-from payload keeps empty texts).
class StartTrainingPayload {
  public:
    // Read by Parse (the JSON key is the member's name; "playerRule" also from "difficulty").
    std::string module;  // required
    std::string map;     // required
    std::string locale = "en";
    std::optional<std::string> source;
    std::optional<std::string> scenarioSource;  // "official" or "local"; never written
    std::optional<std::string> targetId;
    std::optional<std::string> matchMapId;
    std::optional<bool> bookmarked;
    std::optional<std::int64_t> round;            // 1..1000
    std::optional<std::int64_t> trainingMode;     // 0..1
    std::optional<std::string> sprayMode;         // one of kSprayModeNames
    std::optional<std::int64_t> playerRule;       // 0..5
    std::optional<std::int64_t> botAiDifficulty;  // 0..3
    std::optional<std::int64_t> botWeapon;        // 0..18
    std::optional<bool> autoPractice;
    std::optional<std::string> scenarioId;
    // Filled by code: the modules before they publish "training-started" again.
    std::optional<std::string> scenarioName;
    std::optional<std::int64_t> scenarioNumber;
    std::optional<std::int64_t> scenarioCount;
    std::optional<std::string> flowState;
    std::optional<std::string> playerName;
    std::optional<TrainingBotStatus> botStatus;
    // Set by the scene editor when it tries a scene; never written.
    bool editorPreview = false;
    std::filesystem::path editorSceneDirectory;

    friend bool operator==(const StartTrainingPayload&, const StartTrainingPayload&) = default;

    // Parses the raw "start-training" payload. True: `target` is replaced whole and `error` is
    // emptied. False: `target` is unchanged and `error` holds one sentence, e.g.
    // "start-training payload must be a JSON object." or "start-training property 'round' is
    // outside its supported range."; running out of memory gives "start-training payload
    // parsing failed.". Stops at the first failure.
    static bool Parse(std::string_view text, StartTrainingPayload& target, std::string& error);
    // As Parse, with the refusal as a status: its message is Parse's sentence, its field the
    // member the sentence concerns ("round"; none for a text that is no object, or when memory
    // ran out).
    static runtime::Status Read(std::string_view text, StartTrainingPayload& target) noexcept;

    // The JSON object text of "training-started": "module", "map", "locale", then the present
    // members in member order, then "botStatus"; no white space. `scenarioSource`, the
    // "difficulty" alias and the editor members are never written. Lets std::bad_alloc pass.
    static std::string WriteJson(const StartTrainingPayload& payload);

    // Parse's member readers: each reads `key` from `text` into `out` and returns false on a bad
    // value, its sentence recorded in `reader` at `key` (`out` then unspecified).
    // A non-empty JSON string; missing, null or anything else: "start-training requires string
    // property '<key>'.".
    static bool ReadRequiredString(std::string_view text, std::string_view key, std::string& out,
                                   json::JsonFieldReader& reader);
    // Missing or null: absent. Else a JSON string of 1 to 256 bytes with no byte below 32 or
    // equal to 127 (UTF-8 allowed).
    static bool ReadOptionalString(std::string_view text, std::string_view key,
                                   std::optional<std::string>& out, json::JsonFieldReader& reader);
    // Missing or null: absent. Else an integer within [lower, upper].
    static bool ReadIntegerInRange(std::string_view text, std::string_view key, std::int64_t lower,
                                   std::int64_t upper, std::optional<std::int64_t>& out,
                                   json::JsonFieldReader& reader);
    // Missing or null: absent. Else true or false.
    static bool ReadOptionalBool(std::string_view text, std::string_view key,
                                 std::optional<bool>& out, json::JsonFieldReader& reader);
};

// WriteJson's member writers. Each appends a comma (unless `out` ends with "{"), the quoted key,
// a colon and the value: a JSON string (escaped as every JSON text), a signed decimal number.
void AppendJsonStringField(std::string& out, std::string_view key, std::string_view value);
void AppendJsonIntegerField(std::string& out, std::string_view key, std::int64_t value);
// Appends ,"botStatus":{...} with the present members in member order; nothing when
// `botStatus` is absent or has no member present.
void WriteBotStatusJson(std::string& out, const std::optional<TrainingBotStatus>& botStatus);

// What a drill module shows the desk of its running session ("training-started" again).
struct TrainingSessionView {
    std::string_view module;
    std::string_view map;  // the module's map; empty keeps the accepted payload's
    std::int64_t botAiDifficulty = 0;
    std::string_view scenarioId;      // empty: no scenarioId, the accepted targetId kept
    std::string_view scenarioName;    // empty: none
    std::int32_t scenarioIndex = -1;  // negative: no scenarioNumber
    std::uint64_t scenarioCount = 0;  // 0: none
    std::string_view flowState;
    std::string_view playerName;  // empty: none
};

// The module's accepted payload with its session's view: module, map, locale ("en" when
// empty), botAiDifficulty, targetId and scenarioId (the scenario's id), scenarioName,
// scenarioNumber (index + 1), scenarioCount, flowState and playerName, each left out as the view
// says. The caller adds its botStatus. Lets std::bad_alloc pass.
StartTrainingPayload BuildPublishedPayload(const StartTrainingPayload& accepted,
                                           const TrainingSessionView& view);

// The canonical text of a map name: trimmed, "\" as "/", only the part after the last "/", a
// trailing ".bsp" (any case, on a text longer than 4) dropped, ASCII lower case, and "de_" in
// front unless it is empty or begins with two letters and "_". So maps\DE_Dust2.bsp gives
// de_dust2, mirage gives de_mirage, cs_office stays.
std::string CanonicalMapName(std::string_view map);

// True when the canonical texts of both names are equal.
bool MapNamesMatch(std::string_view a, std::string_view b);

// "TRAINING_MAP_DATA_MISSING" for a module's refusal text saying it has no scenario data for
// the map; "TRAINING_START_FAILED" for any other text.
std::string_view ScenarioDataMissingMessage(std::string_view refusal) noexcept;

}  // namespace vorelix::training
