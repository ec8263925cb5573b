#pragma once
// TrainingModuleHost: the plug-in's one door into the training modules. It owns the module set
// (chosen at link time, training_module_set.h) and the registry the coordinator finds modules
// in, and it prepares and registers the six modules at Load.
//
// Life cycle: constructed with its set -> Prepare (registry cleared, modules prepared, then
// registered in the order PreAim, Nades, SprayControl, SniperTraining, DevBotPool,
// DevSceneEditor) -> at release, ClearRegistry and then ResetModules -> Prepare again. Game
// thread only; nothing here logs or throws.

#include <memory>
#include <string_view>

#include "training/session/training_module_registry.h"
#include "training/session/training_module_set.h"

namespace vorelix::training {

class TrainingModuleHost {
  public:
    // `modules` may be null only in tests of the refusal: such a host never prepares.
    explicit TrainingModuleHost(std::unique_ptr<TrainingModuleSet> modules) noexcept
        : modules_(std::move(modules)) {}
    TrainingModuleHost(const TrainingModuleHost&) = delete;
    TrainingModuleHost& operator=(const TrainingModuleHost&) = delete;

    // Clears the registry, prepares the modules with `services` and registers the six in the
    // set's order. True when all six were registered. When the registry refuses one (an empty
    // or repeated name), or there is no set, everything is undone: the modules are reset and
    // the registry cleared; Load then fails with 1101.
    bool Prepare(const TrainingModuleServices& services) noexcept;

    // The registry the coordinator binds to. Its modules live as long as the host.
    TrainingModuleRegistry& Registry() noexcept { return registry_; }
    const TrainingModuleRegistry& Registry() const noexcept { return registry_; }

    // The release's two steps, in this order: the registry emptied, then every module's reset.
    void ClearRegistry() noexcept { registry_.Clear(); }
    void ResetModules() noexcept;

    // A hotkey action of the desktop application that a module or the scene editor runs; true
    // when one ran it.
    bool RunHotkeyAction(std::string_view action) noexcept;

  private:
    TrainingModuleRegistry registry_;
    std::unique_ptr<TrainingModuleSet> modules_;
};

}  // namespace vorelix::training
