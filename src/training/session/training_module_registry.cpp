#include "training/session/training_module_registry.h"

namespace vorelix::training {
namespace {

char AsciiLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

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
        if (EqualsIgnoringAsciiCase(module->Name(), name)) {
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
