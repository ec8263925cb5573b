/*
 * Puts the member modules back to idle and answers the three equipment requests with one shared
 * refusal. Each request passes only its `error` to RefuseEquipment and returns the false that
 * comes back.
 */
#include "plugin/training/native_training_module_set.h"

#include <exception>

namespace vorelix::plugin {
namespace {

constexpr std::string_view kEquipmentNotBuiltText =
    "Player equipment is unavailable for this module.";

bool RefuseEquipment(std::string& error) noexcept {
    // Assigning the text may allocate, and the callers are noexcept, so an exception must end
    // here. The caller then gets false with an empty `error`.
    try {
        error.assign(kEquipmentNotBuiltText);
    } catch (const std::exception&) {
        error.clear();
    }
    return false;
}

}  // namespace

// Goes through the modules in the order Modules() lists them.
void NativeTrainingModuleSet::Reset() noexcept {
    preAim_.ResetRuntime();
    nades_.ResetRuntimeState();
    sprayControl_.Shutdown();
    sniper_.Shutdown();
    devBotPool_.Shutdown();
    devSceneEditor_.Shutdown();
}

bool NativeTrainingModuleSet::BuildEditorEquipmentState(training::TrainingLoadoutWeapons&,
                                                        std::vector<training::WeaponCatalogRow>&,
                                                        std::vector<training::WeaponCatalogRow>&,
                                                        std::vector<training::WeaponCatalogRow>&,
                                                        std::string& error) noexcept {
    // The selection and the three lists keep whatever the caller had in them; only the result
    // tells that nothing was built.
    return RefuseEquipment(error);
}

bool NativeTrainingModuleSet::SelectEquipment(std::string_view, const players::PlayerRef&,
                                              std::uint8_t, std::string_view,
                                              std::string& error) noexcept {
    return RefuseEquipment(error);
}

bool NativeTrainingModuleSet::PrepareEquipmentPanel(std::string_view, const players::PlayerRef&,
                                                    std::string& error) noexcept {
    return RefuseEquipment(error);
}

}  // namespace vorelix::plugin
