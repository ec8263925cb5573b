#pragma once
// TrainingModuleSet: the six training modules the plug-in holds, as one object the module host
// owns. Which set a plug-in holds is chosen at link time, in one place: CreateTrainingModuleSet
// is defined once per plug-in library. vorelix_mm links the modules' own classes (most of them
// shells that refuse to start until their own work fills them); vorelix_mm_test_modules links
// recording test modules that accept every start. Nothing else differs between the two.
//
// Game thread only, like every module call.

#include <array>
#include <memory>

#include "training/session/training_module.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::training {

class TrainingMenuRegistry;
class TrainingPlayerLoadoutService;

// What the host hands the modules when it prepares them; later modules add theirs. The
// services outlive the set's use of them (members of the plug-in, declared before the host,
// or of the host itself). The host fills in its own menu registry and loadout service.
struct TrainingModuleServices {
    players::PlayerService* players = nullptr;
    TrainingMenuRegistry* menuRegistry = nullptr;
    TrainingPlayerLoadoutService* loadout = nullptr;
};

class TrainingModuleSet {
  public:
    TrainingModuleSet() = default;
    TrainingModuleSet(const TrainingModuleSet&) = delete;
    TrainingModuleSet& operator=(const TrainingModuleSet&) = delete;
    virtual ~TrainingModuleSet() = default;

    // The six modules, never null, in registration order: PreAim, Nades, SprayControl,
    // SniperTraining, DevBotPool, DevSceneEditor. The same pointers for the set's whole life.
    virtual std::array<TrainingModule*, kTrainingModuleCount> Modules() noexcept = 0;
    // Hands each module what it needs, before the host registers them.
    virtual void Prepare(const TrainingModuleServices& services) noexcept = 0;
    // Every module's reset, in this order: PreAim, Nades, SprayControl, SniperTraining,
    // DevBotPool, DevSceneEditor. A reset module holds no session and no binding; it may be
    // prepared again.
    virtual void Reset() noexcept = 0;
};

// The plug-in library's module set, defined by the one library its link chooses. Never null.
std::unique_ptr<TrainingModuleSet> CreateTrainingModuleSet();

}  // namespace vorelix::training
