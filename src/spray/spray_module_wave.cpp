// SprayControlModule: the flow state with the input gates it sets, and the wave's bookkeeping
// that every reset, switch and stop goes through (the peek order, the kills, the per-slot bot
// rows the bot command override reads).

#include <algorithm>
#include <string>
#include <string_view>

#include "spray/spray_control_module.h"

namespace vorelix::spray {
namespace {

// A bot's row in the command override table: 0 unless prepared, bound and alive; else 1, with 2
// once it reached its peek and 4 once its fire is unlocked.
std::uint8_t BotInputCode(const SprayBotRuntime& bot) noexcept {
    if (!bot.prepared || bot.movementServices == nullptr || bot.dead) {
        return 0;
    }
    return static_cast<std::uint8_t>(1U | (bot.reachedPeek ? 2U : 0U) |
                                     (bot.shootUnlocked ? 4U : 0U));
}

}  // namespace

void SprayControlModule::SetFlowState(SprayFlowState state) noexcept {
    if (state == SprayFlowState::kIdle) {
        static_cast<void>(RestorePlayerControls());
    }
    flowState_ = state;
    botInputWaveActive_ = state == SprayFlowState::kWaveActive;
    status_.flowStateName = SprayFlowStateName(state);
    UpdateInputGates();
    PublishActiveState();
}

void SprayControlModule::UpdateInputGates() noexcept {
    const bool armed = sessionActive_ && playerInput_.trainingIdentity.load() != 0;
    const SprayFlowState flow = flowState_;
    const std::uint64_t desired = selectedBotEntries_.size();
    playerInput_.watchMovementKeys.store(armed && flow == SprayFlowState::kReady);
    playerInput_.freezeMovementInput.store(armed && (flow == SprayFlowState::kPreparing ||
                                                     flow == SprayFlowState::kReady ||
                                                     flow == SprayFlowState::kCountdown));
    playerInput_.lockAttackInput.store(armed && (flow == SprayFlowState::kRestartScheduled
                                                     ? desired == 0 || status_.killedBots < desired
                                                     : flow != SprayFlowState::kWaveActive));
    playerInput_.watchAttackRelease.store(armed && flow == SprayFlowState::kWaveActive);
}

// The round-start clean-up: the attack lock and the movement freeze both released, each tried
// even when the other failed, the first failure reported.
bool SprayControlModule::RestorePlayerControls() noexcept {
    if (!movementFreeze_.frozen && !attackLock_.active) {
        return true;
    }
    if (bindings_.players == nullptr) {
        ReportPlayerSetupFailure("Spray round start has no player services for cleanup.");
        return false;
    }
    std::string lock_error;
    std::string freeze_error;
    const bool lock_released = attackLock_.Release(*bindings_.players, lock_error);
    const bool freeze_released = movementFreeze_.Release(*bindings_.players, freeze_error);
    if (lock_released && freeze_released) {
        return true;
    }
    std::string_view failure = "Spray round start could not restore player controls.";
    if (!lock_error.empty()) {
        failure = lock_error;
    } else if (!freeze_error.empty()) {
        failure = freeze_error;
    }
    ReportPlayerSetupFailure(failure);
    return false;
}

void SprayControlModule::ResetWave() noexcept {
    // 1.
    if (!sessionActive_) {
        static_cast<void>(RestorePlayerControls());
    }
    // 2.
    StopAllBotMovement();
    playbackGroup_.StopAll("wave-reset");
    status_.replayingBots = 0;
    // 3.
    peekOrder_.clear();
    ++waveGeneration_;
    waveKills_ = 0;
    // 4.
    for (SprayBotRuntime& bot : preparedBots_) {
        bot.reachedPeek = false;
        bot.dead = false;
        bot.shootPending = false;
        bot.shootUnlocked = false;
        if (!players::IsPlayerSlot(bot.bot.slot)) {
            continue;
        }
        const auto slot = static_cast<std::size_t>(bot.bot.slot);
        botInputCrouch_[slot] = false;
        botInputCodes_[slot] = BotInputCode(bot);
        botInputPawns_[slot] =
            botInputCodes_[slot] != 0 ? reinterpret_cast<std::uintptr_t>(bot.movementServices) : 0;
    }
    // 5.
    status_.killedBots = 0;
    status_.botsAtPeek = 0;
    status_.shootPending = 0;
    status_.shootUnlocked = 0;
    // 6.
    status_.movingBots = movingBots_.size();
    status_.replayingBots = playbackGroup_.CountActive();
    RecountBotShootStates();
}

void SprayControlModule::ClearBotSlotStates() noexcept {
    botInputWaveActive_ = false;
    suppressedBotAttacks_ = 0;
    botInputPawns_.fill(0);
    botInputCodes_.fill(0);
    botInputCrouch_.fill(false);
    status_.shootGateBindings = 0;
    status_.shootPending = 0;
    status_.shootUnlocked = 0;
    status_.shootUnlocks = 0;
    status_.peeksReached = 0;
    status_.replayPeeksStarted = 0;
}

void SprayControlModule::RecountBotShootStates() noexcept {
    const auto count = [this](auto predicate) {
        return static_cast<std::uint64_t>(std::ranges::count_if(preparedBots_, predicate));
    };
    status_.shootGateBindings = count(
        [](const SprayBotRuntime& bot) { return bot.prepared && bot.movementServices != nullptr; });
    status_.shootPending =
        count([](const SprayBotRuntime& bot) { return bot.shootPending && !bot.dead; });
    status_.shootUnlocked =
        count([](const SprayBotRuntime& bot) { return bot.shootUnlocked && !bot.dead; });
}

}  // namespace vorelix::spray

namespace vorelix::spray {

void SprayControlModule::StartWaveCountdown() noexcept {}

void SprayControlModule::StartWave(std::uint64_t, std::uint64_t) noexcept {}

void SprayControlModule::ScheduleBotPeekByOrder(std::uint64_t, std::int64_t, bool, std::uint64_t,
                                                std::uint64_t) noexcept {}

void SprayControlModule::StartBotPeek(std::uint64_t, std::uint64_t, std::uint64_t) noexcept {}

void SprayControlModule::ScheduleNextBotPeek(std::uint64_t, std::uint64_t, std::uint64_t) noexcept {
}

void SprayControlModule::OnBotReachedPeek(const players::PlayerRef&, std::uint64_t) noexcept {}

void SprayControlModule::UpdateBotSlotState(const SprayBotRuntime&) noexcept {}

void SprayControlModule::InvalidateBotPreparation(const players::PlayerRef&,
                                                  std::string_view) noexcept {}

}  // namespace vorelix::spray
