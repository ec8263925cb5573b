#pragma once
// SprayControlModule: the recoil training module (spray drills in waves of peeking bots).
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. Game
// thread only.

#include "training/session/training_module_shell.h"

namespace vorelix::spray {

class SprayControlModule final : public training::TrainingModuleShell {
  public:
    SprayControlModule() noexcept : TrainingModuleShell("SprayControl") {}

    // The module's reset when the plug-in releases its training resources (after the registry
    // is cleared): no session, no binding, ready to be prepared again.
    void Shutdown() noexcept;
};

}  // namespace vorelix::spray
