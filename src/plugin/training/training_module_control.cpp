/*
 * Turns a module's own start or stop request into a fixed sequence of calls on the steps object,
 * holding no state between calls.
 */
#include "plugin/training/training_module_control.h"

#include <new>

#include "runtime/assign_error.h"

namespace vorelix::plugin {

namespace {

constexpr std::string_view kSceneEditorModule = "DevSceneEditor";
constexpr const char* kStartAllocationFailedText = "Training start request allocation failed.";

}  // namespace

bool RunModuleControlStart(TrainingModuleControlSteps& steps,
                           const training::StartTrainingPayload& payload, std::string& error) {
    training::StartTrainingPayload request;
    try {
        request = payload;
        // Only a scene-editor start has its locale filled in; for another module an empty locale
        // goes on as it is.
        if (request.module == kSceneEditorModule && request.locale.empty()) {
            const std::string& locale = steps.CoordinatorStatus().locale;
            request.locale = locale.empty() ? std::string(kDefaultTrainingLocale) : locale;
        }
    } catch (const std::bad_alloc&) {
        // The copy is all that allocates before the coordinator: nothing has started.
        runtime::AssignError(error, kStartAllocationFailedText);
        return false;
    }
    steps.EndScenePreviewForStart(request);
    const bool started = steps.StartTraining(request, error);
    if (started) {
        steps.RefreshTrainingMenuInput(kModuleControlStartRefreshReason);
    }
    // Read after the start, because lastErrorCode below must be this start's outcome.
    const training::TrainingCoordinatorStatus& status = steps.CoordinatorStatus();
    steps.HandleTrainingStartOutcome(request, started, status);
    // Only the text is dropped: the result stays false, so a caller must not take an empty `error`
    // for success.
    if (!started && status.lastErrorCode == kTrainingMapDataMissingCode) {
        error.clear();
    }
    return started;
}

bool RunModuleControlStop(TrainingModuleControlSteps& steps, std::string& error) {
    // Comes before the stop, so the preview is ended even when the stop is then refused.
    steps.EndScenePreview();
    if (!steps.StopTraining(error)) {
        return false;
    }
    steps.ClearPendingNoMapDataNotice();
    steps.ResetTrainingMenus();
    return true;
}

}  // namespace vorelix::plugin
