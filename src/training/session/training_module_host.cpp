#include "training/session/training_module_host.h"

namespace vorelix::training {

bool TrainingModuleHost::Prepare(const TrainingModuleServices& services) noexcept {
    registry_.Clear();
    if (modules_ == nullptr) {
        return false;
    }
    modules_->Prepare(services);
    for (TrainingModule* module : modules_->Modules()) {
        if (!registry_.Register(module)) {
            // A half-filled registry would let the coordinator reach modules that Load is about
            // to give up: none stays.
            ResetModules();
            registry_.Clear();
            return false;
        }
    }
    return true;
}

void TrainingModuleHost::ResetModules() noexcept {
    if (modules_ != nullptr) {
        modules_->Reset();
    }
}

bool TrainingModuleHost::RunHotkeyAction(std::string_view) noexcept {
    // No action has a runner until the host is whole: the modules' and the scene editor's
    // hotkey actions join with them.
    return false;
}

}  // namespace vorelix::training
