#pragma once
// The Sniper module's private operations and records that its tests drive or read, through the
// module's one friend. Tests of every concern add what they need here.

#include <string>
#include <string_view>

#include "sniper/sniper_module.h"

namespace vorelix::sniper {

struct SniperModuleAccess {
    static bool SwitchScenario(SniperModule& module, const players::PlayerRef& player,
                               training::TrainingOrderStep step, std::string& message) {
        return module.SwitchScenario(player, step, "manual-next-scenario", message);
    }
    static bool ApplyPathSwitch(SniperModule& module, const players::PlayerRef& player,
                                const PathSwitchRequest& request, std::string& message) {
        return module.ApplyPathSwitch(player, request, "auto-next-history", message);
    }
    static training::TrainingOrder& Order(SniperModule& module) { return module.trainingOrder_; }
    static const SniperPathOrder& PathOrder(const SniperModule& module) {
        return module.pathOrder_;
    }
};

}  // namespace vorelix::sniper
