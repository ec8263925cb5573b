#pragma once
// DevSceneEditorModule: the developers' scene editor.
// Until its own work fills it, a shell (training/session/training_module_shell.h): it refuses
// to start with "This training module is not built yet." and accepts Stop at any time. Game
// thread only.

#include "training/session/training_module_shell.h"

namespace vorelix::dev {

class DevSceneEditorModule final : public training::TrainingModuleShell {
  public:
    DevSceneEditorModule() noexcept : TrainingModuleShell("DevSceneEditor") {}

    // The module's reset when the plug-in releases its training resources (after the registry
    // is cleared): no session, no binding, ready to be prepared again.
    void Shutdown() noexcept;
};

}  // namespace vorelix::dev
