/*
 * Turns an editor draft into the text of a scene file and reads the identity back out of such a
 * file. SerializeDraft checks the names and ids common to all formats, then hands over to one
 * writer per scene type. Each writer builds its text in a local string, moves it into the caller's
 * and parses it with the matching content reader, whose verdict is the result. The two JSON
 * writers share a head that leaves the scenario object open for them to finish. ReadDraftIdentity
 * goes the other way and accepts a file only when its id is well formed and its names agree.
 */
#include "dev/kit/editor_scene_file.h"

#include <utility>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "content/scenario/prefire_scene.h"
#include "content/scenario/sniper_scenario.h"
#include "content/scenario/spray_scenario.h"
#include "content/scenario/training_boundary_shape.h"
#include "dev/kit/editor_command.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "spray/shared/spray_mode_table.h"

namespace vorelix::dev {
namespace {

// Indexed by a nibble in FormatUuidV4; lower case because IsUuidV4Text refuses A to F.
constexpr std::string_view kEditorSceneFormatHex = "0123456789abcdef";
// The trailing blank belongs to the prefix: ReadDraftIdentity matches with starts_with and takes
// the rest of the line as the value. A line with nothing after the blank loses it to the trim and
// no longer matches.
constexpr std::string_view kEditorSceneFormatAuthoringLine = "# authoringId ";
constexpr std::string_view kEditorSceneFormatSceneNameLine = "# sceneName ";
constexpr std::string_view kEditorSceneFormatReplay = "replay";

constexpr bool EditorSceneFormatIsHexDigit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Plain ASCII ranges, so the locale has no influence and bytes of 0x80 and above fail.
constexpr bool EditorSceneFormatIsNameByte(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A display name as the Prefire reader's "sceneName" takes it: 1 to 64 characters of
// [A-Za-z0-9 #_-]. Held for every format, so that no name can break a line.
bool EditorSceneFormatIsDisplayName(std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxSceneFileName) {
        return false;
    }
    for (const char c : text) {
        if (!EditorSceneFormatIsNameByte(c) && c != ' ' && c != '#') {
            return false;
        }
    }
    return true;
}

// Strips blanks and control bytes at both ends, which also takes the "\r" of a file with CRLF line
// ends. Without the cast, bytes of 0x80 and above would be negative where char is signed and would
// be stripped too.
std::string_view EditorSceneFormatTrimLine(std::string_view line) noexcept {
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20) {
        line.remove_prefix(1);
    }
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) {
        line.remove_suffix(1);
    }
    return line;
}

// Returns false so that a check can set its sentence and leave in one return statement.
bool EditorSceneFormatFail(const EditorTextSource& texts, const EditorText& message,
                           std::span<const std::string_view> arguments, std::string& error) {
    error = texts(message, arguments);
    return false;
}

bool EditorSceneFormatFail(const EditorTextSource& texts, const EditorText& message,
                           std::string& error) {
    return EditorSceneFormatFail(texts, message, {}, error);
}

// The origin goes with the draft's own authoring id only: a copy saved under a new id is a new
// scene. An origin that the editor's own loader would refuse is left out rather than written.
bool EditorSceneFormatWritesOrigin(const DraftState& draft, std::string_view authoringId) noexcept {
    return authoringId == draft.authoringId && !draft.originId.empty() &&
           IsOfficialSceneIdText(draft.originId) && draft.originName.size() <= kMaxOriginNameBytes;
}

// The origin name on one Prefire line: every control byte becomes a blank, so that a name can
// never end the line and start a data line of its own.
std::string EditorSceneFormatCommentText(std::string_view text) {
    // One byte is swapped for one blank, so the length stays within the limit already checked and
    // multi-byte UTF-8 characters survive. "A\nB" becomes "A B".
    std::string line(text);
    for (char& c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return line;
}

// Appends the bare word without quotes, since it serves both the Prefire comment line and the JSON
// head, where the caller adds the quotes.
void EditorSceneFormatAppendBotModel(std::string& out, std::uint8_t team) {
    out += training::TrainingTeamName(static_cast<training::TrainingTeam>(team));
}

// ---- JSON pieces -------------------------------------------------------------------------------
void EditorSceneFormatString(std::string& out, std::string_view text) {
    out.push_back('"');
    json::AppendJsonEscaped(out, text);
    out.push_back('"');
}

// `,"key":` (the comma left out for the first member of an object or array).
void EditorSceneFormatKey(std::string& out, std::string_view key, bool first = false) {
    // `first` must be true only for the member right after an opening brace; a wrong value leaves
    // a stray comma or drops a needed one.
    if (!first) {
        out.push_back(',');
    }
    EditorSceneFormatString(out, key);
    out.push_back(':');
}

// For string values only, as the value is quoted and escaped: key "mode" with value "a" gives
// `,"mode":"a"`.
void EditorSceneFormatMember(std::string& out, std::string_view key, std::string_view value,
                             bool first = false) {
    EditorSceneFormatKey(out, key, first);
    EditorSceneFormatString(out, value);
}

// Starts with a comma, so the object must already hold a member; both callers have written the
// scenario's or the path's "id" by then. The keys are exactly those that IsPolygonBoundaryJson
// allows, so the two must change together.
void EditorSceneFormatBoundary(std::string& out, const std::vector<ScenePoint>& points) {
    EditorSceneFormatKey(out, "boundary");
    out += R"({"type":"polygon","points":[)";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        out += R"({"x":)";
        training::AppendJsonFloat(out, points[i].x);
        out += R"(,"y":)";
        training::AppendJsonFloat(out, points[i].y);
        out += R"(,"z":)";
        training::AppendJsonFloat(out, points[i].z);
        out.push_back('}');
    }
    out += "]}";
}

// ---- The three writers
// ---------------------------------------------------------------------------
bool EditorSceneFormatPrefire(const DraftState& draft, std::string_view fileName,
                              std::string_view displayName, std::string_view authoringId,
                              const EditorTextSource& texts, std::string& text,
                              std::string& error) {
    if (draft.prefireTargets.empty()) {
        return EditorSceneFormatFail(texts, kPrefireNeedsTargetText, error);
    }
    std::string out;
    // The first two lines carry no label and are known by their position: the bot count and spawn
    // ratio, then the player spawn. Nothing may be written ahead of them.
    out += std::to_string(draft.prefireBotCount);
    out.push_back(' ');
    training::AppendJsonFloat(out, draft.prefireSpawnRatio);
    out.push_back('\n');
    out += draft.playerSpawn;
    out.push_back('\n');
    out += kEditorSceneFormatAuthoringLine;
    out += authoringId;
    out.push_back('\n');
    if (EditorSceneFormatWritesOrigin(draft, authoringId)) {
        out += "# sourceSceneId ";
        out += draft.originId;
        out.push_back('\n');
        // Only the name needs its control bytes replaced; the id was already required to have none
        // by EditorSceneFormatWritesOrigin.
        out += "# sourceSceneName ";
        out += EditorSceneFormatCommentText(draft.originName);
        out.push_back('\n');
    }
    if (draft.botModel) {
        out += "# botModel ";
        EditorSceneFormatAppendBotModel(out, *draft.botModel);
        out.push_back('\n');
    }
    // Left out when both names are equal, because ReadDraftIdentity starts from the file name and
    // keeps it when no such line follows.
    if (displayName != fileName) {
        out += kEditorSceneFormatSceneNameLine;
        out += displayName;
        out.push_back('\n');
    }
    for (const std::string& target : draft.prefireTargets) {
        out += target;
        out.push_back('\n');
    }
    for (const ScenePoint& point : draft.guideLine) {
        training::AppendJsonFloat(out, point.x);
        out.push_back(' ');
        training::AppendJsonFloat(out, point.y);
        out.push_back(' ');
        training::AppendJsonFloat(out, point.z);
        out.push_back('\n');
    }
    // The reader checks the final text in `text` itself, and the parsed practice is thrown away.
    // When it refuses, `text` still holds the refused scene, so the caller has to go by the return
    // value.
    text = std::move(out);
    content::PreAimPractice practice;
    return content::ParsePrefireScene(fileName, text, practice, error);
}

// The root's members up to the scenario's "botModel", the scenario object left open.
void EditorSceneFormatJsonHead(const DraftState& draft, std::string_view fileName,
                               std::string_view displayName, std::string_view authoringId,
                               std::string& out) {
    // The first member is written by hand together with the brace, so that the members after it
    // can all take the default leading comma.
    out += R"({"version":1)";
    EditorSceneFormatMember(out, "module", SceneTypeModuleName(draft.sceneType));
    EditorSceneFormatMember(out, "map", draft.map);
    EditorSceneFormatMember(out, "authoringId", authoringId);
    // DraftSceneLocationOf uses the same name as the store key, so the file's content and its
    // place in the store agree.
    if (draft.sceneType == EditorSceneType::kSpray) {
        EditorSceneFormatMember(out, "dataset", DraftSprayDatasetName(draft));
    }
    if (EditorSceneFormatWritesOrigin(draft, authoringId)) {
        EditorSceneFormatKey(out, "origin");
        out.push_back('{');
        EditorSceneFormatMember(out, "id", draft.originId, true);
        EditorSceneFormatMember(out, "name", draft.originName);
        out.push_back('}');
    }
    EditorSceneFormatKey(out, "scenarios");
    // Opens the array and its single scenario, the count ReadDraftIdentity insists on. The "]}]}"
    // at the end of both writers closes, in this order, the bots or paths, the scenario, the
    // scenarios array and the root.
    out += "[{";
    EditorSceneFormatMember(out, "id", fileName, true);
    // This is the name ReadDraftIdentity reads back, and the file name has to be derivable from
    // it.
    EditorSceneFormatMember(out, "name", displayName);
    EditorSceneFormatMember(out, "playerSpawn", draft.playerSpawn);
    if (draft.botModel) {
        EditorSceneFormatKey(out, "botModel");
        out.push_back('"');
        EditorSceneFormatAppendBotModel(out, *draft.botModel);
        out.push_back('"');
    }
}

bool EditorSceneFormatSpray(const DraftState& draft, std::string_view fileName,
                            std::string_view displayName, std::string_view authoringId,
                            const EditorTextSource& texts, std::string& text, std::string& error) {
    // The dataset follows from the draft's mode and is used twice: for the count rule below and as
    // an argument of the reader at the end.
    const content::SprayDataset dataset =
        spray::FindSprayModeById(static_cast<spray::SprayMode>(draft.sprayModeId)).dataset;
    // Outside kTransfer the number of groups must match exactly; a transfer draft is only held to
    // the lower limit of two that follows.
    if (dataset != content::SprayDataset::kTransfer &&
        draft.sprayBots.size() != kSprayLimitedGroupCount) {
        // Kept in a named string because the argument list holds only a view of it, which has to
        // stay valid through the call.
        const std::string count = std::to_string(kSprayLimitedGroupCount);
        const std::string_view arguments[] = {count};
        return EditorSceneFormatFail(texts, kSprayExactCountText, arguments, error);
    }
    if (draft.sprayBots.size() < 2) {
        return EditorSceneFormatFail(texts, kSprayNeedsTwoBotsText, error);
    }
    // In a static mode the hide pose is neither demanded nor written, even when the draft still
    // holds one.
    const bool staticPeek = IsDraftSprayStaticMode(draft);
    std::string out;
    EditorSceneFormatJsonHead(draft, fileName, displayName, authoringId, out);
    if (!draft.playerSecondaryWeapon.empty()) {
        EditorSceneFormatMember(out, "playerSecondaryWeapon", draft.playerSecondaryWeapon);
    }
    EditorSceneFormatKey(out, "bots");
    out.push_back('[');
    bool firstBot = true;
    for (const DraftSprayBot& bot : draft.sprayBots) {
        // A replay stands in for the poses, so a bot with one needs none. Otherwise the peek pose
        // is required, and the hide pose too unless the mode is static: a bot with only a peek
        // pose passes in a static mode and ends the save in any other.
        if (bot.replay.empty() &&
            (bot.peekPosition.empty() || (!staticPeek && bot.hidePosition.empty()))) {
            return EditorSceneFormatFail(texts, kSprayBotNeedsPosesText, error);
        }
        if (!firstBot) {
            out.push_back(',');
        }
        firstBot = false;
        out.push_back('{');
        EditorSceneFormatMember(out, "id", bot.id, true);
        if (!bot.weapon.empty()) {
            EditorSceneFormatMember(out, "weapon", bot.weapon);
        }
        // Either the replay or the poses are written, never both; poses still held by a bot that
        // has a replay stay out of the file.
        if (!bot.replay.empty()) {
            EditorSceneFormatMember(out, "movement", kEditorSceneFormatReplay);
            EditorSceneFormatMember(out, "replay", bot.replay);
        } else {
            if (!staticPeek) {
                EditorSceneFormatMember(out, "hidePosition", bot.hidePosition);
            }
            EditorSceneFormatMember(out, "peekPosition", bot.peekPosition);
        }
        // Written for replay bots as well, unlike in the Sniper writer, where it goes only with
        // captured points.
        if (bot.crouching) {
            out += R"(,"crouching":true)";
        }
        out.push_back('}');
    }
    out += "]}]}\n";
    text = std::move(out);
    content::SprayScenarioFile document;
    return content::ParseSprayScenarioFile(text, draft.map, document, error, dataset);
}

bool EditorSceneFormatSniper(const DraftState& draft, std::string_view fileName,
                             std::string_view displayName, std::string_view authoringId,
                             const EditorTextSource& texts, std::string& text, std::string& error) {
    if (draft.sniperPaths.empty()) {
        return EditorSceneFormatFail(texts, kSniperNeedsPathText, error);
    }
    std::string out;
    EditorSceneFormatJsonHead(draft, fileName, displayName, authoringId, out);
    // This boundary belongs to the whole scenario; a path may carry one of its own, written inside
    // the path object below. An empty list leaves the member out.
    if (!draft.boundary.empty()) {
        EditorSceneFormatBoundary(out, draft.boundary);
    }
    EditorSceneFormatKey(out, "paths");
    out.push_back('[');
    bool firstPath = true;
    for (const DraftSniperPath& path : draft.sniperPaths) {
        // The movement word decides here, not the replay name as in Spray. Any other word makes it
        // a path of captured points, and a replay name it still holds is not written.
        const bool replay = path.movement == kEditorSceneFormatReplay;
        // Two or three points are needed, and the end must be captured as well: a path with two
        // points but no captured end is refused as unfinished.
        if (!replay && (!path.endCaptured || path.points.size() < 2 || path.points.size() > 3)) {
            return EditorSceneFormatFail(texts, kSniperPathNeedsPointsText, error);
        }
        // The word "replay" alone is not enough. The sentence names the path by its id, so that
        // the user can find it among several.
        if (replay && path.replay.empty()) {
            const std::string_view arguments[] = {path.id};
            return EditorSceneFormatFail(texts, kPathReplayMissingText, arguments, error);
        }
        if (!firstPath) {
            out.push_back(',');
        }
        firstPath = false;
        out.push_back('{');
        EditorSceneFormatMember(out, "id", path.id, true);
        // A path without a name takes its id, so the "name" member is present for each path.
        EditorSceneFormatMember(out, "name", path.name.empty() ? path.id : path.name);
        EditorSceneFormatMember(out, "mode", path.mode);
        if (!path.weapon.empty()) {
            EditorSceneFormatMember(out, "weapon", path.weapon);
        }
        if (!path.boundary.empty()) {
            EditorSceneFormatBoundary(out, path.boundary);
        }
        if (path.trace) {
            out += R"(,"trace":true)";
        }
        if (replay) {
            EditorSceneFormatMember(out, "movement", kEditorSceneFormatReplay);
            EditorSceneFormatMember(out, "replay", path.replay);
        } else {
            EditorSceneFormatKey(out, "points");
            out.push_back('[');
            for (std::size_t i = 0; i < path.points.size(); ++i) {
                if (i > 0) {
                    out.push_back(',');
                }
                // These points are texts and go out as JSON strings, unlike the boundary's points,
                // which are objects of x, y and z.
                EditorSceneFormatString(out, path.points[i]);
            }
            out.push_back(']');
            if (path.crouching) {
                out += R"(,"crouching":true)";
            }
        }
        out.push_back('}');
    }
    out += "]}]}\n";
    text = std::move(out);
    content::SniperScenarioFile document;
    return content::ParseSniperScenarioFile(text, draft.map, document, error);
}

}  // namespace

// ---- Identity rules
// ------------------------------------------------------------------------------
bool IsUuidV4Text(std::string_view text) noexcept {
    // With the length settled first, the position tests in the loop cover the complete text and a
    // shorter one cannot pass by ending early.
    if (text.size() != kUuidTextLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (i == 14) {
            if (c != '4') {
                return false;
            }
        } else if (i == 19) {
            // The four digits whose top two bits are 10, from 8 (1000) to b (1011): the variant
            // bits that FormatUuidV4 sets.
            if (c != '8' && c != '9' && c != 'a' && c != 'b') {
                return false;
            }
        } else if (!EditorSceneFormatIsHexDigit(c)) {
            return false;
        }
    }
    return true;
}

std::string FormatUuidV4(const std::array<std::uint8_t, 16>& bytes) {
    std::array<std::uint8_t, 16> value = bytes;
    // Keeps the low nibble and forces the high one to 4, so 0xFF becomes 0x4F. Byte 6 supplies
    // characters 14 and 15 of the text, and IsUuidV4Text looks for the "4" at 14.
    value[6] = static_cast<std::uint8_t>((value[6] & 0x0FU) | 0x40U);
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF and 0x00 becomes 0x80,
    // so character 19 falls between 8 and b.
    value[8] = static_cast<std::uint8_t>((value[8] & 0x3FU) | 0x80U);
    std::string text;
    text.reserve(kUuidTextLength);
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A dash ahead of these bytes lands at characters 8, 13, 18 and 23. Byte 4, for example,
        // follows four bytes of two digits each.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kEditorSceneFormatHex[value[i] >> 4U]);
        text.push_back(kEditorSceneFormatHex[value[i] & 0x0FU]);
    }
    return text;
}

// An empty text passes, so a caller that needs content has to test for that itself, as
// IsOfficialSceneIdText does.
bool IsControlFreeText(std::string_view text) noexcept {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

bool IsOfficialSceneIdText(std::string_view text) noexcept {
    return !text.empty() && text.size() <= kMaxOfficialSceneIdBytes && IsControlFreeText(text);
}

// Stricter than the display name rule: the blank and "#" are refused here.
bool IsSceneFileNameText(std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxSceneFileName) {
        return false;
    }
    for (const char c : text) {
        if (!EditorSceneFormatIsNameByte(c)) {
            return false;
        }
    }
    return true;
}

bool JsonObjectHasOnlyKeys(const json::JsonValue& value,
                           std::span<const std::string_view> keys) noexcept {
    if (value.type != json::JsonType::Object) {
        return false;
    }
    // Each member must match an allowed key, and no allowed key may be matched twice: the cost
    // stays members x keys even for a document of many members.
    constexpr std::size_t kInlineKeys = 16;
    // Up to 16 keys the marks sit on the stack and the check allocates nothing; only a longer key
    // list needs the vector.
    std::array<bool, kInlineKeys> seenInline{};
    std::vector<bool> seenMany;
    const bool inlineSeen = keys.size() <= kInlineKeys;
    if (!inlineSeen) {
        // An exception leaving a noexcept function would end the program, so a failed allocation
        // is answered as a refusal.
        try {
            seenMany.assign(keys.size(), false);
        } catch (...) {
            return false;
        }
    }
    for (const json::JsonMember& member : value.members) {
        const std::string_view key = member.key.view();
        // The size is one past the last valid index and so stands for "no match".
        std::size_t found = keys.size();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                found = i;
                break;
            }
        }
        if (found == keys.size()) {
            return false;
        }
        // The key was matched before. With the keys x, y and z, the object {"x":1,"x":2} fails at
        // its second member, since both give index 0.
        if (inlineSeen ? seenInline[found] : static_cast<bool>(seenMany[found])) {
            return false;
        }
        if (inlineSeen) {
            seenInline[found] = true;
        } else {
            seenMany[found] = true;
        }
    }
    return true;
}

// Lets callers pass a braced list. The span only borrows the list's array, which lives until the
// end of the calling expression, and nothing keeps it longer.
bool JsonObjectHasOnlyKeys(const json::JsonValue& value,
                           std::initializer_list<std::string_view> keys) noexcept {
    return JsonObjectHasOnlyKeys(value,
                                 std::span<const std::string_view>(keys.begin(), keys.size()));
}

bool IsPolygonBoundaryJson(const json::JsonValue& scenario) noexcept {
    if (scenario.type != json::JsonType::Object) {
        // True only says that there is no boundary to object to; whether the scenario has to be an
        // object is for the caller to check.
        return true;
    }
    const json::JsonValue* boundary = scenario.FindMember("boundary");
    if (boundary == nullptr || boundary->type == json::JsonType::Null) {
        return true;
    }
    if (!JsonObjectHasOnlyKeys(*boundary, {"type", "points"})) {
        return false;
    }
    // JsonObjectHasOnlyKeys limits the keys but requires none, so "points" needs its own test: an
    // empty boundary object comes this far and fails here. For the same reason a point without "z"
    // passes.
    const json::JsonValue* points = boundary->FindMember("points");
    if (points == nullptr || points->type != json::JsonType::Array) {
        return false;
    }
    for (const json::JsonValue& point : points->items) {
        if (!JsonObjectHasOnlyKeys(point, {"x", "y", "z"})) {
            return false;
        }
    }
    return true;
}

bool ReadDraftIdentity(std::string_view text, bool isPrefire, std::string_view fileName,
                       std::string& authoringId, std::string& sceneName) {
    // Both outputs are set before anything can fail, so even a text that does not parse leaves an
    // empty id and the file name as scene name.
    authoringId.clear();
    sceneName.assign(fileName);
    if (!isPrefire) {
        json::JsonValue root;
        std::string parseError;
        if (!json::JsonValue::Parse(text, root, parseError) ||
            root.type != json::JsonType::Object) {
            return false;
        }
        const json::JsonValue* id = root.FindMember("authoringId");
        const json::JsonValue* scenarios = root.FindMember("scenarios");
        if (id == nullptr || scenarios == nullptr || scenarios->type != json::JsonType::Array ||
            scenarios->items.size() != 1) {
            return false;
        }
        // A value that is not a string becomes an empty id, which the IsUuidV4Text test after the
        // branches refuses.
        authoringId.assign(id->AsString().value_or(std::string_view{}));
        // Without the member the file name stays as the scene name; a member that is not a string
        // empties it instead of falling back.
        if (const json::JsonValue* name = scenarios->items[0].FindMember("name")) {
            sceneName.assign(name->AsString().value_or(std::string_view{}));
        }
    } else {
        bool haveId = false;
        while (true) {
            // Takes one line per turn. On the last line `end` is npos, substr then yields the
            // whole rest, and the loop ends only after that line was handled, so a file without a
            // final line break is read completely.
            const std::size_t end = text.find('\n');
            const std::string_view line = EditorSceneFormatTrimLine(text.substr(0, end));
            if (line.starts_with(kEditorSceneFormatAuthoringLine)) {
                // Two id lines leave the identity undecided, so the id taken from the first is
                // dropped as well.
                if (haveId) {
                    authoringId.clear();
                    return false;
                }
                haveId = true;
                authoringId.assign(line.substr(kEditorSceneFormatAuthoringLine.size()));
            } else if (line.starts_with(kEditorSceneFormatSceneNameLine)) {
                sceneName.assign(line.substr(kEditorSceneFormatSceneNameLine.size()));
            }
            if (end == std::string_view::npos) {
                break;
            }
            // Moves only the local view past the line and its break; the caller's text is
            // untouched.
            text.remove_prefix(end + 1);
        }
    }
    if (!IsUuidV4Text(authoringId)) {
        return false;
    }
    std::string derivedFile;
    std::string derivedDisplay;
    // Ties the stated name to the file. A JSON scene whose file was renamed while its "name"
    // stayed still derives the old file name and is refused; a Prefire scene without a name line
    // is judged by its new file name alone.
    return ParseSceneReference(sceneName, derivedFile, derivedDisplay) && derivedFile == fileName &&
           derivedDisplay == sceneName;
}

// ---- The writer --------------------------------------------------------------------------------
bool SerializeDraft(const DraftState& draft, std::string_view fileName,
                    std::string_view displayName, std::string_view authoringId,
                    const EditorTextSource& texts, std::string& text, std::string& error) {
    // Emptied first, so that a check failing before a writer has moved its text in leaves nothing
    // from an earlier call.
    text.clear();
    // These rules come before the scene type is looked at and share one sentence: a draft with a
    // bad name and no type is told about the name first.
    if (!IsSceneFileNameText(fileName) || !EditorSceneFormatIsDisplayName(displayName) ||
        !IsUuidV4Text(authoringId) || !IsSceneFileNameText(draft.map) ||
        draft.playerSpawn.empty()) {
        return EditorSceneFormatFail(texts, kSceneNeedsSafeNameText, error);
    }
    switch (draft.sceneType) {
        case EditorSceneType::kPrefire:
            return EditorSceneFormatPrefire(draft, fileName, displayName, authoringId, texts, text,
                                            error);
        case EditorSceneType::kSpray:
            return EditorSceneFormatSpray(draft, fileName, displayName, authoringId, texts, text,
                                          error);
        case EditorSceneType::kSniper:
            return EditorSceneFormatSniper(draft, fileName, displayName, authoringId, texts, text,
                                           error);
        // Leaves the switch instead of returning, so kNone and a value outside the enumeration end
        // in the same refusal.
        case EditorSceneType::kNone:
            break;
    }
    return EditorSceneFormatFail(texts, kChooseSceneTypeText, error);
}

// The extension has to follow the format that SerializeDraft picks for the same scene type: plain
// lines for Prefire, JSON for Spray and Sniper.
DraftSceneLocation DraftSceneLocationOf(const DraftState& draft) noexcept {
    return DraftSceneLocation{SceneTypeName(draft.sceneType),
                              IsPrefireScene(draft.sceneType) ? ".txt" : ".json",
                              DraftSprayDatasetName(draft)};
}

}  // namespace vorelix::dev
