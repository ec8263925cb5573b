#pragma once
// The order in which the plug-in registers the six training modules, as the tests expect it.

#include <array>
#include <string_view>

#include "training/session/training_module.h"

namespace vorelix::training::test {

inline constexpr std::array<std::string_view, kTrainingModuleCount> kRegistrationOrder = {
    "PreAim", "Nades", "SprayControl", "SniperTraining", "DevBotPool", "DevSceneEditor",
};

}  // namespace vorelix::training::test
