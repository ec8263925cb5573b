#include "training/session/training_module_registry.h"
#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {}  // namespace

bool TrainingModuleRegistry::Register(TrainingModule* module) {
    gameThread_.Check("TrainingModuleRegistry");
    if (module == nullptr || count_ >= kCapacity) {
        return false;
    }
    const std::string_view name = module->Name();
    if (name.empty() || Find(name) != nullptr) {
        return false;
    }
    modules_[static_cast<std::size_t>(count_)] = module;
    ++count_;
    return true;
}

TrainingModule* TrainingModuleRegistry::Find(std::string_view name) const noexcept {
    gameThread_.Check("TrainingModuleRegistry");
    for (TrainingModule* module : Registered()) {
        if (module->Name() == name) {
            return module;
        }
    }
    // Only a canonical name may reach a module whose own name differs in letter case.
    if (!IsKnownTrainingModuleName(name)) {
        return nullptr;
    }
    for (TrainingModule* module : Registered()) {
        if (runtime::EqualsIgnoreCase(module->Name(), name)) {
            return module;
        }
    }
    return nullptr;
}

void TrainingModuleRegistry::Clear() noexcept {
    modules_.fill(nullptr);
    count_ = 0;
    // Emptied at every Load and release: the next Load may come from another thread.
    gameThread_.Unbind();
}

}  // namespace vorelix::training
