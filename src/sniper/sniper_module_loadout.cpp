// SniperModule: the training player's AWP or SSG 08 and knife chosen and swapped in.

#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {

bool SniperModule::SelectEquipment(const players::PlayerRef&, training::WeaponSlot,
                                   std::string_view, std::string& error) noexcept {
    gameThread_.Check("SniperTraining");
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

bool SniperModule::SetLoadoutChoice(training::WeaponSlot, std::string_view,
                                    std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace vorelix::sniper
