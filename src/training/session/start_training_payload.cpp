/*
 * Turns "start-training" JSON into a StartTrainingPayload and writes the published form back out.
 * On the way in, Parse calls Read, which has ReadInto fill a scratch payload through the member
 * readers; the first refusal is recorded in one JsonFieldReader shared by the whole parse, and the
 * target changes only on success. On the way out, BuildPublishedPayload lays a session's view over
 * the accepted payload and WriteJson emits it through the append helpers, which tell from the last
 * character written whether a comma is due. Map-name comparison and refusal-text mapping stand
 * apart from both paths and keep no state.
 */
#include "training/session/start_training_payload.h"
#include "runtime/text_trim.h"

#include <algorithm>
#include <new>
#include <utility>

#include "json/json_field_reader.h"
#include "json/json_scanner.h"
#include "json/json_writer.h"
#include "runtime/assign_error.h"

namespace vorelix::training {
namespace {

using json::JsonFieldReader;
using json::JsonFieldState;
using json::JsonScanner;

// The trailing space matters: the pieces of a sentence are joined as they are, so "property '"
// follows it directly.
constexpr std::string_view kPrefix = "start-training ";
constexpr std::string_view kParsingFailed = "start-training payload parsing failed.";

// The C locale's white space: space, TAB, LF, VT, FF, CR.
bool IsCSpace(char c) noexcept {
    // TAB to CR is the unbroken range 9 to 13. The test ignores the process locale, and bytes of
    // 128 and above never match, whether char is signed or not.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Returns a view into the caller's storage, so that storage must outlive the result; text of white
// space alone gives an empty view.
std::string_view TrimCSpace(std::string_view text) noexcept {
    while (!text.empty() && IsCSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsCSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsPayloadAsciiLetter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

bool IsModuleName(std::string_view module) noexcept {
    if (module.empty() || module.size() > 64) {
        return false;
    }
    return std::all_of(module.begin(), module.end(), [](char c) {
        return IsPayloadAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '-';
    });
}

// A slash may separate parts but not begin or end the name. Dots and backslashes are refused, so
// "maps/de_dust2" passes while "de_dust2.bsp" does not, although CanonicalMapName accepts both.
bool IsMapName(std::string_view map) noexcept {
    if (map.empty() || map.size() > 128 || map.front() == '/' || map.back() == '/') {
        return false;
    }
    return std::all_of(map.begin(), map.end(), [](char c) {
        return IsPayloadAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '-' || c == '/';
    });
}

// Letters and hyphens only: "pt-BR" passes, while "zh_CN" and "es-419" fail on the underscore and
// the digits.
bool IsLocaleText(std::string_view locale) noexcept {
    if (locale.empty() || locale.size() > 16) {
        return false;
    }
    return std::all_of(locale.begin(), locale.end(),
                       [](char c) { return IsPayloadAsciiLetter(c) || c == '-'; });
}

bool IsBoundedText(std::string_view text) noexcept {
    if (text.empty() || text.size() > 256) {
        return false;
    }
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast, a signed char would make UTF-8 bytes of 128 and above negative, so the
        // "below 32" test would refuse all non-ASCII text.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127;
    });
}

bool IsSprayModeName(std::string_view mode) noexcept {
    return std::find(kSprayModeNames.begin(), kSprayModeNames.end(), mode) != kSprayModeNames.end();
}

bool FailProperty(JsonFieldReader& reader, std::string_view key, std::string_view what) noexcept {
    return reader.FailJoinedAt(key, kPrefix, "property '", key, "' ", what);
}

// The last character decides the comma: after "{" none is due, after a finished value one is. A
// string value ending in "{" does not mislead it, because its closing quote comes last.
void AppendKey(std::string& out, std::string_view key) {
    if (out.empty() || out.back() != '{') {
        out.push_back(',');
    }
    out.push_back('"');
    json::AppendJsonEscaped(out, key);
    out.append("\":");
}

void AppendJsonBoolField(std::string& out, std::string_view key, bool value) {
    AppendKey(out, key);
    out.append(value ? "true" : "false");
}

// An absent member is left out rather than written as null; the readers here treat the two alike.
void AppendOptional(std::string& out, std::string_view key,
                    const std::optional<std::string>& value) {
    if (value) {
        AppendJsonStringField(out, key, *value);
    }
}

void AppendOptional(std::string& out, std::string_view key,
                    const std::optional<std::int64_t>& value) {
    if (value) {
        AppendJsonIntegerField(out, key, *value);
    }
}

void AppendOptional(std::string& out, std::string_view key, const std::optional<bool>& value) {
    // Tests presence, not the flag itself, so a present false is still written.
    if (value) {
        AppendJsonBoolField(out, key, *value);
    }
}

// Fills `payload` as it goes and may leave it half filled on failure, which is why Read hands it a
// scratch object.
bool ReadInto(std::string_view raw, StartTrainingPayload& payload, JsonFieldReader& reader) {
    const std::string_view text = TrimCSpace(raw);
    // Only the outer braces are checked here; each member is then looked up in the whole text by
    // its key.
    if (text.empty() || text.front() != '{' || text.back() != '}') {
        return reader.Fail("start-training payload must be a JSON object.");
    }
    // Both required members are read before either is checked, so a missing map is reported ahead
    // of a malformed module name.
    if (!StartTrainingPayload::ReadRequiredString(text, "module", payload.module, reader) ||
        !StartTrainingPayload::ReadRequiredString(text, "map", payload.map, reader)) {
        return false;
    }
    if (!IsModuleName(payload.module)) {
        return reader.FailAt("module",
                             "start-training module contains unsupported characters or length.");
    }
    if (!IsMapName(payload.map)) {
        return reader.FailAt("map",
                             "start-training map contains unsupported characters or length.");
    }

    // Not read through ReadOptionalString, since a missing or null locale must keep the payload's
    // default "en". An empty string is not treated as missing: it fails IsLocaleText.
    std::string locale;
    switch (JsonScanner::GetOptionalString(text, "locale", locale)) {
        case JsonFieldState::Missing:
        case JsonFieldState::Null:
            break;
        case JsonFieldState::Valid:
            if (!IsLocaleText(locale)) {
                return reader.FailAt("locale", "start-training locale is invalid.");
            }
            payload.locale = std::move(locale);
            break;
        case JsonFieldState::Invalid:
            return reader.FailAt("locale", "start-training locale must be a string or null.");
    }

    // Held apart from the payload until it is known whether playerRule was given. Its range is
    // checked either way, so a bad difficulty refuses the payload even beside a good playerRule.
    std::optional<std::int64_t> difficulty;
    // The chain stops at the first failing reader, so its order decides which member is reported
    // when several are bad.
    if (!StartTrainingPayload::ReadOptionalString(text, "source", payload.source, reader) ||
        !StartTrainingPayload::ReadOptionalString(text, "scenarioSource", payload.scenarioSource,
                                                  reader) ||
        !StartTrainingPayload::ReadOptionalString(text, "targetId", payload.targetId, reader) ||
        !StartTrainingPayload::ReadOptionalString(text, "matchMapId", payload.matchMapId, reader) ||
        !StartTrainingPayload::ReadOptionalBool(text, "bookmarked", payload.bookmarked, reader) ||
        !StartTrainingPayload::ReadIntegerInRange(text, "round", 1, 1000, payload.round, reader) ||
        !StartTrainingPayload::ReadOptionalString(text, "sprayMode", payload.sprayMode, reader) ||
        !StartTrainingPayload::ReadIntegerInRange(text, "trainingMode", 0, 1, payload.trainingMode,
                                                  reader) ||
        !StartTrainingPayload::ReadIntegerInRange(text, "playerRule", 0, 5, payload.playerRule,
                                                  reader) ||
        !StartTrainingPayload::ReadIntegerInRange(text, "difficulty", 0, 5, difficulty, reader) ||
        !StartTrainingPayload::ReadIntegerInRange(text, "botAiDifficulty", 0, 3,
                                                  payload.botAiDifficulty, reader) ||
        !StartTrainingPayload::ReadIntegerInRange(text, "botWeapon", 0, 18, payload.botWeapon,
                                                  reader) ||
        !StartTrainingPayload::ReadOptionalBool(text, "autoPractice", payload.autoPractice,
                                                reader)) {
        return false;
    }
    // A spray mode sent with another module is refused, not ignored: "normal" passes with
    // "SprayControl" and fails with "Prefire". The module name was already read above, which this
    // test relies on.
    if (payload.sprayMode &&
        (payload.module != "SprayControl" || !IsSprayModeName(*payload.sprayMode))) {
        return reader.FailAt("sprayMode", "start-training sprayMode is invalid for this module.");
    }
    if (payload.scenarioSource && *payload.scenarioSource != "official" &&
        *payload.scenarioSource != "local") {
        return reader.FailAt("scenarioSource",
                             "start-training scenarioSource must be official or local.");
    }
    // Read after the cross-checks, so a bad sprayMode or scenarioSource is reported before a bad
    // scenarioId.
    if (!StartTrainingPayload::ReadOptionalString(text, "scenarioId", payload.scenarioId, reader)) {
        return false;
    }
    // A given playerRule always wins over its older name.
    if (!payload.playerRule && difficulty) {
        // The test is for presence, so playerRule 0 counts as given: difficulty 4 alone gives 4,
        // but beside playerRule 0 the result stays 0.
        payload.playerRule = difficulty;
    }
    return true;
}

}  // namespace

runtime::Status StartTrainingPayload::Read(std::string_view text,
                                           StartTrainingPayload& target) noexcept {
    JsonFieldReader reader;
    bool out_of_memory = false;
    try {
        StartTrainingPayload parsed;
        if (ReadInto(text, parsed, reader)) {
            // The single point where the caller's object changes; by now every check has passed,
            // so a refusal leaves the old payload whole.
            target = std::move(parsed);
        } else {
            // A refusal without its sentence: memory ran out while it was written.
            out_of_memory = reader.Status().Message().empty();
        }
    } catch (const std::bad_alloc&) {
        // Must be caught here: the function is noexcept, so an escaping std::bad_alloc would end
        // the process.
        out_of_memory = true;
    }
    // Both ways of running out of memory, the exception and the refusal without a sentence, meet
    // here and give the same internal failure, so callers can tell it from bad input.
    if (out_of_memory) {
        reader.Fail(kParsingFailed, runtime::StatusKind::kInternal);
    }
    return reader.TakeStatus();
}

bool StartTrainingPayload::Parse(std::string_view text, StartTrainingPayload& target,
                                 std::string& error) {
    const runtime::Status status = Read(text, target);
    runtime::AssignErrorView(error, status.Message());
    return status.IsOk();
}

bool StartTrainingPayload::ReadRequiredString(std::string_view text, std::string_view key,
                                              std::string& out, json::JsonFieldReader& reader) {
    // One sentence covers four cases: missing, null, not a string, and the valid but empty string.
    if (JsonScanner::GetOptionalString(text, key, out) != JsonFieldState::Valid || out.empty()) {
        return reader.FailJoinedAt(key, kPrefix, "requires string property '", key, "'.");
    }
    return true;
}

bool StartTrainingPayload::ReadOptionalString(std::string_view text, std::string_view key,
                                              std::optional<std::string>& out,
                                              json::JsonFieldReader& reader) {
    // Scanned into a local first, so `out` receives the text only after the bounds check has
    // passed.
    std::string value;
    switch (JsonScanner::GetOptionalString(text, key, value)) {
        case JsonFieldState::Missing:
        case JsonFieldState::Null:
            out.reset();
            return true;
        case JsonFieldState::Valid:
            // An empty string fails this check and is refused; it is not read as absent. Text that
            // is too long or holds control characters breaks out to the same sentence as a wrong
            // type.
            if (IsBoundedText(value)) {
                out = std::move(value);
                return true;
            }
            break;
        case JsonFieldState::Invalid:
            break;
    }
    return FailProperty(reader, key, "must be a bounded non-empty string or null.");
}

bool StartTrainingPayload::ReadIntegerInRange(std::string_view text, std::string_view key,
                                              std::int64_t lower, std::int64_t upper,
                                              std::optional<std::int64_t>& out,
                                              json::JsonFieldReader& reader) {
    std::int64_t value = 0;
    switch (JsonScanner::GetOptionalInteger(text, key, value)) {
        case JsonFieldState::Missing:
        case JsonFieldState::Null:
            out.reset();
            return true;
        case JsonFieldState::Valid:
            // Both bounds are inclusive: with 1 to 1000, the values 1 and 1000 pass, 0 and 1001
            // fail. A value that is no integer gets the same range sentence.
            if (value >= lower && value <= upper) {
                out = value;
                return true;
            }
            break;
        case JsonFieldState::Invalid:
            break;
    }
    return FailProperty(reader, key, "is outside its supported range.");
}

bool StartTrainingPayload::ReadOptionalBool(std::string_view text, std::string_view key,
                                            std::optional<bool>& out,
                                            json::JsonFieldReader& reader) {
    bool value = false;
    switch (JsonScanner::GetOptionalBool(text, key, value)) {
        case JsonFieldState::Missing:
        case JsonFieldState::Null:
            out.reset();
            return true;
        case JsonFieldState::Valid:
            // A given false is stored as present, which keeps it distinct from a member that was
            // not sent.
            out = value;
            return true;
        case JsonFieldState::Invalid:
            break;
    }
    return FailProperty(reader, key, "must be a boolean or null.");
}

// Escaping the value keeps quotes and control characters inside it from breaking the object; the
// surrounding quotes are added here, not by the escaper.
void AppendJsonStringField(std::string& out, std::string_view key, std::string_view value) {
    AppendKey(out, key);
    out.push_back('"');
    json::AppendJsonEscaped(out, value);
    out.push_back('"');
}

void AppendJsonIntegerField(std::string& out, std::string_view key, std::int64_t value) {
    AppendKey(out, key);
    out.append(std::to_string(value));
}

void WriteBotStatusJson(std::string& out, const std::optional<TrainingBotStatus>& botStatus) {
    if (!botStatus) {
        return;
    }
    const TrainingBotStatus& s = *botStatus;
    // Built in its own string because whether there is anything to write is known only after all
    // the members have been tried.
    std::string object = "{";
    AppendOptional(object, "desiredCount", s.desiredCount);
    AppendOptional(object, "preparedCount", s.preparedCount);
    AppendOptional(object, "managedCount", s.managedCount);
    AppendOptional(object, "readyCount", s.readyCount);
    AppendOptional(object, "killedCount", s.killedCount);
    AppendOptional(object, "atPeekCount", s.atPeekCount);
    AppendOptional(object, "movingCount", s.movingCount);
    AppendOptional(object, "shootGateBindings", s.shootGateBindings);
    AppendOptional(object, "shootPendingCount", s.shootPendingCount);
    AppendOptional(object, "shootUnlockedCount", s.shootUnlockedCount);
    AppendOptional(object, "provisionPending", s.provisionPending);
    AppendOptional(object, "aiRefreshPending", s.aiRefreshPending);
    AppendOptional(object, "restartOnNextPlayerSpawn", s.restartOnNextPlayerSpawn);
    AppendOptional(object, "autoScenarioSelectionEnabled", s.autoScenarioSelectionEnabled);
    AppendOptional(object, "autoScenarioRemainingCount", s.autoScenarioRemainingCount);
    // A length of 1 means that just the opening brace is there, so no empty object is written.
    if (object.size() == 1) {
        return;  // no member present
    }
    object.push_back('}');
    // The comma is fixed, unlike in AppendKey, so `out` must already hold a member; WriteJson
    // meets this by writing "module" first. With killedCount 3 alone this appends
    // ,"botStatus":{"killedCount":3}.
    out.append(",\"botStatus\":").append(object);
}

std::string StartTrainingPayload::WriteJson(const StartTrainingPayload& payload) {
    std::string out = "{";
    AppendJsonStringField(out, "module", payload.module);
    AppendJsonStringField(out, "map", payload.map);
    // The first three members are written even when empty; those after them depend on presence. A
    // payload with just round 3 set besides these ends in "round":3}.
    AppendJsonStringField(out, "locale", payload.locale);
    AppendOptional(out, "source", payload.source);
    AppendOptional(out, "targetId", payload.targetId);
    AppendOptional(out, "matchMapId", payload.matchMapId);
    AppendOptional(out, "bookmarked", payload.bookmarked);
    AppendOptional(out, "round", payload.round);
    AppendOptional(out, "trainingMode", payload.trainingMode);
    AppendOptional(out, "sprayMode", payload.sprayMode);
    AppendOptional(out, "playerRule", payload.playerRule);
    AppendOptional(out, "botAiDifficulty", payload.botAiDifficulty);
    AppendOptional(out, "botWeapon", payload.botWeapon);
    AppendOptional(out, "autoPractice", payload.autoPractice);
    AppendOptional(out, "scenarioId", payload.scenarioId);
    AppendOptional(out, "scenarioName", payload.scenarioName);
    AppendOptional(out, "scenarioNumber", payload.scenarioNumber);
    AppendOptional(out, "scenarioCount", payload.scenarioCount);
    AppendOptional(out, "flowState", payload.flowState);
    AppendOptional(out, "playerName", payload.playerName);
    WriteBotStatusJson(out, payload.botStatus);
    out.push_back('}');
    return out;
}

StartTrainingPayload BuildPublishedPayload(const StartTrainingPayload& accepted,
                                           const TrainingSessionView& view) {
    // Starting from a copy keeps the settings the view does not carry, such as source, round and
    // botWeapon, as well as any botStatus already there.
    StartTrainingPayload published = accepted;
    published.module = view.module;
    if (!view.map.empty()) {
        published.map = view.map;
    }
    if (published.locale.empty()) {
        published.locale = "en";
    }
    // Overwritten without a test, so the result has this member even when the accepted payload had
    // none; a view left at its default publishes 0.
    published.botAiDifficulty = view.botAiDifficulty;
    if (!view.scenarioId.empty()) {
        published.targetId = std::string(view.scenarioId);
        // The id is copied into owned strings, as the view's texts may not outlive the call.
        // Without a scenario the accepted scenarioId is cleared, so an old one is not published as
        // current.
        published.scenarioId = std::string(view.scenarioId);
    } else {
        published.scenarioId.reset();
    }
    const auto text_or_none = [](std::string_view text) {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    // An empty view text clears the accepted name instead of keeping it, unlike the map above.
    published.scenarioName = text_or_none(view.scenarioName);
    // Index 0 is published as 1 and -1 as none. Widening to 64 bits before adding 1 keeps the
    // largest 32-bit index from overflowing.
    published.scenarioNumber =
        view.scenarioIndex >= 0 ? std::optional<std::int64_t>(std::int64_t{view.scenarioIndex} + 1)
                                : std::nullopt;
    published.scenarioCount =
        view.scenarioCount != 0
            ? std::optional<std::int64_t>(static_cast<std::int64_t>(view.scenarioCount))
            : std::nullopt;
    // Set even when the view's text is empty, in which case WriteJson writes an empty string.
    published.flowState = std::string(view.flowState);
    published.playerName = text_or_none(view.playerName);
    return published;
}

// The order of steps matters: trimming first lets the suffix test see the real end, and turning
// backslashes round first lets one search find the last separator. For example, "
// maps\DE_Mirage.BSP " becomes "DE_Mirage.BSP", then "DE_Mirage", then "de_mirage".
std::string CanonicalMapName(std::string_view map) {
    std::string text(TrimCSpace(map));
    std::replace(text.begin(), text.end(), '\\', '/');
    if (const std::size_t slash = text.rfind('/'); slash != std::string::npos) {
        text.erase(0, slash + 1);
    }
    // Longer than 4 means something is left once the suffix goes; a bare ".bsp" is kept as a name.
    if (text.size() > 4) {
        const std::string_view tail = std::string_view(text).substr(text.size() - 4);
        if (tail[0] == '.' && runtime::AsciiLower(tail[1]) == 'b' &&
            runtime::AsciiLower(tail[2]) == 's' && runtime::AsciiLower(tail[3]) == 'p') {
            text.resize(text.size() - 4);
        }
    }
    // The Nades module's map-name rule: spaces trimmed, lower case, "de_" unless prefixed.
    const std::size_t first = text.find_first_not_of(' ');
    // Removing the folder and suffix can leave nothing or expose new spaces: "maps/" ends here as
    // empty, while "maps/ dust2 .bsp" still needs the second trim below to give "de_dust2".
    if (first == std::string::npos) {
        return {};
    }
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    std::transform(text.begin(), text.end(), text.begin(), runtime::AsciiLower);
    // The size test keeps the three index reads in range and asks for a character after the
    // prefix. "cs_office" counts as prefixed; "aim_map" does not, as its third character is a
    // letter, and becomes "de_aim_map".
    const bool prefixed = text.size() >= 4 && IsPayloadAsciiLetter(text[0]) &&
                          IsPayloadAsciiLetter(text[1]) && text[2] == '_';
    if (!prefixed) {
        text.insert(0, "de_");
    }
    return text;
}

// "Mirage" and "maps/de_mirage.bsp" match. Two blank names also match, since both canonical texts
// are empty.
bool MapNamesMatch(std::string_view a, std::string_view b) {
    return CanonicalMapName(a) == CanonicalMapName(b);
}

// Works by comparing whole sentences, so a module that rewords its refusal falls through to the
// general code until the text here is changed with it.
std::string_view ScenarioDataMissingMessage(std::string_view refusal) noexcept {
    constexpr std::string_view kMissing = "TRAINING_MAP_DATA_MISSING";
    // Has no full stop because it is matched as a prefix: whatever follows "this map" is accepted,
    // while the other sentences must match to the last character.
    constexpr std::string_view kSprayPrefix = "No embedded Spray scenario data exists for this map";
    // Pins the length so that an edit which lengthens or shortens the prefix stops the build.
    static_assert(kSprayPrefix.size() == 51);
    // Prefire's own refusal belongs here too: without it a Prefire start on a map without data
    // is a generic failure and the player never sees the no-map-data notice.
    if (refusal == "No embedded Sniper scenario data exists for this map." ||
        refusal == "Sniper scenario collection is empty." ||
        refusal == "SprayControl scenario collection is empty." ||
        refusal == "No embedded Prefire practice data exists for this map." ||
        refusal.starts_with(kSprayPrefix)) {
        return kMissing;
    }
    return "TRAINING_START_FAILED";
}

}  // namespace vorelix::training
