#pragma once
// NativeTrainingModuleSet: the module set vorelix_mm links (its CreateTrainingModuleSet is in
// vorelix_mm_training_modules.cpp): the six modules' own classes, held by value in the module
// host's member order. Game thread only.

#include <array>

#include "dev/dev_bot_pool_module.h"
#include "dev/dev_scene_editor_module.h"
#include "nades/core/nades_module.h"
#include "preaim/pre_aim_module.h"
#include "sniper/sniper_module.h"
#include "spray/spray_control_module.h"
#include "training/session/training_module_set.h"

namespace vorelix::plugin {

class NativeTrainingModuleSet final : public training::TrainingModuleSet {
  public:
    std::array<training::TrainingModule*, training::kTrainingModuleCount> Modules() noexcept
        override {
        return {&preAim_, &nades_, &sprayControl_, &sniper_, &devBotPool_, &devSceneEditor_};
    }
    // The shells take nothing yet; each module's own work adds its Prepare here.
    void Prepare(const training::TrainingModuleServices&) noexcept override {}
    void Reset() noexcept override;

  private:
    preaim::PreAimModule preAim_;
    nades::NadesModule nades_;
    spray::SprayControlModule sprayControl_;
    sniper::SniperModule sniper_;
    dev::DevBotPoolModule devBotPool_;
    dev::DevSceneEditorModule devSceneEditor_;
};

}  // namespace vorelix::plugin
