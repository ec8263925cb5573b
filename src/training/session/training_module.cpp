/*
 * Maps each stop reason to a fixed literal, so the returned view needs no owner and stays valid
 * for the whole run.
 */
#include "training/session/training_module.h"

namespace vorelix::training {

std::string_view TrainingStopReasonName(TrainingStopReason reason) noexcept {
    switch (reason) {
        case TrainingStopReason::kAppRequested:
            return "app-requested";
        case TrainingStopReason::kModuleSwitch:
            return "module-switch";
        case TrainingStopReason::kReconfigure:
            return "reconfigure";
        case TrainingStopReason::kMapChange:
            return "map-change";
        case TrainingStopReason::kStartFailed:
            return "start-failed";
        case TrainingStopReason::kPluginUnload:
            return "plugin-unload";
    }
    // Only a value outside the enumerators gets here, for example 6 cast to the type.
    return "invalid";
}

}  // namespace vorelix::training
