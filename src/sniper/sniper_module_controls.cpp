// SniperModule: the next and previous scenario, the round restarted, and the Bot AI difficulty
// changed with the target bot rebuilt and the path restarted.

#include <string>

#include "runtime/assign_error.h"
#include "sniper/sniper_module.h"

namespace vorelix::sniper {

bool SniperModule::SwitchScenarioByStep(const players::PlayerRef&, std::int32_t,
                                        std::string& message) noexcept {
    runtime::AssignErrorView(message, training::kTrainingModuleNotBuiltText);
    return false;
}

bool SniperModule::RestartCurrentRound(const players::PlayerRef&, std::string& message) noexcept {
    runtime::AssignErrorView(message, training::kTrainingModuleNotBuiltText);
    return false;
}

bool SniperModule::SetBotAiDifficulty(std::int64_t, std::int64_t, std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

void SniperModule::RecreateBotForDifficulty(std::int64_t, std::int64_t) noexcept {}

bool SniperModule::RestartCurrentPathForDifficulty(std::string_view, std::string& error) noexcept {
    runtime::AssignErrorView(error, training::kTrainingModuleNotBuiltText);
    return false;
}

}  // namespace vorelix::sniper
