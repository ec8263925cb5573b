// SprayControlModule: which scenario is current and which of its bots take part in the next
// wave, and the switches to another scenario (the player's steps, the automatic order).

#include "spray/spray_control_module.h"

namespace vorelix::spray {

bool SprayControlModule::SelectScenarioBots(const content::SprayScenario&, std::string&) noexcept {
    return false;
}

bool SprayControlModule::SelectScenario(std::uint64_t, std::string&) noexcept {
    return false;
}

void SprayControlModule::ResetScenarioSelection() noexcept {}

bool SprayControlModule::SwitchScenario(std::uint64_t, std::string_view, bool,
                                        std::string&) noexcept {
    return false;
}

bool SprayControlModule::SwitchScenarioByStep(const players::PlayerRef&, std::int32_t,
                                              std::string&) noexcept {
    return false;
}

void SprayControlModule::AdvanceToNextAutoScenario(std::string_view) noexcept {}

std::mt19937_64& SprayControlModule::SelectionEngine() noexcept {
    return selectionEngine_;
}

}  // namespace vorelix::spray
