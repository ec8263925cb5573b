// DevSceneEditorModule: the undo history. Each draft edit first stores a snapshot of the draft
// with the aim points, the selected Sniper path and the stable target numbers; ".undo" puts the
// newest back, keeping the draft's identity (its saved file and library origin), or, while a
// boundary or guide line is being shot, removes its last point instead.

#include <new>
#include <string>
#include <utility>

#include "dev/dev_scene_editor_module.h"
#include "runtime/assign_error.h"

namespace vorelix::dev {

bool DevSceneEditorModule::PushUndoSnapshot(std::string& error) {
    try {
        // Room for every stable number up front: a target's number is appended after the
        // snapshot, where it must not fail.
        if (work_.prefireTargetIds.capacity() < kUndoHistoryLimit) {
            work_.prefireTargetIds.reserve(kUndoHistoryLimit);
        }
        UndoSnapshot snapshot{work_.draft, work_.capturedKeys, work_.selectedPathId,
                              work_.prefireTargetIds};
        work_.undoStack.push_back(std::move(snapshot));
        if (work_.undoStack.size() > kUndoHistoryLimit) {
            work_.undoStack.erase(work_.undoStack.begin());
        }
    } catch (const std::bad_alloc&) {
        try {
            return Fail(kUndoHistoryUnavailableText, error);
        } catch (const std::bad_alloc&) {
            runtime::AssignErrorView(error, kUndoHistoryUnavailableText.fallback);
            return false;
        }
    }
    error.clear();
    return true;
}

bool DevSceneEditorModule::Undo(const players::PlayerRef& player, std::string& error) {
    error.clear();
    if (geometry_.geometryCapture != kNoGeometryCapture) {
        EditorCommandTokens back;
        back.tokens[0] = geometry_.geometryCapture == kBoundaryCapture ? "boundback" : "lineback";
        back.count = 1;
        return HandleGeometryCommand(back, player, error);
    }
    if (work_.undoStack.empty()) {
        return Fail(kNothingToUndoText, error);
    }
    // The draft's identity is never undone: a later save still writes the same scene. Copied
    // into the snapshot while it is still stored, so that running out of memory loses nothing.
    DraftState& restored = work_.undoStack.back().draft;
    const DraftState& current = work_.draft;
    restored.savedFileName = current.savedFileName;
    restored.savedDisplayName = current.savedDisplayName;
    restored.authoringId = current.authoringId;
    restored.originId = current.originId;
    restored.originName = current.originName;
    UndoSnapshot snapshot = std::move(work_.undoStack.back());
    work_.undoStack.pop_back();
    work_.draft = std::move(snapshot.draft);
    work_.capturedKeys = std::move(snapshot.capturedKeys);
    work_.selectedPathId = std::move(snapshot.selectedPathId);
    work_.prefireTargetIds = std::move(snapshot.prefireTargetIds);

    RebuildAllMarkers();
    std::string previewError;
    if (!PreviewBoundary(previewError) && !previewError.empty()) {
        SendPlayerMessage(player.slot, LocalizeFormat(kPreviewFailedText, {previewError}));
    }
    SendText(player.slot, kUndoText);
    error.clear();
    return true;
}

}  // namespace vorelix::dev
