// SniperTargetHint: the target bot's red glow while a round is frozen, drawn through the shared
// bot glow service under the hint's own owner name.

#include "sniper/sniper_target_hint.h"

#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "training/services/training_bot_glow_service.h"

namespace vorelix::sniper {
namespace {

constexpr std::string_view kTargetHintGlowNotReady =
    "Sniper target hint shared glow service is not ready.";
constexpr std::string_view kTargetHintNotReady = "Sniper target hint service is not ready.";
constexpr std::string_view kTargetHintGlowNotReadyEvent = "target-hint-shared-glow-not-ready";

}  // namespace

void SniperTargetHint::Prepare(training::TrainingBotGlowService* glow,
                               players::PlayerService* players) noexcept {
    Reset();
    state_.glow = glow;
    state_.players = players;
    state_.ready = true;
    if (glow != nullptr && glow->IsReady()) {
        state_.lastError.clear();
        return;
    }
    // Usable later all the same: every Apply asks the glow service again.
    SetLastError(glow != nullptr ? std::string_view(glow->LastError()) : std::string_view());
    runtime::AssignErrorIfEmpty(state_.lastError, kTargetHintGlowNotReady);
    runtime::Log::Printf("[VORELIX] Sniper target hint warning event=%.*s detail=%.*s\n",
                         static_cast<int>(kTargetHintGlowNotReadyEvent.size()),
                         kTargetHintGlowNotReadyEvent.data(),
                         static_cast<int>(state_.lastError.size()), state_.lastError.data());
}

void SniperTargetHint::Reset() noexcept {
    if (state_.glow != nullptr) {
        state_.glow->ClearOwner(kOwner);
    }
    state_ = SniperTargetHintState{};
}

bool SniperTargetHint::Apply(const players::PlayerIdentity& bot, std::string& error) noexcept {
    error.clear();
    if (!state_.ready || state_.glow == nullptr || state_.players == nullptr ||
        !state_.glow->IsReady()) {
        runtime::AssignErrorView(error, state_.lastError);
        runtime::AssignErrorIfEmpty(error, kTargetHintNotReady);
        return false;
    }
    const players::PlayerRef ref = players::RefOf(bot);
    // No current bot, no hint.
    if (!bot.IsComplete() || !state_.players->IsBot(ref)) {
        Clear();
        return true;
    }
    // One bot at a time: another bot's glow goes before this one's is drawn.
    const players::PlayerIdentity& hinted = state_.hintedBot;
    if (state_.glowActive &&
        (!hinted.IsComplete() || hinted.slot != bot.slot || hinted.sessionId != bot.sessionId)) {
        Clear();
    }
    // The glow service replaces this owner's entry of the bot in place.
    if (!state_.glow->Apply(ref, training::TargetBotGlowRequest(kOwner), error)) {
        SetLastError(error);
        return false;
    }
    if (state_.glow->FindEntry(kOwner, ref) >= 0) {
        state_.glowActive = true;
        state_.hintedBot = players::PlayerIdentity{bot.slot, -1, bot.sessionId};
    } else {
        state_.glowActive = false;
        state_.hintedBot = players::PlayerIdentity{};
    }
    state_.lastError.clear();
    return true;
}

void SniperTargetHint::Clear() noexcept {
    if (state_.glow != nullptr) {
        state_.glow->ClearOwner(kOwner);
    }
    state_.hintedBot = players::PlayerIdentity{};
    state_.glowActive = false;
}

void SniperTargetHint::SetLastError(std::string_view text) noexcept {
    runtime::AssignErrorView(state_.lastError, text);
}

}  // namespace vorelix::sniper
