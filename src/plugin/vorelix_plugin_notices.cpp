// The training chat notices' preparation: what notices::TrainingNotices reaches of the plug-in.

#include <string>
#include <string_view>

#include "plugin/host/host_api.h"
#include "plugin/notices/notice_roster.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

// Hands the training notices what they need in one Prepare call: the scheduler, localizer and map
// record, a roster built from the player service, and callbacks that reach back through the
// plug-in. The callbacks ask their service at the time of the call, so a notice sees the
// coordinator's status of that moment. No path here reports a failure.
bool VorelixPlugin::PrepareTrainingNotices() {
    trainingNotices_.Prepare({
        .scheduler = scheduling_.mainScheduler,
        .localizer = engine_.localizer,
        .map = scheduling_.mapLifecycle,
        .roster = notices::RosterOf(players_),
        .printChat =
            [this](std::uint32_t slot, std::string_view text) {
                std::string error;
                // Only Print's result goes back; the error text ends with this call.
                return ui_.hud.Print(slot, ui::HudService::kChatChannel, text, error);
            },
        .coordinatorStatus = [this]() -> const training::TrainingCoordinatorStatus& {
            // Without the reference return type spelled out above, the lambda would return a copy
            // of the status.
            return training_.coordinator.Status();
        },
        .moduleName =
            [this](std::string_view module, std::string_view locale) {
                return training_.modules.MenuRegistry().DisplayName(module, locale,
                                                                    &engine_.localizer);
            },
        .refreshMenuInput =
            [this](std::string_view reason) { trainingMenuHub_.RefreshInput(reason); },
        .printConsole = [](const std::string& line) { host::PrintText(line); },
    });
    return true;
}

}  // namespace vorelix::plugin
