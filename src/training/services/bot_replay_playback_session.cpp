/*
 * Decides whether a serial and a player name the bot held by an armed source gate, refusing an old
 * serial or a slot reused by another session.
 */
#include "training/services/bot_replay_playback_session.h"

namespace vorelix::training {

bool BotReplayPreparedBot::Matches(std::uint64_t serial_value,
                                   const players::PlayerRef& other) const noexcept {
    return sourceGateArmed && serial_value != 0 &&
           serial_value == static_cast<std::uint64_t>(serial) && bot.IsComplete() &&
           other.IsComplete() && bot.slot == other.slot && bot.sessionId == other.sessionId;
}

}  // namespace vorelix::training
