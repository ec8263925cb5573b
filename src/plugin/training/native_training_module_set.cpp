#include "plugin/training/native_training_module_set.h"

namespace vorelix::plugin {

void NativeTrainingModuleSet::Reset() noexcept {
    preAim_.ResetRuntime();
    nades_.ResetRuntimeState();
    sprayControl_.Shutdown();
    sniper_.Shutdown();
    devBotPool_.Shutdown();
    devSceneEditor_.Shutdown();
}

}  // namespace vorelix::plugin
