/*
 * Turns the text of a saved scene into a fresh editor draft and builds the text of the scene list.
 * LoadDraftFromScene fills a local draft with the request's values and the identity, then
 * branches: Prefire text goes to a line-based loader, while JSON is parsed, checked member by
 * member and handed to the Sniper or Spray loader. A refused step ends the load with false and an
 * EditorSceneLoadError, and the caller's draft is replaced only once the whole load has succeeded.
 * ListEntryText reads no more than a display name, and ListLines packs finished entries into
 * lines.
 */
#include "dev/kit/editor_scene_load.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "content/local_scene_store.h"
#include "content/scenario/prefire_scene.h"
#include "content/scenario/sniper_scenario.h"
#include "content/scenario/spray_dataset.h"
#include "content/scenario/spray_scenario.h"
#include "content/scenario/training_pose.h"
#include "dev/kit/editor_command.h"
#include "dev/kit/editor_pose.h"
#include "dev/kit/editor_scene_file.h"
#include "json/json_value.h"
#include "runtime/text_trim.h"

namespace vorelix::dev {
namespace {

constexpr std::string_view kEditorSceneLoadSetpos = "setpos";
// The trailing space is part of the match. Lines are trimmed before the comparison, so a prefix
// without a value has already lost that space and does not match; a match therefore carries at
// least one byte of value.
constexpr std::string_view kEditorSceneLoadSourceId = "# sourceSceneId ";
constexpr std::string_view kEditorSceneLoadSourceName = "# sourceSceneName ";
constexpr std::string_view kEditorSceneLoadListSeparator = ", ";

// These lists are the whole set of members a JSON scene may hold at each level. A member newly
// written by the editor must be added here too, or the editor refuses its own files.
constexpr std::string_view kEditorSceneLoadRootKeys[] = {
    "version", "module", "map", "authoringId", "origin", "scenarios", "dataset"};
constexpr std::string_view kEditorSceneLoadOriginKeys[] = {"id", "name"};
constexpr std::string_view kEditorSceneLoadSprayScenarioKeys[] = {
    "id", "name", "playerSpawn", "botModel", "playerSecondaryWeapon", "bots"};
constexpr std::string_view kEditorSceneLoadSniperScenarioKeys[] = {
    "id", "name", "playerSpawn", "botModel", "boundary", "paths"};
// Lists the members of replay bots and positioned bots together; which of them may stand side by
// side is decided in CheckEditorSceneJson.
constexpr std::string_view kEditorSceneLoadSprayBotKeys[] = {
    "id", "movement", "hidePosition", "peekPosition", "replay", "crouching", "weapon"};
constexpr std::string_view kEditorSceneLoadSniperPathKeys[] = {
    "id",     "name",  "mode",      "movement", "weapon",
    "replay", "trace", "crouching", "points",   "boundary"};

// Bytes 0 to 32 removed at both ends.
std::string_view EditorSceneLoadTrim(std::string_view text) noexcept {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, compare
    // as below 0x20 and be trimmed from a name.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    return text;
}

bool EditorSceneLoadStartsWithSetpos(std::string_view text) noexcept {
    // The size test is strict, so a bare "setpos" fails and "setpos 1" passes. It also runs before
    // the substr, and what follows the word is left to the pose parsing.
    return text.size() > kEditorSceneLoadSetpos.size() &&
           runtime::EqualsIgnoreCase(text.substr(0, kEditorSceneLoadSetpos.size()),
                                     kEditorSceneLoadSetpos);
}

// The lines of a text split at line feeds (a last empty piece included).
std::vector<std::string_view> EditorSceneLoadLines(std::string_view text) {
    // The pieces are views into the caller's text, which must outlive them. Empty lines are kept,
    // so "a\n\nb" gives "a", "" and "b"; the Prefire loader finds the start pose by its index and
    // depends on that. A carriage return stays on its piece until it is trimmed.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The result is always false, so a caller can record the reason and leave in one return statement.
bool EditorSceneLoadFail(EditorSceneLoadError& error, const EditorText& text,
                         std::string argument = {}) {
    error.text = text;
    error.argument = std::move(argument);
    return false;
}
bool EditorSceneLoadUnsupported(EditorSceneLoadError& error) {
    return EditorSceneLoadFail(error, kLoadUnsupportedText);
}
bool EditorSceneLoadMismatch(EditorSceneLoadError& error) {
    return EditorSceneLoadFail(error, kLoadMismatchText);
}
bool EditorSceneLoadOutside(EditorSceneLoadError& error, std::string text) {
    return EditorSceneLoadFail(error, EditorText{}, std::move(text));
}

std::vector<ScenePoint> EditorSceneLoadPoints(const training::TrainingPointList& points) {
    std::vector<ScenePoint> out;
    out.reserve(points.size());
    for (const training::TrainingPoint& point : points) {
        out.push_back(ScenePoint{point.x, point.y, point.z});
    }
    return out;
}

// No value means that the file names no model, which the draft keeps apart from a chosen team.
// With `present` set, a team other than kCT gives the T model.
std::optional<std::uint8_t> EditorSceneLoadBotModel(bool present, training::TrainingTeam team) {
    if (!present) {
        return std::nullopt;
    }
    return team == training::TrainingTeam::kCT ? kBotModelCt : kBotModelT;
}

// A member "movement" that is the string "replay" in any letter case.
bool EditorSceneLoadIsReplayMovement(const json::JsonValue& item) noexcept {
    const json::JsonValue* movement = item.FindMember("movement");
    if (movement == nullptr) {
        return false;
    }
    // A movement of another JSON type is treated as not replay here; it is not refused at this
    // point.
    const std::optional<std::string_view> word = movement->AsString();
    return word.has_value() && runtime::EqualsIgnoreCase(*word, "replay");
}

// The draft's ids: each a safe scene name, none twice.
bool EditorSceneLoadIdsUsable(std::set<std::string, std::less<>>& seen, std::string_view id) {
    // The safety test comes first, so an unsafe id never enters the set. The set keeps its own
    // copy, which lets the caller move the id away afterwards. For "a", "b", "a" the third call
    // returns false.
    return content::IsSafeSceneName(id) && seen.emplace(id).second;
}

// The JSON scene's member rules, before its reader: unsupported and mismatch as documented.
bool CheckEditorSceneJson(const json::JsonValue& root, const EditorSceneLoadRequest& request,
                          bool staticPeek, DraftState& draft, EditorSceneLoadError& error) {
    const bool sniper = IsSniperScene(request.sceneType);
    if (!JsonObjectHasOnlyKeys(root, kEditorSceneLoadRootKeys)) {
        return EditorSceneLoadUnsupported(error);
    }
    const json::JsonValue* dataset = root.FindMember("dataset");
    if (sniper) {
        if (dataset != nullptr) {
            return EditorSceneLoadUnsupported(error);
        }
    } else {
        // A missing dataset member stands for "transfer": it fits a mode whose name is "transfer"
        // and is a mismatch for the others. A dataset that is present must be a string equal to
        // the mode's name, so a number is a mismatch as well.
        const std::string_view wanted = SprayDatasetNameOfMode(request.sprayModeId);
        const bool fits = dataset == nullptr
                              ? wanted == "transfer"
                              : dataset->AsString().has_value() && *dataset->AsString() == wanted;
        if (!fits) {
            return EditorSceneLoadMismatch(error);
        }
    }
    if (const json::JsonValue* origin = root.FindMember("origin"); origin != nullptr) {
        const json::JsonValue* id = origin->FindMember("id");
        const json::JsonValue* name = origin->FindMember("name");
        // The null tests must stay ahead of the AsString calls, which dereference both pointers.
        // An origin therefore needs both members as strings; a name of 1024 bytes passes and one
        // of 1025 is refused.
        if (!JsonObjectHasOnlyKeys(*origin, kEditorSceneLoadOriginKeys) || id == nullptr ||
            name == nullptr || !id->AsString().has_value() || !name->AsString().has_value() ||
            !IsOfficialSceneIdText(*id->AsString()) ||
            name->AsString()->size() > kEditorOriginNameMaxLength) {
            return EditorSceneLoadUnsupported(error);
        }
        // The origin is stored here because the Spray and Sniper loaders do not set it. A later
        // refusal does no harm, since `draft` is the local one of LoadDraftFromScene.
        draft.originId = std::string(*id->AsString());
        draft.originName = std::string(*name->AsString());
    }
    const json::JsonValue* scenarios = root.FindMember("scenarios");
    // A draft holds one scenario, so an empty list and a list of two are both mismatches. The test
    // also guards the access to items[0] below.
    if (scenarios == nullptr || scenarios->type != json::JsonType::Array ||
        scenarios->items.size() != 1) {
        return EditorSceneLoadMismatch(error);
    }
    const json::JsonValue& scenario = scenarios->items[0];
    const bool scenarioKeys =
        sniper ? JsonObjectHasOnlyKeys(scenario, kEditorSceneLoadSniperScenarioKeys)
               : JsonObjectHasOnlyKeys(scenario, kEditorSceneLoadSprayScenarioKeys);
    if (!IsPolygonBoundaryJson(scenario) || !scenarioKeys) {
        return EditorSceneLoadUnsupported(error);
    }
    const json::JsonValue* list = scenario.FindMember(sniper ? "paths" : "bots");
    if (list == nullptr || list->type != json::JsonType::Array) {
        return EditorSceneLoadMismatch(error);
    }
    for (const json::JsonValue& item : list->items) {
        const bool replay = EditorSceneLoadIsReplayMovement(item);
        bool fits = false;
        // The Sniper loader reads points only for a points path and the replay name only for a
        // replay path. A path carrying the other kind's member is refused, because that member
        // would be dropped without notice.
        if (sniper) {
            fits = JsonObjectHasOnlyKeys(item, kEditorSceneLoadSniperPathKeys) &&
                   IsPolygonBoundaryJson(item) &&
                   (replay ? item.FindMember("points") == nullptr
                           : item.FindMember("replay") == nullptr);
        } else {
            const bool hide = item.FindMember("hidePosition") != nullptr;
            const bool peek = item.FindMember("peekPosition") != nullptr;
            // A replay bot may have neither position, and a positioned bot no replay name. In the
            // static mode a hide position is refused too, while a peek position alone is accepted.
            fits = JsonObjectHasOnlyKeys(item, kEditorSceneLoadSprayBotKeys) &&
                   (replay ? !hide && !peek : item.FindMember("replay") == nullptr) &&
                   !(staticPeek && hide);
        }
        if (!fits) {
            return EditorSceneLoadUnsupported(error);
        }
    }
    return true;
}

std::optional<content::SprayDataset> EditorSceneLoadDataset(std::string_view name) noexcept {
    // The scan casts 0 up to kSprayDatasetCount - 1 to the enum, so the enum's values must stay
    // contiguous from zero for each dataset to be found.
    for (std::uint8_t value = 0; value < content::kSprayDatasetCount; ++value) {
        const auto dataset = static_cast<content::SprayDataset>(value);
        if (content::SprayDatasetName(dataset) == name) {
            return dataset;
        }
    }
    return std::nullopt;
}

bool LoadEditorSprayScene(const EditorSceneLoadRequest& request, DraftState& draft,
                          EditorSceneLoadError& error) {
    const std::optional<content::SprayDataset> dataset =
        EditorSceneLoadDataset(SprayDatasetNameOfMode(request.sprayModeId));
    content::SprayScenarioFile document;
    std::string readerError;
    // The short circuit keeps `*dataset` from being read when the mode's name matched no dataset.
    if (!dataset.has_value() || !content::ParseSprayScenarioFile(request.text, draft.map, document,
                                                                 readerError, *dataset)) {
        return EditorSceneLoadOutside(error, std::move(readerError));
    }
    // The count is tested before scenarios[0] is touched. The scenario's id must equal the file
    // name, so a file copied under another name without changing its id is a mismatch.
    if (document.map != draft.map || document.scenarios.size() != 1 ||
        document.scenarios[0].id != request.fileName) {
        return EditorSceneLoadMismatch(error);
    }
    content::SprayScenario& scenario = document.scenarios[0];
    if (document.version != 1 || scenario.name.empty()) {
        return EditorSceneLoadUnsupported(error);
    }
    // From here on the parsed document is taken apart by moves, so a check on a field has to come
    // before the line that moves it.
    draft.playerSecondaryWeapon = std::move(scenario.player_secondary_weapon);
    draft.savedDisplayName = std::move(scenario.name);
    draft.playerSpawn = std::move(scenario.player_spawn.text);
    draft.botModel = EditorSceneLoadBotModel(scenario.has_bot_model, scenario.bot_model_team);
    std::set<std::string, std::less<>> ids;
    for (content::SprayBotScenario& bot : scenario.bots) {
        const bool replay = bot.movement == content::SprayBotMovement::kReplay;
        // Ids and replay names are checked before they are moved into the draft entry. A refusal
        // at a later bot leaves `draft` partly filled, which is acceptable only because the caller
        // then discards it.
        if (!EditorSceneLoadIdsUsable(ids, bot.id) ||
            (replay && !content::IsSafeSceneName(bot.replay))) {
            return EditorSceneLoadUnsupported(error);
        }
        DraftSprayBot group;
        group.id = std::move(bot.id);
        group.weapon = std::move(bot.weapon);
        group.crouching = bot.crouching;
        // Only one side is filled. CheckEditorSceneJson has already refused a bot that carries
        // members of both kinds, so nothing from the file is lost in this choice.
        if (replay) {
            group.replay = std::move(bot.replay);
        } else {
            group.hidePosition = std::move(bot.hide_position.text);
            group.peekPosition = std::move(bot.peek_position.text);
        }
        draft.sprayBots.push_back(std::move(group));
    }
    return true;
}

bool LoadEditorSniperScene(const EditorSceneLoadRequest& request, DraftState& draft,
                           EditorSceneLoadError& error) {
    content::SniperScenarioFile document;
    std::string readerError;
    if (!content::ParseSniperScenarioFile(request.text, draft.map, document, readerError)) {
        return EditorSceneLoadOutside(error, std::move(readerError));
    }
    if (document.map != draft.map || document.scenarios.size() != 1 ||
        document.scenarios[0].id != request.fileName) {
        return EditorSceneLoadMismatch(error);
    }
    content::SniperScenario& scenario = document.scenarios[0];
    if (document.version != 1 || scenario.name.empty()) {
        return EditorSceneLoadUnsupported(error);
    }
    draft.savedDisplayName = std::move(scenario.name);
    draft.playerSpawn = std::move(scenario.playerSpawn.text);
    draft.botModel = EditorSceneLoadBotModel(scenario.hasBotModel, scenario.botModelTeam);
    // Without a boundary in the file the draft keeps its default one; the same holds for each path
    // below.
    if (scenario.boundary.has_value()) {
        draft.boundary = EditorSceneLoadPoints(*scenario.boundary);
    }
    std::set<std::string, std::less<>> ids;
    for (content::SniperPath& source : scenario.paths) {
        const bool replay = source.movement == content::SniperPathMovement::kReplay;
        if (!EditorSceneLoadIdsUsable(ids, source.id) ||
            (replay && !content::IsSafeSceneName(source.replay))) {
            return EditorSceneLoadUnsupported(error);
        }
        DraftSniperPath path;
        path.id = std::move(source.id);
        path.name = std::move(source.name);
        path.weapon = std::move(source.weapon);
        if (source.boundary.has_value()) {
            path.boundary = EditorSceneLoadPoints(*source.boundary);
        }
        // The draft holds the mode as text, so the enum is turned back into its name.
        path.mode = std::string(content::SniperPathModeName(source.mode));
        path.trace = source.trace;
        if (replay) {
            path.movement = "replay";
            path.replay = std::move(source.replay);
        } else {
            // Points, the crouch flag and `endCaptured` are set for this kind alone; a replay path
            // keeps their defaults.
            path.movement = "points";
            path.endCaptured = true;
            path.crouching = source.crouching;
            for (training::TrainingPose& point : source.points) {
                path.points.push_back(std::move(point.text));
            }
        }
        draft.sniperPaths.push_back(std::move(path));
    }
    return true;
}

bool LoadEditorPrefireScene(const EditorSceneLoadRequest& request, DraftState& draft,
                            EditorSceneLoadError& error) {
    content::PreAimPractice practice;
    std::string readerError;
    if (!content::ParsePrefireScene(request.fileName, request.text, practice, readerError)) {
        return EditorSceneLoadOutside(error, std::move(readerError));
    }
    // The reader takes "#sceneName" in any spelling; the identity only "# sceneName ". A file
    // whose two names differ states no single name to save under.
    if (practice.display_name != draft.savedDisplayName) {
        return EditorSceneLoadFail(error, kInvalidDraftText, std::string(request.fileName));
    }
    // The start pose goes into the draft through ParsePrefireSetposLine, which drops the crouch
    // segment. A crouching start would thus come back standing, so it is refused.
    if (practice.start_pose.crouching) {
        return EditorSceneLoadUnsupported(error);
    }
    const std::vector<std::string_view> lines = EditorSceneLoadLines(request.text);
    bool sourceName = false;
    // The whole text is searched, since these lines have no fixed place. If one is repeated, the
    // last one wins.
    for (const std::string_view raw : lines) {
        const std::string_view line = EditorSceneLoadTrim(raw);
        if (line.starts_with(kEditorSceneLoadSourceId)) {
            draft.originId = std::string(line.substr(kEditorSceneLoadSourceId.size()));
        } else if (line.starts_with(kEditorSceneLoadSourceName)) {
            draft.originName = std::string(line.substr(kEditorSceneLoadSourceName.size()));
            sourceName = true;
        }
    }
    // The writer states the origin's name only beside its id, on one line of printable bytes and
    // at most kEditorOriginNameMaxLength long: any other name would not come back as it is.
    const bool nameKept = std::none_of(draft.originName.begin(), draft.originName.end(),
                                       [](char c) {
                                           // The cast keeps bytes from 0x80 up above the 0x20
                                           // limit where char is signed, so UTF-8 names pass,
                                           // while a tab inside the name is refused.
                                           const auto byte = static_cast<unsigned char>(c);
                                           return byte < 0x20 || byte == 0x7F;
                                       }) &&
                          draft.originName.size() <= kEditorOriginNameMaxLength;
    // Both members may be absent, and an id may stand alone. A name without an id is refused, as
    // is an id that is not an official scene id.
    if ((!draft.originId.empty() && !IsOfficialSceneIdText(draft.originId)) ||
        (sourceName && draft.originId.empty()) || !nameKept) {
        return EditorSceneLoadUnsupported(error);
    }
    draft.prefireBotCount = static_cast<std::uint32_t>(practice.bot_count);
    draft.prefireSpawnRatio = practice.spawn_ratio;
    draft.botModel = EditorSceneLoadBotModel(practice.has_bot_model, practice.bot_model_team);
    draft.savedDisplayName = std::move(practice.display_name);
    draft.guideLine = EditorSceneLoadPoints(practice.guide_points);
    std::string poseError;
    // Index 1 is the start pose and the targets are looked for from index 2, so a blank line
    // inserted ahead of the start pose makes the load fail. The pose parser's own sentence is
    // dropped in favour of the general refusal.
    if (lines.size() < 2 || !ParsePrefireSetposLine(lines[1], draft.playerSpawn, poseError)) {
        return EditorSceneLoadUnsupported(error);
    }
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (!EditorSceneLoadStartsWithSetpos(EditorSceneLoadTrim(lines[i]))) {
            continue;
        }
        std::string pose;
        // Targets are paired by order: the third "setpos" line takes its crouch flag from
        // practice.targets[2]. The text comes from the file and the flag from the reader, so the
        // bound must be tested before the index is used.
        const std::size_t position = draft.prefireTargets.size();
        if (position >= practice.targets.size() ||
            !ParsePrefireSetposLine(lines[i], pose, poseError)) {
            return EditorSceneLoadUnsupported(error);
        }
        draft.prefireTargets.push_back(
            PrefireTargetText(pose, practice.targets[position].crouching));
    }
    // Having fewer "setpos" lines than reader targets means that the reader took a target from a
    // line this loop skipped. With three targets and two such lines the load is refused instead of
    // losing one.
    if (draft.prefireTargets.size() != practice.targets.size()) {
        return EditorSceneLoadUnsupported(error);
    }
    return true;
}

// The display name a ".list" entry shows; empty when the text yields none.
std::string EditorSceneListDisplayName(std::string_view fileName, std::string_view text,
                                       bool prefire) {
    if (prefire) {
        content::PreAimPractice practice;
        std::string ignored;
        if (!content::ParsePrefireScene(fileName, text, practice, ignored)) {
            return {};
        }
        return std::move(practice.display_name);
    }
    json::JsonValue root;
    std::string ignored;
    // Only the path to the name is examined here, not the member lists, so a scene that loading
    // would refuse for an extra member can still show its display name.
    if (!json::JsonValue::Parse(text, root, ignored)) {
        return {};
    }
    const json::JsonValue* scenarios = root.FindMember("scenarios");
    if (scenarios == nullptr || scenarios->type != json::JsonType::Array ||
        scenarios->items.size() != 1) {
        return {};
    }
    const json::JsonValue* name = scenarios->items[0].FindMember("name");
    if (name == nullptr || !name->AsString().has_value()) {
        return {};
    }
    return std::string(*name->AsString());
}

}  // namespace

bool ParsePrefireSetposLine(std::string_view line, std::string& pose, std::string& error) {
    // Without a "#", find returns npos and substr keeps the whole line. The comment is cut first
    // so that a ";" inside it is not taken for a separator.
    line = EditorSceneLoadTrim(line.substr(0, line.find('#')));
    const std::size_t first = line.find(';');
    if (!EditorSceneLoadStartsWithSetpos(line) || first == std::string_view::npos) {
        error = "Prefire target must be a setpos line.";
        return false;
    }
    // The text ends before the second ";", or at the end of the line when there is none. "setpos 1
    // 2 3;setang 0 90 0;true # x" leaves "setpos 1 2 3;setang 0 90 0" for the parser.
    const std::size_t second = line.find(';', first + 1);
    const std::string_view text = EditorSceneLoadTrim(line.substr(0, second));
    training::TrainingPose parsed;
    if (!training::ParseTrainingPose(text, parsed, error)) {
        return false;
    }
    pose = std::string(text);
    return true;
}

bool LoadDraftFromScene(const EditorSceneLoadRequest& request, DraftState& draft,
                        EditorSceneLoadError& error) {
    // Cleared first, so an error from an earlier call does not survive a successful load.
    error = {};
    const EditorSceneType type = request.sceneType;
    if (type == EditorSceneType::kNone) {
        return EditorSceneLoadMismatch(error);
    }
    // Everything is collected in `loaded`, so an early return leaves the caller's draft as it was.
    // Type and mode are set before the static-mode test below is asked about this draft.
    DraftState loaded;
    loaded.sceneType = type;
    loaded.map = std::string(request.map);
    loaded.sprayModeId = request.sprayModeId;
    loaded.savedFileName = std::string(request.fileName);
    // This must run before the Prefire loader, which compares the reader's display name with the
    // one stored here. The JSON loaders later overwrite it with the scenario's name.
    if (!ReadDraftIdentity(request.text, IsPrefireScene(type), request.fileName, loaded.authoringId,
                           loaded.savedDisplayName)) {
        return EditorSceneLoadFail(error, kInvalidDraftText, std::string(request.fileName));
    }
    bool done = false;
    if (IsPrefireScene(type)) {
        done = LoadEditorPrefireScene(request, loaded, error);
    } else {
        json::JsonValue root;
        std::string parseError;
        if (!json::JsonValue::Parse(request.text, root, parseError)) {
            return EditorSceneLoadOutside(error, std::move(parseError));
        }
        // The raw JSON is checked before the typed loader runs, because that loader copies only
        // the fields it knows and would pass over a stray member.
        if (!CheckEditorSceneJson(root, request, IsDraftSprayStaticMode(loaded), loaded, error)) {
            return false;
        }
        done = IsSniperScene(type) ? LoadEditorSniperScene(request, loaded, error)
                                   : LoadEditorSprayScene(request, loaded, error);
    }
    if (!done) {
        return false;
    }
    draft = std::move(loaded);
    return true;
}

std::string ListEntryText(std::string_view fileName, std::string_view text, bool prefire) {
    const std::string display = EditorSceneListDisplayName(fileName, text, prefire);
    std::string derivedFile;
    std::string derivedDisplay;
    // Equal names are caught first to avoid an entry like "a (a)". A display name that derives
    // another file is not shown, because typing it would lead to a scene other than the listed
    // one.
    if (display.empty() || display == fileName ||
        !ParseSceneReference(display, derivedFile, derivedDisplay) || derivedFile != fileName) {
        return std::string(fileName);
    }
    std::string entry = display;
    entry += " (";
    entry += fileName;
    entry += ')';
    return entry;
}

std::vector<std::string> ListLines(std::span<const std::string> entries) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& entry : entries) {
        if (!line.empty()) {
            // The separator counts towards the limit: a line of 100 characters takes an entry of
            // 58, giving exactly 160, but an entry of 59 starts a new line. A finished line
            // carries no trailing separator.
            if (line.size() + kEditorSceneLoadListSeparator.size() + entry.size() >
                kEditorListLineLimit) {
                lines.push_back(std::move(line));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // entry is appended.
                line.clear();
            } else {
                line += kEditorSceneLoadListSeparator;
            }
        }
        line += entry;
    }
    // The loop stores a line only when the next entry does not fit, so the last one is added here.
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace vorelix::dev
