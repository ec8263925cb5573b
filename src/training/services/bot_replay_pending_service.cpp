// Binding only, until the playback itself joins: Prepare and Reset bind and unbind, and there is
// never a session to stop.

#include "training/services/bot_replay_playback_service.h"

namespace vorelix::training {

BotReplayPlaybackService::~BotReplayPlaybackService() = default;

// Unbinds first, so a callback the binding does not supply stays empty instead of keeping the one
// bound before.
void BotReplayPlaybackService::Prepare(const BotReplayPlaybackBinding& binding) noexcept {
    Reset();
    players_ = binding.players;
    engine_ = binding.engine;
    scope_ = binding.scope;
    collisionGroup_ = binding.collisionGroup;
    diagnostics_ = binding.diagnostics;
    // Copying the names and callbacks can throw, and an exception leaving a noexcept method would
    // end the process.
    try {
        moduleName_.assign(binding.moduleName);
        defaultBotName_.assign(binding.defaultBotName);
        if (binding.diagnostic != nullptr) {
            diagnostic_ = *binding.diagnostic;
        }
        if (binding.stopped != nullptr) {
            stopped_ = *binding.stopped;
        }
        if (binding.completed != nullptr) {
            completed_ = *binding.completed;
        }
    } catch (...) {
        // A copy that failed halfway drops all five, so no name or callback stands without the
        // others; the pointers set above stay bound.
        moduleName_.clear();
        defaultBotName_.clear();
        diagnostic_ = nullptr;
        stopped_ = nullptr;
        completed_ = nullptr;
    }
}

// Only clears members, so running it twice or before a first Prepare changes nothing more.
void BotReplayPlaybackService::Reset() noexcept {
    session_.reset();
    preparedLoadout_.reset();
    earlyEngagement_ = nullptr;
    players_ = nullptr;
    engine_ = nullptr;
    scope_ = nullptr;
    moduleName_.clear();
    defaultBotName_.clear();
    collisionGroup_ = 0;
    diagnostic_ = nullptr;
    stopped_ = nullptr;
    completed_ = nullptr;
    diagnostics_ = nullptr;
}

// nullopt tells the caller that nothing was stopped; the reason is ignored.
std::optional<BotReplayPlaybackStopSummary> BotReplayPlaybackService::StopPlayback(
    std::string_view) noexcept {
    return std::nullopt;
}

}  // namespace vorelix::training
