// SniperTargetHint. (Being built.)

#include "sniper/sniper_target_hint.h"

#include "training/services/training_bot_glow_service.h"

namespace vorelix::sniper {

void SniperTargetHint::Prepare(training::TrainingBotGlowService* glow,
                               players::PlayerService* players) noexcept {
    Reset();
    state_.ready = true;
    state_.glow = glow;
    state_.players = players;
}

void SniperTargetHint::Reset() noexcept {
    Clear();
    state_ = SniperTargetHintState{};
}

bool SniperTargetHint::Apply(const players::PlayerIdentity&, std::string& error) noexcept {
    error.clear();
    return false;
}

void SniperTargetHint::Clear() noexcept {
    if (state_.glow != nullptr) {
        state_.glow->ClearOwner(kOwner);
    }
    state_.hintedBot = players::PlayerIdentity{};
    state_.glowActive = false;
}

void SniperTargetHint::SetLastError(std::string_view) noexcept {}

}  // namespace vorelix::sniper
