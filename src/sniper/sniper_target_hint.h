#pragma once
// SniperTargetHint: the red glow that marks the Sniper target bot while a round is frozen. It
// draws through the plug-in's shared TrainingBotGlowService under its own owner name
// ("business.sniper.target_hint"), so it never touches another owner's glows, and at most one
// bot carries it: a switch to another bot removes the first bot's glow before the second one
// glows.
//
// The module prepares it with the glow and player services (neither owned; both outlive the
// binding) and resets it at shutdown. A glow service that is not ready at Prepare leaves one
// warning line ("[VORELIX] Sniper target hint warning event=target-hint-shared-glow-not-ready
// detail=...") and the hint ready: every Apply tries again and answers false with that text
// until the service is ready. The round operations end the hint with Clear, which keeps it
// prepared. Game thread only; no locks, nothing throws.

#include <cstdint>
#include <string>
#include <string_view>

#include "players/player_identity.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players
namespace vorelix::training {
class TrainingBotGlowService;
}  // namespace vorelix::training

namespace vorelix::sniper {

struct SniperTargetHintState {
    bool ready = false;  // prepared and not reset
    training::TrainingBotGlowService* glow = nullptr;
    players::PlayerService* players = nullptr;
    players::PlayerIdentity hintedBot;  // slot -1, session 0 when none; user id always -1
    bool glowActive = false;            // the glow service holds this owner's entry for it
    std::string lastError;
};

class SniperTargetHint {
  public:
    static constexpr std::string_view kOwner = "business.sniper.target_hint";

    SniperTargetHint() = default;
    SniperTargetHint(const SniperTargetHint&) = delete;
    SniperTargetHint& operator=(const SniperTargetHint&) = delete;

    // Reset, then binds both services and marks the hint ready; a glow service that is not
    // ready leaves its own last error (or "Sniper target hint shared glow service is not
    // ready.") as the hint's and prints the warning line.
    void Prepare(training::TrainingBotGlowService* glow, players::PlayerService* players) noexcept;
    // The owner's glows removed (when a glow service is bound), then every field back to its
    // default.
    void Reset() noexcept;
    // Makes the hint stand on `bot`: true when it does, or when `bot` is no current bot (then
    // no bot carries it). False with the last error or "Sniper target hint service is not
    // ready." while unusable, or with the glow service's refusal (kept as the last error).
    bool Apply(const players::PlayerIdentity& bot, std::string& error) noexcept;
    // The round operations' end of the hint: the owner's glows removed and the hinted bot
    // forgotten; the hint stays prepared.
    void Clear() noexcept;
    // Keeps `text` as the last error; an allocation failure leaves it empty.
    void SetLastError(std::string_view text) noexcept;

    const SniperTargetHintState& State() const noexcept { return state_; }

  private:
    SniperTargetHintState state_;
};

}  // namespace vorelix::sniper
