#include "sim/modules/test_training_module_set.h"

#include <memory>

namespace vorelix::sim::modules {

std::array<training::TrainingModule*, training::kTrainingModuleCount>
TestTrainingModuleSet::Modules() noexcept {
    std::array<training::TrainingModule*, training::kTrainingModuleCount> modules{};
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        modules[i] = &modules_[i];
    }
    return modules;
}

void TestTrainingModuleSet::Prepare(const training::TrainingModuleServices& services) noexcept {
    for (TestTrainingModule& module : modules_) {
        module.Bind(services.players, services.loadout);
    }
}

void TestTrainingModuleSet::Reset() noexcept {
    for (TestTrainingModule& module : modules_) {
        module.Reset();
    }
}

}  // namespace vorelix::sim::modules

// The link-time choice: vorelix_mm_test_modules holds the test set.
std::unique_ptr<vorelix::training::TrainingModuleSet> vorelix::training::CreateTrainingModuleSet() {
    return std::make_unique<sim::modules::TestTrainingModuleSet>();
}
