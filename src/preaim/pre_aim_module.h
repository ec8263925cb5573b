#pragma once
// PreAimModule: the Prefire training module (pre-aim drills over scenes with managed bots).
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. Game
// thread only.

#include "training/session/training_module_shell.h"

namespace vorelix::preaim {

class PreAimModule final : public training::TrainingModuleShell {
  public:
    PreAimModule() noexcept : TrainingModuleShell("PreAim") {}

    // The module's reset when the plug-in releases its training resources (after the registry
    // is cleared): no session, no binding, ready to be prepared again.
    void ResetRuntime() noexcept;
};

}  // namespace vorelix::preaim
