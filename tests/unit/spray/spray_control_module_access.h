#pragma once
// SprayControlModuleAccess: what the Spray module's tests reach that no entry point leads to
// yet: the bots selected for the next wave, the training player as the player preparation binds
// him, and the scenario switches below the chat command and the menu. Tests of every concern add
// what they need here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "spray/spray_control_module.h"

namespace vorelix::spray {

struct SprayControlModuleAccess {
    static const std::vector<std::uint64_t>& SelectedBots(const SprayControlModule& m) {
        return m.selectedBotEntries_;
    }
    static void BindTrainingPlayer(SprayControlModule& m, const players::PlayerRef& player) {
        m.trainingPlayer_ = players::IdentityOf(player);
    }
    static bool SwitchScenarioByStep(SprayControlModule& m, const players::PlayerRef& player,
                                     std::int32_t step, std::string& reply) {
        return m.SwitchScenarioByStep(player, step, reply);
    }
    static void AdvanceToNextAutoScenario(SprayControlModule& m, std::string_view text) {
        m.AdvanceToNextAutoScenario(text);
    }
};

}  // namespace vorelix::spray
