#pragma once
// NadesModule: the Nades training module (grenade lineups, their menus and HUD).
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. Game
// thread only.

#include "training/session/training_module_shell.h"

namespace vorelix::nades {

class NadesModule final : public training::TrainingModuleShell {
  public:
    NadesModule() noexcept : TrainingModuleShell("Nades") {}

    // The module's reset when the plug-in releases its training resources (after the registry
    // is cleared): no session, no binding, ready to be prepared again.
    void ResetRuntimeState() noexcept;
};

}  // namespace vorelix::nades
