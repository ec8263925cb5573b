// SprayControlModule: the training player's user commands (the two user-command slots with
// their latches), and his movement freeze and attack lock as the flow state asks for them.

#include "spray/spray_control_module.h"

namespace vorelix::spray {

bool SprayControlModule::WantsUserCmdSnapshot(std::uint64_t) {
    return false;
}

void SprayControlModule::ObserveUserCmdSnapshot(std::uint64_t, const movement::UserCmdSnapshot&) {}

bool SprayControlModule::SyncPlayerAttackLock(std::string& error) noexcept {
    error.clear();
    return true;
}

void SprayControlModule::ClearTrainingPlayerInput() noexcept {
    playerInput_.trainingIdentity.store(0);
    playerInput_.commandCount.store(0);
    playerInput_.lastButtons.store(0);
    playerInput_.movementKeyPressed.store(false);
    playerInput_.attackReleased.store(false);
    playerInput_.movementSuppressionFailed.store(false);
    status_.inputBound = false;
}

}  // namespace vorelix::spray
