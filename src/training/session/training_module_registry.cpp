#include "training/session/training_module_registry.h"
#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {}  // namespace

bool TrainingModuleRegistry::Register(TrainingModule* module) {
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
    for (TrainingModule* module : Modules()) {
        if (module->Name() == name) {
            return module;
        }
    }
    // Only a canonical name may reach a module whose own name differs in letter case.
    if (!IsKnownTrainingModuleName(name)) {
        return nullptr;
    }
    for (TrainingModule* module : Modules()) {
        if (runtime::EqualsIgnoreCase(module->Name(), name)) {
            return module;
        }
    }
    return nullptr;
}

void TrainingModuleRegistry::Clear() noexcept {
    modules_.fill(nullptr);
    count_ = 0;
}

}  // namespace vorelix::training
