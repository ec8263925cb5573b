// DevSceneEditorModule: the requests to the desktop app's scene library. One authoring request
// is in flight at a time, with a 120 s timeout on the menu scope's wall-clock tasks; a status
// request has no timeout and is given up by any newer request. The payloads and ids are the
// kit's (editor_library_requests.h); the answers are read in
// dev_scene_editor_library_answers.cpp.

#include <exception>
#include <string>
#include <utility>

#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_library_requests.h"
#include "engine/server/engine_service.h"
#include "os/clock.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"

namespace vorelix::dev {
namespace {

// Builds library requests from the draft and hands them to sendAuthoringRequest_, keeping in
// library_ what is needed to recognise the answer. A non-empty pendingRequestId marks the library
// as busy: RequestAuthoring sets it and ResetLibraryState clears it after a failed send or a
// timeout. RequestSyncStatus uses an id of its own and gives way to a pending authoring request.
// Releases of previews are sent without waiting for an answer and touch neither id.
constexpr std::int64_t kLibraryRequestTimeoutNs = 120'000'000'000;

// The console line of a request the link refused: `format` with the sender's error made safe.
void LogLibraryRequestRefusal(const char* format, std::string_view error) noexcept {
    try {
        const std::string safe_error = runtime::ConsoleSafeText(error);
        // `format` must contain exactly one "%.*s": it takes the length as an int and then the
        // characters.
        runtime::Log::Printf(format, static_cast<int>(safe_error.size()), safe_error.data());
    } catch (const std::exception&) {
        // Out of memory for the line: the request stays refused.
    }
}

}  // namespace

// Runs in a fixed order: all checks, then the pending state, then the send, then the timeout. A
// request refused by a check changes no pending state, while a failure after that goes through
// ResetLibraryState.
bool DevSceneEditorModule::RequestAuthoring(std::string_view operation, std::string_view scene,
                                            std::string& error) {
    if (!projectToolsEnabled_) {
        error = Localize(kProjectToolsUnavailableText);
        return false;
    }
    // The request describes the current draft, so the server must be on the draft's map and
    // nothing may be half done: no try, recording, undecided replay or geometry capture.
    const bool available =
        enabled_ && active_ && !trySession_.has_value() && owner_.has_value() &&
        sendAuthoringRequest_ && services_.engine != nullptr &&
        services_.engine->GetMapName() == work_.draft.map &&
        work_.draft.sceneType != EditorSceneType::kNone && !recording_.recording.has_value() &&
        !recording_.pendingReplay.has_value() && geometry_.geometryCapture == kNoGeometryCapture;
    if (!available) {
        error = Localize(kLibraryUnavailableText);
        return false;
    }
    if (!library_.pendingRequestId.empty()) {
        error = Localize(kLibraryBusyText);
        return false;
    }
    if (!IsLibraryAuthoringRequest(operation, scene)) {
        return false;
    }
    // This check also covers the payload below, which reads planToken from the plan result without
    // testing it again.
    if (operation == kLibraryBatchOperation && !library_.planResult.has_value()) {
        return false;
    }
    std::string authoringId;
    if (operation == kLibraryImportOperation) {
        // For an import, `scene` is a draft's file name. The list is read anew first, so that a
        // file which has gone is refused here and the authoring id comes from the current row.
        if (!RefreshDraftList(error)) {
            return false;
        }
        const LocalDraftRow* row = nullptr;
        for (const LocalDraftRow& candidate : library_.localDrafts) {
            if (candidate.fileName == scene) {
                row = &candidate;
                break;
            }
        }
        if (row == nullptr) {
            error = Localize(kSelectDraftText);
            return false;
        }
        authoringId = row->authoringId;
    }

    // Cleared only after the checks have passed, so a refused request does not cost a status
    // request its answer.
    library_.pendingStatusRequestId.clear();
    std::string payload;
    try {
        // The counter is shared with the status requests, so two requests get different numbers
        // even if the clock reads the same for both.
        ++library_.libraryRequestCounter;
        library_.pendingRequestId =
            LibraryAuthoringRequestId(os::SteadyNowNs(), library_.libraryRequestCounter);
        library_.pendingOperation = operation;
        library_.pendingScene = scene;
        // Records the state of the draft from which the request was made.
        library_.pendingFingerprint = DraftFingerprint();

        LibraryRequestFields fields;
        fields.requestId = library_.pendingRequestId;
        fields.operation = operation;
        fields.module = SceneTypeName(work_.draft.sceneType);
        fields.map = work_.draft.map;
        if (work_.draft.sceneType == EditorSceneType::kSpray) {
            fields.dataset = CurrentSprayDatasetName();
        }
        fields.scene = scene;
        if (operation == kLibraryBatchOperation) {
            fields.planToken = library_.planResult->planToken;
        }
        fields.authoringId = authoringId;
        payload = BuildLibraryRequestPayload(fields);
    } catch (...) {
        // Out of memory before the send: no half-made request is left pending.
        ResetLibraryState(false);
        throw;
    }

    std::string sendError;
    if (!sendAuthoringRequest_(payload, sendError)) {
        // Passing true also drops the plan, so after a refused batch a new plan is needed before
        // another batch is accepted.
        ResetLibraryState(true);
        error = std::move(sendError);
        return false;
    }
    try {
        // The task keeps its own copy of the id. If request A was answered and B is pending when
        // A's task runs, the ids differ and B is left alone.
        library_.requestTimeoutTask = menuScope_.WallTasks().ScheduleQueued(
            kLibraryRequestTimeoutNs, [this, id = library_.pendingRequestId] {
                if (library_.pendingRequestId != id) {
                    return;  // answered or replaced
                }
                ResetLibraryState(true);
                try {
                    hud_.feedbackLine = Localize(kLibraryTimeoutText);
                } catch (const std::exception&) {
                    // With no memory for the text the line is left empty, but the error flag is
                    // still set and the menu is still drawn.
                    hud_.feedbackLine.clear();
                }
                hud_.feedbackIsError = true;
                RenderMenu();
            });
    } catch (...) {
        // Without its timeout the request could hold the library busy for good.
        ResetLibraryState(true);
        throw;
    }
    // The "working" line is set only once the request is sent and its timeout stands, so a failure
    // on the way does not leave it on the HUD.
    hud_.feedbackLine = Localize(kLibraryWorkingText);
    hud_.feedbackIsError = false;
    error.clear();
    RenderMenu();
    return true;
}

// Forgets the old status before any check, so a request that cannot be made leaves the badges at
// "unknown" and not at outdated values. It does not draw the menu; the caller has to do that.
void DevSceneEditorModule::RequestSyncStatus() noexcept {
    library_.pendingStatusRequestId.clear();
    library_.syncStatus.clear();
    library_.syncStatusKnown = false;
    const bool available = projectToolsEnabled_ && enabled_ && active_ && owner_.has_value() &&
                           sendAuthoringRequest_ && services_.engine != nullptr &&
                           work_.draft.sceneType != EditorSceneType::kNone &&
                           library_.pendingRequestId.empty();
    try {
        // The map is compared only after `available` has confirmed that there is an engine to ask.
        if (!available || services_.engine->GetMapName() != work_.draft.map) {
            return;
        }
        // With no local drafts there is nothing to ask about, so the empty status counts as known
        // at once.
        if (library_.localDrafts.empty()) {
            library_.syncStatusKnown = true;
            return;
        }
        ++library_.libraryRequestCounter;
        library_.pendingStatusRequestId =
            LibraryStatusRequestId(os::SteadyNowNs(), library_.libraryRequestCounter);
        LibraryRequestFields fields;
        fields.requestId = library_.pendingStatusRequestId;
        fields.operation = kLibraryStatusOperation;
        fields.module = SceneTypeName(work_.draft.sceneType);
        fields.map = work_.draft.map;
        if (work_.draft.sceneType == EditorSceneType::kSpray) {
            fields.dataset = CurrentSprayDatasetName();
        }
        const std::string payload = BuildLibraryRequestPayload(fields);
        std::string error;
        if (!sendAuthoringRequest_(payload, error)) {
            // Without the id, SyncBadgeText goes back from the ellipsis to the dash.
            library_.pendingStatusRequestId.clear();
            LogLibraryRequestRefusal("[VORELIX] scene sync status could not be queued: %.*s\n",
                                     error);
        }
    } catch (const std::exception&) {
        // Out of memory on the way: no status request is pending.
        library_.pendingStatusRequestId.clear();
    }
}

// Leaves the pending ids alone, so it can run while an authoring request is in flight. An empty
// preview id means there is nothing to release.
void DevSceneEditorModule::SendPreviewRelease(std::string_view previewId) noexcept {
    if (!projectToolsEnabled_ || previewId.empty() || !sendAuthoringRequest_) {
        return;
    }
    try {
        const std::string requestId = LibraryReleaseRequestId(previewId);
        LibraryRequestFields fields;
        fields.requestId = requestId;
        fields.operation = kLibraryReleaseOperation;
        fields.module = SceneTypeName(work_.draft.sceneType);
        fields.map = work_.draft.map;
        fields.previewId = previewId;
        const std::string payload = BuildLibraryRequestPayload(fields);
        std::string error;
        if (!sendAuthoringRequest_(payload, error)) {
            LogLibraryRequestRefusal("[VORELIX] scene-preview cleanup could not be queued: %.*s\n",
                                     error);
        }
    } catch (const std::exception&) {
        // Out of memory for the request: the desktop app keeps the preview until it cleans up.
    }
}

void DevSceneEditorModule::ReleaseActivePreview() noexcept {
    // The member is emptied before the send, so a second call finds no id and sends nothing.
    const std::string previewId = std::exchange(library_.activePreviewId, std::string());
    SendPreviewRelease(previewId);
}

// Ends the pending request. With `release` true it also drops the plan and the sync status and
// releases a preview that was requested. RequestAuthoring passes false when the payload could not
// be built, because nothing was sent and the plan can stay. activePreviewId is not touched in
// either case.
void DevSceneEditorModule::ResetLibraryState(bool release) noexcept {
    if (release) {
        library_.pendingStatusRequestId.clear();
        library_.syncStatus.clear();
        library_.syncStatusKnown = false;
        library_.planResult.reset();
        if (library_.pendingOperation == kLibraryPreviewOperation) {
            // The preview the desktop app may be preparing carries the request's id.
            SendPreviewRelease(library_.pendingRequestId);
        }
    }
    // The timeout is cancelled together with the request it guards, and 0 marks that none is
    // scheduled.
    if (library_.requestTimeoutTask != 0) {
        static_cast<void>(menuScope_.WallTasks().Cancel(library_.requestTimeoutTask));
        library_.requestTimeoutTask = 0;
    }
    // The ids are cleared last because the release above still reads the operation and the request
    // id. From here on the library accepts a new request.
    library_.pendingRequestId.clear();
    library_.pendingOperation.clear();
    library_.pendingFingerprint.clear();
    library_.pendingScene.clear();
}

}  // namespace vorelix::dev
