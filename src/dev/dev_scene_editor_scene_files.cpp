// DevSceneEditorModule: the map's local scenes listed, loaded into the draft, tried in their
// training module and deleted. Every operation works on the draft's directory: the scene root,
// the draft's type word and map and, for Spray, the dataset of the draft's mode. The file rules
// are the kit's (editor_scene_load.h, editor_scene_file.h).

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/local_scene_store.h"
#include "content/local_sniper_replay.h"
#include "content/scenario/training_pose.h"
#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_scene_file.h"
#include "dev/kit/editor_scene_load.h"
#include "dev/kit/editor_text.h"
#include "engine/entities/entity_system.h"
#include "engine/server/engine_service.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "spray/shared/spray_mode_table.h"
#include "training/session/start_training_payload.h"

namespace vorelix::dev {
namespace {

// Links the draft in work_ with scene files through LocalSceneStore and with the training module
// through startTraining_. The list and read helpers at the end take their directory from the
// current draft, so its type, map and mode decide which files the other methods see. Loading
// prepares everything in locals and replaces the editor's state once the author has been
// teleported. A try stores a session before the switch, so that a failed start can bring the
// editor back. Deleting and refreshing keep the menu's rows in library_ in step with the
// directory.
constexpr std::string_view kSceneFilesPlayerServiceMissing = "Player service is unavailable.";
// Zero velocity for the teleport, so the author arrives at the spawn without his earlier motion.
constexpr std::array<float, 3> kSceneFilesStill{0.0F, 0.0F, 0.0F};

}  // namespace

bool DevSceneEditorModule::ListScenes(const players::PlayerRef& player, std::string& error) {
    // The directory follows the draft's map, so the command is refused when the server is running
    // a different one.
    if (services_.engine == nullptr || services_.engine->GetMapName() != work_.draft.map) {
        return Fail(kDraftOfOtherMapText, error);
    }
    std::vector<std::string> names;
    if (!ListDraftScenes(names, error)) {
        return false;
    }
    // A directory without scenes is a normal answer, not a failure.
    if (names.empty()) {
        SendText(player.slot, kListEmptyText);
        error.clear();
        return true;
    }
    std::vector<std::string> entries;
    entries.reserve(names.size());
    for (const std::string& name : names) {
        std::string text;
        std::string ignored;
        // A scene that cannot be read is still listed, with empty text for its entry, so one bad
        // file does not hide the rest. RefreshDraftList is stricter and fails as a whole.
        if (!ReadDraftScene(name, text, ignored)) {
            text.clear();
        }
        entries.push_back(ListEntryText(name, text, IsPrefireScene(work_.draft.sceneType)));
    }
    // ListLines gathers the entries into lines, and each line is sent as its own message.
    for (const std::string& line : ListLines(entries)) {
        SendPlayerMessage(player.slot, LocalizeFormat(kListNamesText, {line}));
    }
    error.clear();
    return true;
}

// Replaces the draft with a stored scene. The checks and the teleport come first and work on
// locals, so a failure up to that point leaves the current draft, its undo steps and any recording
// as they were.
bool DevSceneEditorModule::LoadScene(std::string_view reference, const players::PlayerRef& player,
                                     std::string& error) {
    if (services_.engine == nullptr || services_.engine->GetMapName() != work_.draft.map) {
        return Fail(kDraftOfOtherMapText, error);
    }
    std::string fileName;
    std::string displayName;
    if (!ParseSceneReference(reference, fileName, displayName)) {
        return Fail(kLoadUsageText, error);
    }
    std::string text;
    if (!ReadDraftScene(fileName, text, error)) {
        return false;
    }
    DraftState loaded;
    EditorSceneLoadError loadError;
    // The current type, map and spray mode go along with the text, so the loader can judge the
    // scene against the draft it is meant to replace.
    const EditorSceneLoadRequest request{text, fileName, work_.draft.sceneType, work_.draft.map,
                                         work_.draft.sprayModeId};
    if (!LoadDraftFromScene(request, loaded, loadError)) {
        // An empty key means the argument is already the whole message; otherwise it fills the
        // localized text.
        if (loadError.text.key.empty()) {
            error = std::move(loadError.argument);
        } else {
            error = LocalizeFormat(loadError.text, {loadError.argument});
        }
        return false;
    }
    // The author stands at the new spawn before anything of the editor changes.
    training::TrainingPose spawn;
    if (!training::ParseTrainingPose(loaded.playerSpawn, spawn, error)) {
        return false;
    }
    if (services_.players == nullptr) {
        runtime::AssignErrorView(error, kSceneFilesPlayerServiceMissing);
        return false;
    }
    // The last step that can refuse the load. Everything after it changes editor state.
    if (!services_.players->Teleport(players::IdentityOf(player), spawn.loweredPosition,
                                     spawn.angles, kSceneFilesStill, error)) {
        return false;
    }
    // A take, running or unsaved, is tied to a group or path of the old draft, so it is dropped
    // along with the geometry capture.
    recording_.recording.reset();
    recording_.recordedMovementServices = 0;
    recording_.pendingReplay.reset();
    geometry_.geometryCapture = kNoGeometryCapture;
    geometry_.geometryPoints.clear();
    // Undo steps hold states of the old draft; keeping them would let an undo bring that draft
    // back over the loaded one.
    work_.undoStack.clear();
    recording_.pendingReplayCleanup.clear();
    work_.capturedKeys.clear();
    work_.draft = std::move(loaded);
    work_.prefireTargetIds.clear();
    // Builds one id per target, in the same order as the targets. The counter is not reset, so ids
    // of the earlier draft are not used again: with the counter at 4, two loaded targets get 5 and
    // 6.
    for (std::size_t i = 0; i < work_.draft.prefireTargets.size(); ++i) {
        work_.prefireTargetIds.push_back(++work_.nextPrefireTargetId);
    }
    // The last path becomes the selected one, or none when the scene has no paths.
    work_.selectedPathId =
        work_.draft.sniperPaths.empty() ? std::string() : work_.draft.sniperPaths.back().id;
    recording_.recordingTargetId.clear();
    recording_.pendingReplayTargetId.clear();
    RebuildAllMarkers();
    std::string previewError;
    // The scene is already loaded, so a failed boundary preview is reported to the author but does
    // not turn the load into a failure.
    if (!PreviewBoundary(previewError) && !previewError.empty()) {
        SendPlayerMessage(player.slot, LocalizeFormat(kPreviewFailedText, {previewError}));
    }
    error.clear();
    return true;
}

// Starts a stored scene in its training module. It works from the file, so edits made to the draft
// since the last save are not part of the try.
bool DevSceneEditorModule::TryScene(std::string_view name, std::string& error) {
    std::string fileName;
    std::string displayName;
    if (!name.empty()) {
        if (!ParseSceneReference(name, fileName, displayName)) {
            return Fail(kTryUsageText, error);
        }
    } else {
        // Without a name the draft's own file is used, which exists only after a save or a load.
        fileName = work_.draft.savedFileName;
        if (fileName.empty()) {
            return Fail(kMenuSaveFirstText, error);
        }
    }
    std::string text;
    // The text is not used further: the read proves that the scene can be opened before the editor
    // gives way to training.
    if (!ReadDraftScene(fileName, text, error)) {
        return false;
    }
    // The name to show comes from the draft for its own file, then from the listed rows. If
    // neither knows the file, the name parsed from the command remains.
    if (fileName == work_.draft.savedFileName) {
        displayName = work_.draft.savedDisplayName;
    } else {
        for (const LocalDraftRow& row : library_.localDrafts) {
            if (row.fileName == fileName) {
                displayName = row.displayName;
                break;
            }
        }
    }
    return SwitchToTrainingModule(fileName, displayName, {}, error);
}

// Hands control to the training module and restores the editor when that fails. The result tells
// whether training started, so it is false even after the editor has been restored.
bool DevSceneEditorModule::SwitchToTrainingModule(std::string_view fileName,
                                                  std::string_view displayName,
                                                  const std::filesystem::path& sceneRootOverride,
                                                  std::string& error) {
    if (!startTraining_) {
        return Fail(kTrainingSwitchUnavailableText, error);
    }
    const DraftState& draft = work_.draft;
    training::StartTrainingPayload payload;
    payload.module.assign(SceneTypeModuleName(draft.sceneType));
    payload.map = draft.map;
    if (!locale_.empty()) {
        payload.locale = locale_;
    }
    if (draft.sceneType == EditorSceneType::kSpray) {
        // The payload carries the spray mode by name, while the draft keeps its id.
        payload.sprayMode.emplace(
            spray::FindSprayModeById(static_cast<spray::SprayMode>(draft.sprayModeId)).name);
    }
    payload.scenarioSource.emplace("local");
    payload.targetId.emplace(fileName);
    payload.scenarioId.emplace(fileName);
    payload.editorPreview = true;
    // An empty path, as TryScene passes, gives no override of the scene directory.
    payload.editorSceneDirectory = sceneRootOverride;
    // Tested before a session is created, so a refusal leaves trySession_ and the menu untouched.
    if (recording_.recording.has_value() || geometry_.geometryCapture != kNoGeometryCapture ||
        !owner_.has_value() || services_.entitySystem == nullptr) {
        return Fail(kMenuFinishCaptureText, error);
    }
    // A copy is needed because owner_ is set again from it after a restart, when the editor may
    // have been stopped in between.
    const players::PlayerRef owner = *owner_;
    // A session left from an earlier try is reused, and the fields below are written over it.
    EditorTrySession& session = trySession_.has_value() ? *trySession_ : trySession_.emplace();
    session.player = players::IdentityOf(owner);
    session.generation = services_.entitySystem->MapGeneration();
    session.sceneFileName.assign(fileName);
    // Without a display name, the file name is shown instead.
    session.displayName.assign(displayName.empty() ? fileName : displayName);
    session.menuTab = hud_.menuTab;
    session.menuPage = hud_.menuPage;
    session.selection = work_.selection;
    session.selectedLocalDraft = hud_.selectedLocalDraft;
    session.officialLibraryView = library_.officialLibraryView;
    session.selectedLibraryScene = library_.selectedLibraryScene;
    session.menuWasOpen = hud_.hudOpen;
    // Read before the HUD is folded and kept in a local, because the session that also stores it
    // is ended on the failure path.
    const bool menuWasOpen = hud_.hudOpen;
    clicks_.pendingConfirmation.reset();
    SetHudFolded();
    bool started = false;
    {
        // The block limits the flag to the call itself, so it no longer applies when the result is
        // handled.
        const EditorFlagScope switching(switchingForTry_, true);
        started = startTraining_(payload, error);
    }
    if (started) {
        RenderMenu();
        error.clear();
        return true;
    }
    // Back to the editor: the try is over, and a coordinator that already stopped the editor
    // gets it started again on the draft's map with the author and his menu as they were.
    EndTrySession(true);
    // If the failed start left the editor running, there is nothing to restart.
    if (!active_) {
        training::StartTrainingPayload restart;
        restart.module.assign(kName);
        restart.map = draft.map;
        if (!locale_.empty()) {
            restart.locale = locale_;
        }
        // Errors of the restart are kept apart, so the caller still receives the reason why the
        // training did not start.
        std::string ignored;
        bool restarted = false;
        {
            const EditorFlagScope issuing(issuingEditorStart_, true);
            restarted = startTraining_(restart, ignored);
        }
        if (restarted) {
            owner_ = owner;
            RebuildAllMarkers();
            static_cast<void>(PreviewBoundary(ignored));
            if (menuWasOpen && services_.players != nullptr) {
                const std::optional<players::PlayerRef> current =
                    services_.players->LookupPlayerBySlot(owner.slot, ignored);
                // The slot may have passed to someone else during the switch, so the menu opens
                // only when the same player still holds it.
                if (current.has_value() && *current == owner) {
                    static_cast<void>(OpenMenu(owner, ignored));
                }
            }
        }
    }
    return false;
}

// Deletes a scene shown in the local list and brings the menu, the library rows and the draft into
// line. The conditions keep it away from a running try, the official library view, an open library
// request and a plan result that is still waiting.
bool DevSceneEditorModule::DeleteDraft(std::string_view fileName, std::string& error) {
    const DraftState& draft = work_.draft;
    if (!active_ || trySession_.has_value() || library_.officialLibraryView || hud_.menuTab != 1 ||
        draft.sceneType == EditorSceneType::kNone || services_.engine == nullptr ||
        services_.engine->GetMapName() != draft.map || !library_.pendingRequestId.empty() ||
        library_.planResult.has_value()) {
        return Fail(kDeleteDraftUnavailableText, error);
    }
    // A finished but unsaved replay blocks the deletion too, since the draft reset below could
    // leave it without its group or path.
    if (recording_.recording.has_value() || recording_.pendingReplay.has_value() ||
        geometry_.geometryCapture != kNoGeometryCapture) {
        return Fail(kFinishBeforeDeleteText, error);
    }
    const LocalDraftRow* row = nullptr;
    // The name must be one of the listed rows, so a file name that is not on the list never
    // reaches the store.
    for (const LocalDraftRow& candidate : library_.localDrafts) {
        if (candidate.fileName == fileName) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr) {
        return Fail(kSelectDraftText, error);
    }
    // Copied because the refresh below replaces the rows, after which `row` would point at freed
    // memory.
    const std::string deletedFile = row->fileName;
    const std::string deletedName = row->displayName;
    const DraftSceneLocation where = DraftSceneLocationOf(draft);
    std::string storeError;
    if (!content::LocalSceneStore::DeleteScene(sceneRoot_, where.module, draft.map, deletedFile,
                                               where.extension, where.key, storeError)) {
        // Names and the store's reason are made fit for the console before they are logged. The
        // author gets a general message, and the detail stays in the log.
        const std::string safeMap = runtime::ConsoleSafeText(draft.map);
        const std::string safeFile = runtime::ConsoleSafeText(deletedFile);
        const std::string safeDetail = runtime::ConsoleSafeText(storeError);
        runtime::Log::Printf(
            "[VORELIX] scene-editor draft deletion failed module=%.*s map=%s scene=%.*s "
            "detail=%s\n",
            static_cast<int>(where.module.size()), where.module.data(), safeMap.c_str(),
            static_cast<int>(safeFile.size()), safeFile.data(), safeDetail.c_str());
        return Fail(kDeleteDraftFailedText, error);
    }
    ResetLibraryState(true);
    for (LibrarySceneRow& scene : library_.libraryScenes) {
        // Library scenes linked to the deleted file lose that link, so they no longer refer to a
        // draft that is gone.
        if (scene.draftId == deletedFile) {
            scene.draftId.clear();
        }
    }
    // When the draft's own file was deleted, the draft starts again empty with the same type and
    // map. Both are copied first because `draft` refers to the very object that ResetDraft
    // replaces.
    if (deletedFile == draft.savedFileName) {
        const EditorSceneType type = draft.sceneType;
        const std::string map = draft.map;
        ResetDraft(type, map);
        // Set again after the reset so that the author stays on the tab he deleted from.
        hud_.menuTab = 1;
    }
    hud_.selectedLocalDraft.clear();
    hud_.feedbackLine = StripColorTags(LocalizeFormat(kDraftDeletedText, {deletedName}));
    hud_.feedbackIsError = false;
    std::string refreshError;
    // The file is already gone, so a failed refresh does not undo the success. The list is
    // emptied, and the reason is added below the deletion notice and shown as an error.
    if (!RefreshDraftList(refreshError)) {
        library_.localDrafts.clear();
        hud_.feedbackLine += '\n';
        hud_.feedbackLine += refreshError;
        hud_.feedbackIsError = true;
    }
    error.clear();
    return true;
}

// Rebuilds the menu's rows from the directory. Rows are gathered in a local and swapped in when
// every scene has been read.
bool DevSceneEditorModule::RefreshDraftList(std::string& error) {
    std::vector<std::string> names;
    if (!ListDraftScenes(names, error)) {
        return false;
    }
    std::vector<LocalDraftRow> rows;
    rows.reserve(names.size());
    for (std::string& name : names) {
        std::string text;
        std::string readError;
        LocalDraftRow row;
        // One scene that is unreadable or lacks a sound identity empties the whole list and is
        // named in the error. A failed directory listing, by contrast, returns earlier and leaves
        // the old rows in place.
        if (!ReadDraftScene(name, text, readError) ||
            !ReadDraftIdentity(text, IsPrefireScene(work_.draft.sceneType), name, row.authoringId,
                               row.displayName)) {
            library_.localDrafts.clear();
            error = LocalizeFormat(kInvalidDraftText, {name});
            return false;
        }
        row.fileName = std::move(name);
        rows.push_back(std::move(row));
    }
    library_.localDrafts = std::move(rows);
    bool selectionListed = false;
    // The selection survives if its file is still listed; otherwise it is cleared so that later
    // actions do not aim at a missing row.
    for (const LocalDraftRow& row : library_.localDrafts) {
        selectionListed = selectionListed || row.fileName == hud_.selectedLocalDraft;
    }
    if (!selectionListed) {
        hud_.selectedLocalDraft.clear();
    }
    // Requested after the rows and the selection are settled, so it starts from the new list.
    RequestSyncStatus();
    error.clear();
    return true;
}

// The location is worked out on each call, so a change of type or mode takes effect without any
// cached path to update.
bool DevSceneEditorModule::ListDraftScenes(std::vector<std::string>& names,
                                           std::string& error) const {
    const DraftSceneLocation where = DraftSceneLocationOf(work_.draft);
    return content::LocalSceneStore::ListSceneNames(sceneRoot_, where.module, work_.draft.map,
                                                    where.extension, where.key, names, error);
}

// Uses the same location and byte limit as the writer in SaveScene, so the two must change
// together.
bool DevSceneEditorModule::ReadDraftScene(std::string_view fileName, std::string& text,
                                          std::string& error) const {
    const DraftSceneLocation where = DraftSceneLocationOf(work_.draft);
    return content::LocalSceneStore::ReadScene(sceneRoot_, where.module, work_.draft.map, fileName,
                                               where.extension, where.key, text, error,
                                               content::kLocalSceneByteLimit);
}

// Finds a replay by the name the draft holds. Sniper replays go through their own resolver; other
// types use the Spray replay folder, with the same folder, module and extension that
// SaveRecordedReplay writes to.
bool DevSceneEditorModule::ReadDraftReplay(std::string_view replay, std::string& document,
                                           std::string& error) const {
    const DraftState& draft = work_.draft;
    if (IsSniperScene(draft.sceneType)) {
        return content::ResolveLocalSniperReplay(sceneRoot_, draft.map, replay, document, error);
    }
    return content::LocalSceneStore::ReadScene(sceneRoot_ / kSprayReplayFolder, kSprayReplayModule,
                                               draft.map, replay, kSprayReplayExtension, {},
                                               document, error, content::kLocalReplayByteLimit);
}

}  // namespace vorelix::dev
