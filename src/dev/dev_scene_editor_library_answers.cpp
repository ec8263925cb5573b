// DevSceneEditorModule: the desktop app's scene library answers. An answer counts only for the
// request in flight (its id, operation, scene type, map and dataset); the accepted one ends the
// request, then applies its result: the library list, an extracted draft loaded, a preview
// tried, a plan kept or a synchronisation reported. The status answers of the local drafts run
// first and on their own request id.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dev/dev_scene_editor_module.h"
#include "dev/kit/editor_library_answers.h"
#include "engine/server/engine_service.h"
#include "json/json_value.h"
#include "players/player_service.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"

namespace vorelix::dev {

namespace {

// The localized text of a negative answer's code ("conflict", "busy", "unavailable", "invalid").
const EditorText& LibraryAnswersErrorText(std::string_view code) noexcept {
    // Codes are compared exactly, case included. The text for "invalid" is the fallback, so an
    // empty or unknown code ends there too and the lookup has a result for whatever the answer
    // holds.
    if (code == "conflict") {
        return kLibraryErrorConflictText;
    }
    if (code == "busy") {
        return kLibraryErrorBusyText;
    }
    if (code == "unavailable") {
        return kLibraryErrorUnavailableText;
    }
    return kLibraryErrorInvalidText;
}

}  // namespace

// Called by the message row that MessageRows adds, when the envelope has a payload. The payload is
// offered to the status handler first, then has to pass the identity check; from there on the
// request is over, and the remaining checks decide whether its result may still touch the draft,
// the library or the HUD.
void DevSceneEditorModule::HandleAuthoringResponse(std::string_view payload) noexcept {
    // The owner has to be present here because *owner_ is read further down without another test.
    if (!OnGameThread() || !enabled_ || !projectToolsEnabled_ || !active_ || !owner_.has_value()) {
        return;
    }
    try {
        // Runs before the test for a pending library request, since a status answer may be due
        // when no library request is. The result is ignored: a payload that was a status answer
        // still goes on and is turned away by its request id below.
        static_cast<void>(HandleSyncStatusResponse(payload));
        if (library_.pendingRequestId.empty()) {
            return;
        }
        json::JsonValue root;
        std::string error;
        if (!ReadLibraryAnswer(payload, root, error)) {
            return;
        }
        const DraftState& draft = work_.draft;
        const std::string_view module = SceneTypeName(draft.sceneType);
        // The answer is compared with the draft as it is now, not as it was when the request went
        // out. If the author has changed the scene type or the map since, the answer is dropped. A
        // mismatch returns before the reset, so the request in flight keeps waiting for its own
        // answer.
        const LibraryAnswerIdentity identity = ReadLibraryAnswerIdentity(root);
        if (identity.requestId != library_.pendingRequestId ||
            identity.operation != library_.pendingOperation || identity.module != module ||
            identity.map != draft.map ||
            (draft.sceneType == EditorSceneType::kSpray &&
             identity.dataset != CurrentSprayDatasetName())) {
            return;
        }
        // Accepted: the request ends here, whatever the answer holds.
        const std::string operation = library_.pendingOperation;
        // The id, operation and scene are copied before ResetLibraryState works on library_; the
        // code below uses the copies and not the pending fields.
        const std::string requestId = library_.pendingRequestId;
        const std::string scene = library_.pendingScene;
        if (operation == "preview") {
            // The request id doubles as the preview's id and, further down, as the name of its
            // directory. It is set before the owner and draft checks so that their early return
            // has a preview to release.
            library_.activePreviewId = requestId;
        }
        // Has to be computed before the reset, while the fingerprint stored with the request is at
        // hand. It turns false when the draft was edited in between; the result is then discarded,
        // so that an extract, for example, does not load over newer edits.
        const bool draftUnchanged = library_.pendingFingerprint == DraftFingerprint();
        ResetLibraryState(false);

        // A copy and not a reference: a module switch reaches Stop, which resets owner_, while the
        // steps below still need the player.
        const players::PlayerRef owner = *owner_;
        std::string ignored;
        // The slot is looked up again because it may have changed hands since the request.
        // Comparing the whole reference, slot and session id, tells a newcomer in the same slot
        // from the owner.
        const std::optional<players::PlayerRef> current =
            services_.players != nullptr
                ? services_.players->LookupPlayerBySlot(owner.slot, ignored)
                : std::nullopt;
        // The order of the tests matters: without a player service `current` is empty, so IsBot is
        // reached only with a service. The engine's map is tested as well, because the identity
        // check compared the answer with the draft's map alone.
        if (!current.has_value() || !(*current == owner) || services_.players->IsBot(*current) ||
            services_.engine == nullptr || services_.engine->GetMapName() != draft.map ||
            !draftUnchanged) {
            // The request ends without a message to the player, but a preview accepted above still
            // has to be given up, as nobody will try it now.
            if (operation == "preview") {
                ReleaseActivePreview();
            }
            return;
        }

        // For an answer that reports success but whose content does not parse. It gives up the
        // preview, resets the library state and shows the error on the HUD only, without a chat
        // line.
        const auto invalid = [this] {
            ReleaseActivePreview();
            ResetLibraryState(true);
            hud_.feedbackLine = Localize(kLibraryInvalidResponseText);
            hud_.feedbackIsError = true;
            RenderMenu();
        };
        // Sends the feedback to chat and redraws the menu. SendPlayerMessage writes its text back
        // into hud_.feedbackLine for the owner, so "Done" becomes "[Editor] Done" on the HUD as
        // well. An empty line, as after a list or a plan, leaves just the redraw.
        const auto finish = [this, &owner] {
            if (!hud_.feedbackLine.empty()) {
                SendPlayerMessage(owner.slot, "[Editor] " + hud_.feedbackLine);
            }
            RenderMenu();
        };

        // The answer itself reports a failure. A plan shown from an earlier request is dropped if
        // this one was to replace it or carry it out; other operations leave it standing.
        if (!identity.success) {
            if (operation == "plan" || operation == "batch") {
                library_.planResult.reset();
                hud_.menuPage = 0;
            } else if (operation == "preview") {
                ReleaseActivePreview();
            }
            const std::string_view code = LibraryAnswerErrorCode(root);
            const std::string_view message = JsonObjectStringField(root, "message");
            hud_.feedbackLine = LocalizeFormat(LibraryAnswersErrorText(code), {message});
            hud_.feedbackIsError = true;
            // Operation and message are escaped for the console copies only; the HUD text above is
            // built from the message as received. The code is a view without a guaranteed
            // terminator, hence its explicit length in the format.
            const std::string safeOperation = runtime::ConsoleSafeText(operation);
            const std::string safeMessage = runtime::ConsoleSafeText(message);
            runtime::Log::Printf(
                "[VORELIX] scene-authoring failed operation=%s code=%.*s detail=%s\n",
                safeOperation.c_str(), static_cast<int>(code.size()), code.data(),
                safeMessage.c_str());
            finish();
            return;
        }

        // Dropped before the answer is parsed, so that even a malformed one leaves no plan behind
        // that describes the state before the import or batch.
        if (operation == "import" || operation == "batch") {
            library_.planResult.reset();
            if (operation == "batch") {
                hud_.menuPage = 0;
            }
        }
        // Built from the copies taken before the reset, so the parser checks the answer against
        // the request that was really accepted.
        const LibraryAnswerRequest request{requestId, operation, scene, module, draft.map};
        AuthoringAnswer answer;
        const bool valid = ParseAuthoringAnswer(root, request, answer, error);
        // The rows read before a fault are logged as they would be row by row.
        std::uint64_t added = 0;
        std::uint64_t updated = 0;
        std::uint64_t skipped = 0;
        for (const LibrarySyncRow& row : answer.syncRows) {
            // A row adds to one counter at most: rows ADD, ADD and SKIP give 2 added, 0 updated
            // and 1 skipped. An action with another name is logged but not counted.
            added += row.action == "ADD" ? 1 : 0;
            updated += row.action == "UPDATE" ? 1 : 0;
            skipped += row.action == "SKIP" ? 1 : 0;
            const std::string source = runtime::ConsoleSafeText(row.source);
            const std::string target = runtime::ConsoleSafeText(row.target);
            const std::string id = runtime::ConsoleSafeText(row.id);
            runtime::Log::Printf("[VORELIX] scene-authoring %s source=%s target=%s id=%s\n",
                                 row.action.c_str(), source.c_str(), target.c_str(), id.c_str());
        }
        if (!valid) {
            invalid();
            return;
        }

        if (operation == "list") {
            library_.libraryScenes = std::move(answer.scenes);
            hud_.feedbackLine.clear();
            hud_.feedbackIsError = false;
            finish();
        } else if (operation == "extract") {
            // Loading goes through the editor's own load action with the extracted scene's id as
            // its argument, instead of filling the draft here.
            const EditorAction load{static_cast<std::uint8_t>(EditorActionKind::kLoad),
                                    {answer.sceneId}};
            if (!ExecuteEditorAction(load, owner, error)) {
                return;
            }
            // The origin is written after the load so that it lands on the draft just loaded; it
            // ties the local draft to the library scene it was taken from.
            work_.draft.originId = answer.targetId;
            work_.draft.originName = answer.targetName;
            hud_.selectedLocalDraft = answer.sceneId;
            hud_.menuTab = 0;
            library_.officialLibraryView = false;
            hud_.feedbackLine = Localize(kLibraryExtractedText);
            hud_.feedbackIsError = false;
            finish();
        } else if (operation == "preview") {
            // The preview's files are looked for below the scene root in a directory named after
            // the request, the same id that activePreviewId holds.
            const std::filesystem::path directory =
                sceneRoot_ / std::filesystem::path(ScenePreviewsDirectory()) /
                std::filesystem::path(requestId);
            hud_.feedbackLine.clear();
            hud_.feedbackIsError = false;
            // A view into `answer`, which lives until the switch has returned. A scene without a
            // name is shown by its id.
            const std::string_view displayName = answer.targetName.empty()
                                                     ? std::string_view(answer.sceneId)
                                                     : std::string_view(answer.targetName);
            // On success nothing more is done here, since the switch passes control to the
            // training module. On failure the preview is released and the reason goes to the HUD
            // without a chat line.
            if (!SwitchToTrainingModule(answer.sceneId, displayName, directory, error)) {
                ReleaseActivePreview();
                hud_.feedbackLine = error;
                hud_.feedbackIsError = true;
                RenderMenu();
            }
        } else if (operation == "plan") {
            library_.planResult = std::move(answer.plan);
            hud_.menuTab = 1;
            library_.officialLibraryView = false;
            hud_.menuPage = 0;
            hud_.feedbackLine.clear();
            hud_.feedbackIsError = false;
            finish();
        } else {
            // Import and batch end here. The feedback is built line by line: the success text, the
            // row counts, the number of removed replays and, for an import of a single row, its
            // source and target.
            std::string line = Localize(kLibraryUpdatedText);
            line += '\n';
            // The std::to_string results are temporaries seen through string views; they live
            // until the end of this statement, so the call must not be split from its arguments.
            line += LocalizeFormat(
                kLibrarySyncCountsText,
                {std::to_string(added), std::to_string(updated), std::to_string(skipped)});
            line += '\n';
            line += LocalizeFormat(kLibraryRemovedReplaysText,
                                   {std::to_string(answer.removedReplays.size())});
            for (const std::string& name : answer.removedReplays) {
                const std::string safeName = runtime::ConsoleSafeText(name);
                runtime::Log::Printf("[VORELIX] scene-authoring deleted unused Replay=%s\n",
                                     safeName.c_str());
            }
            if (operation == "import" && answer.syncRows.size() == 1) {
                line += '\n';
                line += answer.syncRows.front().source;
                line += " \xE2\x86\x92 ";
                line += answer.syncRows.front().target;
            }
            hud_.feedbackLine = std::move(line);
            hud_.feedbackIsError = false;
            const std::string safeMap = runtime::ConsoleSafeText(draft.map);
            const std::string safeScene = runtime::ConsoleSafeText(scene);
            runtime::Log::Printf(
                "[VORELIX] scene-authoring sync completed scope=%.*s/%s scene=%s operation=%s\n",
                static_cast<int>(module.size()), module.data(), safeMap.c_str(), safeScene.c_str(),
                operation.c_str());
            // The library has just changed, so the known synchronisation status may be out of
            // date. The new one arrives under its own request id and is taken by
            // HandleSyncStatusResponse.
            RequestSyncStatus();
            finish();
        }
    } catch (const std::exception&) {
        // Out of memory while handling the answer: what was left of it is lost.
    }
}

// Returns true once the payload is recognised as the awaited status answer, even if that answer
// reports a failure or is malformed. False means it was not the awaited one, or that memory ran
// out.
bool DevSceneEditorModule::HandleSyncStatusResponse(std::string_view payload) noexcept {
    if (library_.pendingStatusRequestId.empty()) {
        return false;
    }
    try {
        json::JsonValue root;
        std::string error;
        if (!ReadLibraryAnswer(payload, root, error)) {
            return false;
        }
        const DraftState& draft = work_.draft;
        const LibraryAnswerIdentity identity = ReadLibraryAnswerIdentity(root);
        // The engine's map is part of this test because, unlike for library answers, no later step
        // compares it. A mismatch leaves the status request pending.
        if (identity.requestId != library_.pendingStatusRequestId ||
            identity.operation != "status" || identity.module != SceneTypeName(draft.sceneType) ||
            identity.map != draft.map || services_.engine == nullptr ||
            services_.engine->GetMapName() != draft.map ||
            (draft.sceneType == EditorSceneType::kSpray &&
             identity.dataset != CurrentSprayDatasetName())) {
            return false;
        }
        // Cleared before the content is looked at, so an answer is used once, whatever it holds: a
        // duplicate finds no pending id and stops at the top.
        library_.pendingStatusRequestId.clear();
        // A reported failure keeps the status known so far; it says nothing about the entries
        // already held.
        if (!identity.success) {
            const std::string message =
                runtime::ConsoleSafeText(JsonObjectStringField(root, "message"));
            runtime::Log::Printf("[VORELIX] scene sync status unavailable: %s\n", message.c_str());
            RenderMenu();
            return true;
        }
        std::unordered_map<std::string, SyncStatusEntry> status;
        // A malformed answer, unlike a reported failure, also discards the earlier entries, and
        // Status() then stops reporting the status as known.
        if (!ParseSyncStatusAnswer(root, status, error)) {
            library_.syncStatus.clear();
            library_.syncStatusKnown = false;
            runtime::Log::Printf("[VORELIX] scene sync status returned an invalid response.\n");
            RenderMenu();
            return true;
        }
        // The entries were read into a local map and are moved in whole, so a half-read answer
        // does not mix with the earlier ones.
        library_.syncStatus = std::move(status);
        library_.syncStatusKnown = true;
        RenderMenu();
        return true;
    } catch (const std::exception&) {
        // Out of memory while reading the status: it stays unknown.
        return false;
    }
}

}  // namespace vorelix::dev
