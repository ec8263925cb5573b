// SprayControlModule: the bots' peek movement (by their own commands through the slot's path
// mover, or by velocity with the movement tick's approach, brake and settle) and the command
// override of slots 15 and 16 (the bots' rows, the training player's buttons held back).

#include "spray/spray_control_module.h"

namespace vorelix::spray {

bool SprayControlModule::PrepareBotForPeek(const players::PlayerRef&, const content::SprayScenario&,
                                           const content::SprayBotScenario&, SprayBotRuntime&,
                                           std::string& error) noexcept {
    error.clear();
    return false;
}

bool SprayControlModule::StartBotMovement(const players::PlayerRef&,
                                          const content::SprayBotScenario&, std::string_view,
                                          std::uint64_t, std::uint64_t, std::uint64_t) noexcept {
    return false;
}

void SprayControlModule::StopBotMovement(std::size_t) noexcept {}

void SprayControlModule::StopAllBotMovement() noexcept {
    movingBots_.clear();
    status_.movingBots = 0;
}

bool SprayControlModule::SetBotVelocity(const players::PlayerRef&, float, float,
                                        std::string& error) noexcept {
    error.clear();
    return false;
}

void SprayControlModule::ScheduleBotMovementTick() noexcept {}

void SprayControlModule::RunBotMovementTick(std::uint64_t) noexcept {}

bool SprayControlModule::WantsBotUserCmdOverride(std::uint64_t) {
    return false;
}

bool SprayControlModule::OverrideBotUserCmd(std::uint64_t, movement::UserCmdSnapshot&) {
    return false;
}

}  // namespace vorelix::spray
