#pragma once
// TrainingModuleHost: the plug-in's one door into the training modules. It owns the module set
// (chosen at link time, training_module_set.h), the registry the coordinator finds modules in,
// the training menus' registry of offered modules and the training player's loadout (the one
// every module receives, so that a choice carries over from module to module), and it prepares
// and registers the six modules at Load.
//
// Life cycle: constructed with its set -> Prepare (both registries cleared and the loadout's
// defaults written; the menu entries PreAim "Prefire", Nades "Nades", SprayControl "Spray
// Control", SniperTraining "Sniper" registered; modules prepared with the menu registry and the
// loadout, then registered in the order PreAim, Nades, SprayControl, SniperTraining, DevBotPool,
// DevSceneEditor) -> at release, ClearRegistry, ResetModules and then ResetSharedState ->
// Prepare again. Game thread only; nothing here logs or throws.

#include <memory>
#include <string_view>

#include "training/loadout/training_player_loadout_service.h"
#include "training/session/training_menu_registry.h"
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

    // Clears both registries, writes the loadout's defaults, registers the four menu entries,
    // prepares the modules with `services` (its menu registry and loadout replaced by the
    // host's own) and registers the six in the set's order. True when all six were registered.
    // A refused menu entry fails at once, before any module is prepared (nothing is undone:
    // Load's failure path releases it all). When the registry refuses a module (an empty or
    // repeated name), or there is no set, everything is undone: the modules are reset and both
    // registries cleared. Load fails with 1101 either way.
    bool Prepare(const TrainingModuleServices& services) noexcept;

    // The registry the coordinator binds to. Its modules live as long as the host.
    TrainingModuleRegistry& Registry() noexcept { return registry_; }
    const TrainingModuleRegistry& Registry() const noexcept { return registry_; }

    // The modules the training menus offer, as Prepare registered them.
    TrainingMenuRegistry& MenuRegistry() noexcept { return menuRegistry_; }
    const TrainingMenuRegistry& MenuRegistry() const noexcept { return menuRegistry_; }
    // The training player's chosen weapons, shared by the modules.
    TrainingPlayerLoadoutService& Loadout() noexcept { return loadout_; }
    const TrainingPlayerLoadoutService& Loadout() const noexcept { return loadout_; }

    // The release's steps, in this order: the registry emptied, every module's reset, then the
    // state the modules share (the menu registry emptied, the loadout's defaults written).
    void ClearRegistry() noexcept { registry_.Clear(); }
    void ResetModules() noexcept;
    void ResetSharedState() noexcept;

    // A hotkey action of the desktop application that a module or the scene editor runs; true
    // when one ran it.
    bool RunHotkeyAction(std::string_view action) noexcept;

  private:
    TrainingModuleRegistry registry_;
    TrainingMenuRegistry menuRegistry_;
    TrainingPlayerLoadoutService loadout_;
    std::unique_ptr<TrainingModuleSet> modules_;
};

}  // namespace vorelix::training
