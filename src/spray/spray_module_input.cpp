// SprayControlModule: the training player's user commands (the two user-command slots with
// their latches), and his movement freeze and attack lock as the flow state asks for them.

#include <optional>
#include <string_view>

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "spray/spray_control_module.h"

namespace vorelix::spray {
namespace {

constexpr std::string_view kSprayInputNoTrainingPlayer =
    "Spray player attack lock has no training player.";

}  // namespace

// Both slots run for every command of every pawn: a few atomic operations, no allocation.
bool SprayControlModule::WantsUserCmdSnapshot(std::uint64_t pawn) {
    return pawn != 0 && pawn == playerInput_.trainingIdentity.load();
}

void SprayControlModule::ObserveUserCmdSnapshot(std::uint64_t pawn,
                                                const movement::UserCmdSnapshot& snapshot) {
    if (!WantsUserCmdSnapshot(pawn)) {
        return;
    }
    playerInput_.commandCount.fetch_add(1);
    const std::uint64_t held = snapshot.buttons[0];
    if ((held & kSprayMovementKeyButtons) != 0 && playerInput_.watchMovementKeys.load()) {
        playerInput_.movementKeyPressed.store(true);
    }
    // A release is the attack bit going from held to not held between two commands.
    const std::uint64_t previous = playerInput_.lastButtons.exchange(held);
    if (previous != held && playerInput_.watchAttackRelease.load() &&
        (previous & kSprayAttackButton) != 0 && (held & kSprayAttackButton) == 0) {
        playerInput_.attackReleased.store(true);
    }
}

bool SprayControlModule::SyncPlayerAttackLock(std::string& error) noexcept {
    error.clear();
    const std::uint64_t desired = selectedBotEntries_.size();
    const bool release = !sessionActive_ || flowState_ == SprayFlowState::kWaveActive ||
                         (flowState_ == SprayFlowState::kRestartScheduled && desired != 0 &&
                          status_.killedBots >= desired);
    if (release) {
        if (!attackLock_.active) {
            return true;
        }
        if (bindings_.players == nullptr) {
            return false;
        }
        return attackLock_.Release(*bindings_.players, error);
    }
    if (bindings_.players == nullptr || bindings_.engine == nullptr || !trainingPlayer_) {
        runtime::AssignErrorView(error, kSprayInputNoTrainingPlayer);
        return false;
    }
    const std::optional<players::PlayerRef> player =
        bindings_.players->ResolvePlayerObject(*trainingPlayer_, error);
    if (!player) {
        return false;
    }
    return attackLock_.Apply(*bindings_.players, *bindings_.engine, *player, error);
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
