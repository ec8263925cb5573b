#pragma once
// The module host's start and stop callbacks: modules that start or stop training on their own
// (the scene editor's try, a module's own stop) hand the request back to the plug-in through
// them, and it runs the way a desktop request does. The plug-in supplies the steps
// (TrainingModuleControlSteps); the order of the steps and the rules between them live here.
// Game thread only; nothing here throws to the host that holds the callbacks.

#include <string>
#include <string_view>

#include "training/session/start_training_payload.h"
#include "training/session/training_coordinator.h"

namespace vorelix::plugin {

// The reason the training menus' input is refreshed with after a start the modules asked for.
inline constexpr std::string_view kModuleControlStartRefreshReason = "module-control-start";
// The coordinator's code for a start refused for want of the map's scenario data. The player is
// told through the start's outcome notice, so the module gets no error text of its own.
inline constexpr std::string_view kTrainingMapDataMissingCode = "TRAINING_MAP_DATA_MISSING";
// The locale of a scene-editor start when neither the payload nor the desktop set one.
inline constexpr std::string_view kDefaultTrainingLocale = "en";
// A start or stop callback that failed inside (out of memory, a module that threw).
inline constexpr const char* kModuleControlFailedText = "Training request failed unexpectedly.";

// What the two callbacks reach of the plug-in, one operation each.
class TrainingModuleControlSteps {
  public:
    virtual ~TrainingModuleControlSteps() = default;

    // The coordinator's status: its locale (the one the desktop set; empty when none) and, after
    // a start, its outcome.
    virtual const training::TrainingCoordinatorStatus& CoordinatorStatus() const = 0;
    virtual void EndScenePreviewForStart(const training::StartTrainingPayload& payload) = 0;
    virtual void EndScenePreview() = 0;
    virtual bool StartTraining(const training::StartTrainingPayload& payload,
                               std::string& error) = 0;
    // The coordinator's stop for the desktop application, publishing the completion.
    virtual bool StopTraining(std::string& error) = 0;
    virtual void RefreshTrainingMenuInput(std::string_view reason) = 0;
    // Every start's outcome, with no requesting player.
    virtual void HandleTrainingStartOutcome(const training::StartTrainingPayload& payload,
                                            bool success,
                                            const training::TrainingCoordinatorStatus& status) = 0;
    virtual void ClearPendingNoMapDataNotice() = 0;
    virtual void ResetTrainingMenus() = 0;
};

// The start callback: a copy of `payload` whose locale, for a "DevSceneEditor" start without one,
// is the coordinator's (or "en"); the scene editor's preview ended unless the start continues its
// work; the coordinator's start; on success the menu input refreshed ("module-control-start"); the
// outcome handled either way. A refusal for missing map data empties `error` (the outcome's notice
// tells the player). The coordinator's result.
bool RunModuleControlStart(TrainingModuleControlSteps& steps,
                           const training::StartTrainingPayload& payload, std::string& error);

// The stop callback: the scene editor's preview ended, then the coordinator's stop. A refusal
// returns false with its text and changes nothing more; a success clears the pending
// no-map-data notice and resets the training menus.
bool RunModuleControlStop(TrainingModuleControlSteps& steps, std::string& error);

}  // namespace vorelix::plugin
