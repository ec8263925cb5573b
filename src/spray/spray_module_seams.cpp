// SprayControlModule: the operations the later Spray work fills, each saying which. Until then
// each does the least its callers rely on: nothing runs, nothing is consumed, nothing is
// claimed.

#include <string>

#include "runtime/assign_error.h"
#include "spray/spray_control_module.h"

namespace vorelix::spray {

// The results work: kills, results and restarts.
void SprayControlModule::HandlePlayerDeathEvent(const events::PlayerDeathEvent&) noexcept {}

// The controls work: the ".spray" chat command. Until then every line is left to the game.
commands::ChatDecision SprayControlModule::HandleChatCommand(
    const commands::ChatMessage&) noexcept {
    return commands::ChatDecision::Pass;
}

// The results work: the restart of the current scenario.
void SprayControlModule::RestartCurrentScenario(std::string_view) noexcept {}

// The results work: the round's end and the restart it schedules.
void SprayControlModule::ScheduleRestart(std::string_view, std::int64_t, bool) noexcept {}

// The controls work: the Spray menus.
bool SprayControlModule::ToggleMenu(std::int32_t, std::string& error) {
    runtime::AssignErrorView(error, "SprayControl menus are not built yet.");
    return false;
}

bool SprayControlModule::MenuBack(std::int32_t, std::string& error) {
    runtime::AssignErrorView(error, "SprayControl menus are not built yet.");
    return false;
}

// The controls work: the equipment panel's pick. Until the training player is bound (the
// training player work) there is no one to give it to.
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

}  // namespace vorelix::spray
