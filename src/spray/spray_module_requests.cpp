// SprayControlModule: the change requests of the menus and the chat command (map, mode,
// difficulty, loadout, equipment) and the surface-failure line.

#include <string>

#include "runtime/assign_error.h"
#include "spray/spray_control_module.h"

namespace vorelix::spray {

bool SprayControlModule::MayChangeSession(const players::PlayerRef& player) const noexcept {
    return !trainingPlayer_.has_value() || IsTrainingPlayer(player);
}

bool SprayControlModule::RequestMapSwitch(std::string_view, std::string& error,
                                          std::string_view) noexcept {
    runtime::AssignErrorView(error, "SprayControl map switch request is incomplete.");
    return false;
}

bool SprayControlModule::SwitchMode(SprayMode, std::string& error, std::string_view) noexcept {
    runtime::AssignErrorView(error,
                             "SprayControl mode switch requires an active training session.");
    return false;
}

bool SprayControlModule::ApplyBotAiDifficultyChange(std::int64_t, std::string& error) noexcept {
    error.clear();
    return false;
}

bool SprayControlModule::ParseLoadoutSelection(std::string_view, training::WeaponSlot&,
                                               std::string&, std::string&,
                                               std::string& error) noexcept {
    error.clear();
    return false;
}

bool SprayControlModule::ApplyLoadoutSelection(const players::PlayerRef&, training::WeaponSlot,
                                               std::string& error) noexcept {
    error.clear();
    return true;
}

bool SprayControlModule::SelectEquipment(const players::PlayerRef& player, training::WeaponSlot,
                                         std::string_view, std::string& error) noexcept {
    gameThread_.Check("SprayControl");
    if (!sessionActive_ || bindings_.players == nullptr || bindings_.loadout == nullptr ||
        !IsTrainingPlayer(player)) {
        runtime::AssignErrorView(error,
                                 "SprayControl equipment requires the active training player.");
        return false;
    }
    runtime::AssignErrorView(error,
                             "SprayControl equipment selection is not available for this module.");
    return false;
}

void SprayControlModule::LogSurfaceFailure(std::string_view) noexcept {}

}  // namespace vorelix::spray
