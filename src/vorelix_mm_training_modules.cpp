// The module set of vorelix_mm: the six modules' own classes. vorelix_mm_test_modules links
// sim/modules' recording set in place of this file, and nothing else differs.

#include <memory>

#include "module_set/native_training_module_set.h"
#include "training/host/training_module_set.h"

std::unique_ptr<vorelix::training::TrainingModuleSet> vorelix::training::CreateTrainingModuleSet(
    runtime::MainScheduler& mainScheduler, runtime::TickScheduler& tickScheduler,
    hooks::HookRegistry& hookRegistry) {
    return std::make_unique<module_set::NativeTrainingModuleSet>(mainScheduler, tickScheduler,
                                                                 hookRegistry);
}
