// The pending map start's preparation: what PendingMapStart reaches of the plug-in.

#include <optional>
#include <string>
#include <string_view>

#include "plugin/host/host_api.h"
#include "plugin/vorelix_plugin.h"

namespace vorelix::plugin {

// Load's preparation of the pending map start with its ports; level init schedules (attempt
// 0) a start that waited for this map.
void VorelixPlugin::PreparePendingMapStart() {
    pendingMapStart_.Prepare({
        .map = scheduling_.mapLifecycle,
        .mapTickTasks = scheduling_.mapTickTaskGroup,
        .mapTasks = scheduling_.mapTaskGroup,
        .hasPendingStart = [this] { return training_.coordinator.HasPendingStartForActiveMap(); },
        .status = [this]() -> const training::TrainingCoordinatorStatus& {
            return training_.coordinator.Status();
        },
        .checkEnvironment =
            [this](std::string_view module) {
                return training_.coordinator.CheckEnvironment(module);
            },
        .runPendingStart =
            [this](std::string& error) { return training_.coordinator.RunPendingMapStart(error); },
        .refreshMenuInput =
            [this](std::string_view reason) { trainingMenuHub_.RefreshInput(reason); },
        .startOutcome =
            [this](const training::StartTrainingPayload& request, bool accepted,
                   const training::TrainingCoordinatorStatus& status) {
                trainingNotices_.HandleTrainingStartOutcome(request, accepted, status,
                                                            std::nullopt);
            },
        // Through the formatted print, so that a line longer than the log buffer is cut as before.
        .printConsole = [](const std::string& line) { host::Print("%s", line.c_str()); },
    });
}

}  // namespace vorelix::plugin
