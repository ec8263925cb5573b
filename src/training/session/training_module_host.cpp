#include "training/session/training_module_host.h"

#include <array>

namespace vorelix::training {
namespace {

// What the training menus offer, in their order; the developer modules are never offered.
constexpr std::array kMenuEntries = {
    TrainingMenuEntry{"PreAim", "Prefire"},
    TrainingMenuEntry{"Nades", "Nades"},
    TrainingMenuEntry{"SprayControl", "Spray Control"},
    TrainingMenuEntry{"SniperTraining", "Sniper"},
};

}  // namespace

bool TrainingModuleHost::Prepare(const TrainingModuleServices& services) noexcept {
    registry_.Clear();
    menuRegistry_.Clear();
    loadout_.ResetToDefaults();
    if (modules_ == nullptr) {
        return false;
    }
    for (const TrainingMenuEntry& entry : kMenuEntries) {
        if (!menuRegistry_.Register(entry)) {
            return false;
        }
    }
    TrainingModuleServices shared = services;
    shared.menuRegistry = &menuRegistry_;
    shared.loadout = &loadout_;
    modules_->Prepare(shared);
    for (TrainingModule* module : modules_->Modules()) {
        if (!registry_.Register(module)) {
            // A half-filled registry would let the coordinator reach modules that Load is about
            // to give up: none stays.
            ResetModules();
            registry_.Clear();
            menuRegistry_.Clear();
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

void TrainingModuleHost::ResetSharedState() noexcept {
    menuRegistry_.Clear();
    loadout_.ResetToDefaults();
}

bool TrainingModuleHost::RunHotkeyAction(std::string_view) noexcept {
    // No action has a runner until the host is whole: the modules' and the scene editor's
    // hotkey actions join with them.
    return false;
}

}  // namespace vorelix::training
