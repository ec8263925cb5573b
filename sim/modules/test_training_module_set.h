#pragma once
// TestTrainingModuleSet: the module set of vorelix_mm_test_modules, one TestTrainingModule per
// known module name, in registration order (its CreateTrainingModuleSet is defined beside it,
// so a plug-in that links this library holds these in place of the modules' own classes).
// Game thread only.

#include <array>

#include "sim/modules/test_training_module.h"
#include "training/session/training_module_set.h"

namespace vorelix::sim::modules {

class TestTrainingModuleSet final : public training::TrainingModuleSet {
  public:
    std::array<training::TrainingModule*, training::kTrainingModuleCount> Modules() noexcept
        override;
    // Binds each module to the player service and the host's loadout service.
    void Prepare(const training::TrainingModuleServices& services) noexcept override;
    void Reset() noexcept override;

  private:
    // The registration order, which is not the order of KnownTrainingModuleNames. The four
    // training modules give the loadout; the developer ones do not.
    std::array<TestTrainingModule, training::kTrainingModuleCount> modules_{{
        TestTrainingModule("PreAim", true),
        TestTrainingModule("Nades", true),
        TestTrainingModule("SprayControl", true),
        TestTrainingModule("SniperTraining", true),
        TestTrainingModule("DevBotPool"),
        TestTrainingModule("DevSceneEditor"),
    }};
};

}  // namespace vorelix::sim::modules
