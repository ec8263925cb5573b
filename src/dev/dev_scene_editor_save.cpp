// DevSceneEditorModule: saving the draft as the local scene file its training module reads.
//
// A draft that was saved or loaded remembers its file: a plain ".save" replaces that file under
// the same authoring id. ".save <name>", and a plain ".save" of a draft never saved, create a new
// file under a fresh authoring id: the name is numbered past every scene of the same base in the
// draft's directory (a taken name is skipped), and the file is created only when it does not
// exist yet. Every scene in that directory must carry a sound identity first, since the numbering
// reads the names they hold. The text comes from the draft writer and the Replays the draft names
// must be readable and recorded on its map before anything is written; the store writes through a
// pending file, so a failure leaves neither a half-written scene nor a changed draft.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/local_scene_store.h"
#include "content/local_sniper_replay.h"
#include "content/replay/bot_replay_recording.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_command.h"
#include "dev/kit/editor_preview.h"
#include "dev/kit/editor_scene_file.h"
#include "json/json_value.h"
#include "os/random_source.h"
#include "runtime/text_trim.h"

namespace vorelix::dev {
namespace {

constexpr std::size_t kEditorSaveAuthoringIdBytes = 16;
constexpr std::string_view kEditorSaveRandomFailedText =
    "The authoring id of the new scene could not be drawn.";

}  // namespace

bool DevSceneEditorModule::NumberNewScene(const SceneNameParts& parts, std::string& fileName,
                                          std::string& displayName, std::string& error) {
    const DraftState& draft = work_.draft;
    std::vector<std::string> names;
    if (!ListDraftScenes(names, error)) {
        return false;
    }
    if (names.size() >= content::kLocalSceneListLimit) {
        return Fail(kSceneLimitText, error);
    }
    // The floor: the typed number less one, raised to the highest number any scene of the same
    // base holds. Every scene must prove its identity; one that cannot blocks the save.
    std::uint32_t floor = parts.number - 1;
    for (const std::string& name : names) {
        std::string text;
        std::string readError;
        std::string authoringId;
        std::string sceneName;
        SceneNameParts listed;
        if (!ReadDraftScene(name, text, readError) ||
            !ReadDraftIdentity(text, draft.sceneType == EditorSceneType::kPrefire, name,
                               authoringId, sceneName) ||
            !ParseSceneNameWithNumber(sceneName, listed)) {
            error = LocalizeFormat(kInvalidDraftText, {name});
            return false;
        }
        if (listed.fileBase == parts.fileBase) {
            floor = std::max(floor, listed.number);
        }
    }
    SceneNameParts candidate = parts;
    for (std::uint32_t number = floor + 1;; ++number) {
        candidate.number = number;
        if (number > kMaxSceneNumber ||
            !FormatSceneNameWithNumber(candidate, fileName, displayName)) {
            fileName.clear();
            displayName.clear();
            return Fail(kSceneNumberLimitText, error);
        }
        if (std::find(names.begin(), names.end(), fileName) == names.end()) {
            error.clear();
            return true;
        }
    }
}

bool DevSceneEditorModule::SaveScene(std::string_view name, std::string& error) {
    DraftState& draft = work_.draft;
    const bool createsScene = !name.empty() || draft.savedFileName.empty();
    std::string fileName;
    std::string displayName;
    std::string authoringId;
    if (!createsScene) {
        fileName = draft.savedFileName;
        displayName = draft.savedDisplayName;
        authoringId = draft.authoringId;
        if (!IsUuidV4Text(authoringId)) {
            return Fail(kInvalidSavedIdentityText, error);
        }
    } else {
        std::string_view typed = name;
        if (typed.empty()) {
            typed = draft.suggestedName.empty() ? std::string_view{"scene"}
                                                : std::string_view{draft.suggestedName};
        }
        SceneNameParts parts;
        if (!ParseSceneReference(typed, fileName, displayName) ||
            !ParseSceneNameWithNumber(typed, parts)) {
            return Fail(kSceneNeedsSafeNameText, error);
        }
        if (!NumberNewScene(parts, fileName, displayName, error)) {
            return false;
        }
        std::array<std::uint8_t, kEditorSaveAuthoringIdBytes> bytes{};
        if (!os::FillRandomBytes(bytes)) {
            error.assign(kEditorSaveRandomFailedText);
            return false;
        }
        authoringId = FormatUuidV4(bytes);
    }

    std::string text;
    if (!SerializeDraft(fileName, displayName, authoringId, text, error)) {
        return false;
    }
    for (const DraftSprayBot& group : draft.sprayBots) {
        if (!CheckReplayReference(group.replay, error)) {
            return false;
        }
    }
    for (const DraftSniperPath& path : draft.sniperPaths) {
        if (!CheckReplayReference(path.replay, error)) {
            return false;
        }
    }
    const DraftSceneLocation where = DraftSceneLocationOf(draft);
    if (!content::LocalSceneStore::WriteScene(sceneRoot_, where.module, draft.map, fileName,
                                              where.extension, where.key, text, error,
                                              content::kLocalSceneByteLimit, createsScene)) {
        return false;
    }

    if (authoringId != draft.authoringId) {
        draft.originId.clear();
        draft.originName.clear();
    }
    draft.savedFileName = std::move(fileName);
    draft.savedDisplayName = std::move(displayName);
    draft.authoringId = std::move(authoringId);
    error.clear();
    return true;
}

bool DevSceneEditorModule::CheckReplayReference(std::string_view replay, std::string& error) {
    error.clear();
    if (replay.empty()) {
        return true;
    }
    const DraftState& draft = work_.draft;
    std::string document;
    std::string readError;
    if (!ReadDraftReplay(replay, document, readError)) {
        error = LocalizeFormat(kReplayUnavailableText, {replay, readError});
        return false;
    }
    std::string detail;
    json::JsonValue root;
    if (json::JsonValue::Parse(document, root, detail)) {
        training::BotReplayParseOptions options;
        options.expectedModule = ExpectedReplayModule(root, draft.sceneType);
        training::BotReplayRecording recording;
        if (training::ParseBotReplayRecordingJson(root, options, recording, detail)) {
            if (recording.map == draft.map) {
                return true;
            }
            detail.clear();
        }
    }
    if (detail.empty()) {
        detail = Localize(kReplayMapMismatchText);
    }
    error = LocalizeFormat(kReplayInvalidText, {replay, detail});
    return false;
}

}  // namespace vorelix::dev
