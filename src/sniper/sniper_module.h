#pragma once
// SniperModule: the Sniper training module (duel and cross scenarios).
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. Game
// thread only.

#include "training/session/training_module_shell.h"

namespace vorelix::sniper {

class SniperModule final : public training::TrainingModuleShell {
  public:
    SniperModule() noexcept : TrainingModuleShell("SniperTraining") {}

    // The module's reset when the plug-in releases its training resources (after the registry
    // is cleared): no session, no binding, ready to be prepared again.
    void Shutdown() noexcept;
};

}  // namespace vorelix::sniper
