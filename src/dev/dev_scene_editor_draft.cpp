// DevSceneEditorModule: the draft's rules, over the kit's model: free path ids, stable target
// numbers, the selection, a blank draft, change detection, the Spray dataset and its limits, and
// the draft as the text of its scene file.

#include <string>

#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_scene_file.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::dev {

// Decides what the draft may hold and when it counts as changed, mostly by handing the current
// draft to free functions of the kit and adding the editor's own state around them. Selection
// checks read the draft together with the target id table, so both must already be up to date.
// ResetDraft is the common way back to a blank draft, and a switch of Spray dataset goes through
// it too. Change detection compares a fresh fingerprint with the saved one, which a reset clears.
std::string DevSceneEditorModule::NextFreePathId() const {
    return dev::NextFreePathId(work_.draft);
}

// Looks the text up in the stored target id table rather than in the draft; ValidateSelection
// takes an empty result to mean that no such target exists.
std::optional<std::size_t> DevSceneEditorModule::ParseTargetNumber(
    std::string_view text) const noexcept {
    return FindTargetNumber(work_.prefireTargetIds, text);
}

// Drops a selection that no longer names something in the draft. What the text must name depends
// on the scene type: a target number for Prefire, a bot for Spray, a path for Sniper. With no
// scene type, the selection always ends up empty.
void DevSceneEditorModule::ValidateSelection() noexcept {
    const DraftState& draft = work_.draft;
    bool keep = false;
    switch (draft.sceneType) {
        case EditorSceneType::kPrefire:
            keep = ParseTargetNumber(work_.selection).has_value();
            break;
        case EditorSceneType::kSpray:
            keep = FindDraftBot(draft, work_.selection) != nullptr;
            break;
        case EditorSceneType::kSniper:
            keep = FindDraftPath(draft, work_.selection) != nullptr;
            break;
        case EditorSceneType::kNone:
            keep = work_.selection.empty();
            break;
    }
    if (!keep) {
        work_.selection.clear();
    }
}

void DevSceneEditorModule::ResetDraft(EditorSceneType type, std::string_view map) {
    ResetLibraryState(true);
    library_.libraryScenes.clear();
    library_.selectedLibraryScene.clear();
    library_.officialLibraryView = false;
    DraftState fresh;
    fresh.sceneType = type;
    fresh.map.assign(map);
    // The Spray mode outlives the reset, even when the new scene is of another type.
    fresh.sprayModeId = work_.draft.sprayModeId;
    hud_.datasetChooserOpen = false;
    clicks_.pendingPreviewChoice.reset();
    if (services_.boundaries != nullptr) {
        services_.boundaries->ClearOwner(kBoundaryOwner);
        services_.boundaries->ClearOwner(kGuideLineOwner);
    }
    ClearAllPreviews();
    work_.draft = std::move(fresh);
    geometry_ = EditorGeometryCapture{};
    work_.capturedKeys.clear();
    // The snapshots belong to the replaced draft, so undo cannot reach back across a reset.
    work_.undoStack.clear();
    recording_.pendingReplayCleanup.clear();
    recording_.recording.reset();
    recording_.recordedMovementServices = 0;
    recording_.pendingReplay.reset();
    work_.selectedPathId.clear();
    recording_.recordingTargetId.clear();
    recording_.pendingReplayTargetId.clear();
    work_.savedFingerprint.clear();
    work_.selection.clear();
    work_.prefireTargetIds.clear();
    hud_.selectedLocalDraft.clear();
    library_.localDrafts.clear();
    hud_.menuPage = 0;
    hud_.menuTab = 0;
    hud_.mouseToolsShown = false;
    hud_.geometryToolsShown = false;
    clicks_.pendingConfirmation.reset();
    ++hud_.hudGeneration;
    // Zero means that no refresh task is scheduled, so the id is zeroed once the task is
    // cancelled.
    if (hud_.hudRefreshTask != 0) {
        static_cast<void>(menuScope_.WallTasks().Cancel(hud_.hudRefreshTask));
        hud_.hudRefreshTask = 0;
    }
    work_.defaultPathMode = "cross";
    work_.defaultPathMovement = "point";
    work_.defaultPathTrace = false;
}

std::string DevSceneEditorModule::DraftFingerprint() const {
    return dev::DraftFingerprint(work_.draft);
}

bool DevSceneEditorModule::IsDraftModified() const {
    // A draft without a saved file name counts as modified whatever its fingerprint; the short
    // circuit then skips computing one.
    return work_.draft.savedFileName.empty() || DraftFingerprint() != work_.savedFingerprint;
}

std::string_view DevSceneEditorModule::CurrentSprayDatasetName() const noexcept {
    return DraftSprayDatasetName(work_.draft);
}

bool DevSceneEditorModule::IsSprayStaticMode() const noexcept {
    return IsDraftSprayStaticMode(work_.draft);
}

// Writes the error only on refusal; on success the caller's text stays as it was.
bool DevSceneEditorModule::CheckSprayGroupLimit(std::string& error) {
    if (SprayGroupLimitAllows(work_.draft)) {
        return true;
    }
    error = LocalizeFormat(kSprayLimitText, {std::to_string(kSprayLimitedGroupCount)});
    return false;
}

// Refused outside a Spray scene and while a recording, a pending replay, a geometry capture or a
// library request is open, since a reset here would discard that work.
bool DevSceneEditorModule::SelectSprayDataset(std::uint8_t modeId, std::string& error) {
    if (work_.draft.sceneType != EditorSceneType::kSpray || recording_.recording.has_value() ||
        recording_.pendingReplay.has_value() || geometry_.geometryCapture != kNoGeometryCapture ||
        !library_.pendingRequestId.empty()) {
        return Fail(kMenuFinishCaptureText, error);
    }
    // Dataset names are compared, not mode ids: two modes sharing a dataset keep the draft and its
    // undo history, while a different dataset starts a blank draft on the same map.
    if (SprayDatasetNameOfMode(modeId) != CurrentSprayDatasetName()) {
        const std::string map = work_.draft.map;
        ResetDraft(EditorSceneType::kSpray, map);
    }
    work_.draft.sprayModeId = modeId;
    // Undo restores whole drafts, so each snapshot gets the new mode too; otherwise an undo would
    // bring back the former one.
    for (UndoSnapshot& snapshot : work_.undoStack) {
        snapshot.draft.sprayModeId = modeId;
    }
    hud_.datasetChooserOpen = false;
    clicks_.pendingPreviewChoice.reset();
    library_.planResult.reset();
    hud_.menuPage = 0;
    hud_.feedbackLine = Localize(kSpraySwitchedText);
    hud_.feedbackIsError = false;
    return true;
}

bool DevSceneEditorModule::CheckReorderAllowed(std::string& error) {
    if (recording_.recording.has_value() || recording_.pendingReplay.has_value() ||
        geometry_.geometryCapture != kNoGeometryCapture || !SprayGroupsComplete(work_.draft)) {
        return Fail(kSprayFinishBeforeReorderText, error);
    }
    return true;
}

bool DevSceneEditorModule::SerializeDraft(std::string_view fileName, std::string_view displayName,
                                          std::string_view authoringId, std::string& text,
                                          std::string& error) const {
    // Lets the kit word its messages in the module's localization; it captures this, so it must
    // not outlive the module.
    const EditorTextSource texts = [this](const EditorText& message,
                                          std::span<const std::string_view> arguments) {
        return LocalizeFormat(message, arguments);
    };
    return dev::SerializeDraft(work_.draft, fileName, displayName, authoringId, texts, text, error);
}

}  // namespace vorelix::dev
